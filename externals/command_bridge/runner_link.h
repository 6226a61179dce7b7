// The runner process and the two pipes that connect velkor_cmd to it. Nothing here
// touches Pd, and nothing changes Pd's own signal handling.
#pragma once

#include <cstddef>

namespace velkor {

// The bridge's ends of the pipes; -1 when there is no runner.
struct RunnerLink {
  int requests;  // to the runner's standard input; non-blocking
  int replies;   // from the runner's standard output; non-blocking
};

// Starts `program` with the arguments `name` (its argument zero) and `configuration`.
// Both pipes are close-on-exec on the bridge's side, so no other child of Pd holds them.
// The runner starts with default signal dispositions, an empty signal mask and no
// descriptor of Pd's but the pipes and standard error. When the pipes or the process
// cannot be made, both ends are -1; a program that cannot be executed ends at once with
// status 1, which later shows as failed requests.
RunnerLink start_runner(const char* program, const char* name, const char* configuration);

// Writes one request, the name and a newline, in one write that never blocks (a full pipe
// fails it) and never ends Pd through SIGPIPE (a runner that has gone fails it). True if
// the whole request was written. `length` is at most the pipe's atomic write size less 1.
bool send_request(int fd, const char* name, size_t length);

// Reads at most one reply line into `line` without waiting: byte by byte up to a newline,
// a read that brings no byte, or size - 1 bytes; the newline is not kept. Nothing beyond
// the line is consumed. Returns the line's length.
size_t read_reply_line(int fd, char* line, size_t size);

// Closes the bridge's ends: the runner sees the end of its input and ends after the
// command in progress. It is collected later by reap_runners.
void stop_runner(RunnerLink* link);

// Collects every runner that has ended, without waiting, so none is left as a zombie.
void reap_runners();

}  // namespace velkor

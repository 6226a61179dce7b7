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
// The runner starts with default signal dispositions, an empty signal mask, no descriptor
// of Pd's but the pipes and standard error, the ordinary time-sharing policy and a nice
// value of at least kRunnerNice, whatever real-time priority Pd runs at: its jobs must not
// compete with the audio. A thread of its own collects the runner when it ends, so no
// runner is left a zombie, however many there were and whether or not any bridge is left.
// When the pipes, the process or that thread cannot be made, or the program cannot be
// executed, both ends are -1 and `*failure` is the error number of what failed; else 0.
RunnerLink start_runner(const char* program, const char* name, const char* configuration,
                        int* failure);

constexpr int kRunnerNice = 10;

// Writes one request, the name and a newline, in one write that never blocks (a full pipe
// fails it) and never ends Pd through SIGPIPE (a runner that has gone fails it). True if
// the whole request was written. `length` is at most the pipe's atomic write size less 1.
bool send_request(int fd, const char* name, size_t length);

// Reads at most one reply line into `line` without waiting: byte by byte up to a newline,
// a read that brings no byte, or size - 1 bytes; the newline is not kept. Nothing beyond
// the line is consumed. Returns the line's length. `*ended` becomes true when the runner
// has closed its end: it has ended, and no reply will come any more.
size_t read_reply_line(int fd, char* line, size_t size, bool* ended);

// Closes the bridge's ends: the runner sees the end of its input and ends after the
// command in progress.
void stop_runner(RunnerLink* link);

}  // namespace velkor

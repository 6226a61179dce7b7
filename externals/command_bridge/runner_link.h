// The runner process and the pipes that connect velkor_cmd to it. Nothing here touches
// Pd, and nothing changes Pd's own signal handling.
#pragma once

#include "command_table.h"

#include <cstddef>

namespace velkor {

// The bridge's ends of the pipes, all non-blocking; -1 when there is none.
struct RunnerLink {
  int requests;  // to the runner's standard input
  int replies;   // from the runner's standard output
  int end;       // one RunnerEnd, sent when the runner has ended
};

// How the runner ended: whether it could be started at all, its wait status, and the last
// line it (or a command it ran) wrote on its error output, which says why when it could not
// use its configuration.
struct RunnerEnd {
  int start_error;  // the error number when the program could not be executed, else 0
  int wait_status;
  char last_words[512];
};

// Starts `program` with the arguments `name` (its argument zero) and `configuration`.
// Pd only makes the pipes: a thread shared by every bridge (the keeper, started with the
// first) starts the runner, so that Pd waits neither for a copy of itself nor for a child
// to be scheduled; requests written before the runner is up wait in the pipe. The bridge's
// ends are close-on-exec, so no other child of Pd holds them. The runner starts with
// default signal dispositions, an empty signal mask, no descriptor of Pd's but the pipes
// (its error output reaches Pd's through the keeper), the ordinary time-sharing policy and
// a nice value of at least kRunnerNice, whatever real-time priority Pd runs at: its jobs
// must not compete with the audio.
//
// The keeper passes the runner's error output on to Pd's, keeping its last line, collects
// the runner when it ends and sends a RunnerEnd (also when the program could not be
// executed), so no runner is left a zombie, however many there were and whether or not any
// bridge is left. When the program is missing or not executable, or the pipes or the
// keeper cannot be made, every end is -1 and `*failure` is the error number of what
// failed; else 0.
RunnerLink start_runner(const char* program, const char* name, const char* configuration,
                        int* failure);

constexpr int kRunnerNice = 10;

// Writes one request, the name and a newline, in one write that never blocks (a full pipe
// fails it with EAGAIN) and never ends Pd through SIGPIPE (a runner that has gone fails it
// with EPIPE). True if the whole request was written; else errno says why. `length` is at
// most the pipe's atomic write size less 1.
bool send_request(int fd, const char* name, size_t length);

// The runner's replies, read in blocks without waiting and handed out line by line; what
// follows the last newline waits in `bytes` for the rest of its line. A line longer than
// kMaxReplyLine is handed out in pieces of that length.

struct ReplyReader {
  char bytes[2 * (kMaxReplyLine + 1)];
  char line[kMaxReplyLine + 1];  // the line handed out last
  size_t start;   // the first byte not handed out yet
  size_t filled;  // bytes held
  bool ended;     // the runner has closed its end: no reply will come any more
};

// The next reply line, without its newline; nullptr when no whole line is there (yet). Reads the pipe only when no whole line is held, at most `*reads_left`
// times (counted down), so that a runner that writes without end cannot hold the caller.
// After the end of the pipe, what is left is handed out as a last line.
char* next_reply_line(ReplyReader* reader, int fd, int* reads_left);

// Takes the RunnerEnd if it has come; false if not (yet).
bool take_runner_end(int fd, RunnerEnd* end);

// Closes the bridge's ends: the runner sees the end of its input and ends after the
// command in progress.
void stop_runner(RunnerLink* link);

}  // namespace velkor

#include "runner_link.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkor {

namespace {

// Runners started and not yet collected; 0 marks a free slot. Pd runs every object on one
// thread, so the table needs no lock. More live runners than this are still started, but
// one that ends untracked stays a zombie until Pd ends.
constexpr int kMaxRunners = 64;
pid_t runners[kMaxRunners];

void remember_runner(pid_t pid) {
  for (pid_t& slot : runners) {
    if (slot == 0) {
      slot = pid;
      return;
    }
  }
}

bool set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void close_all(const int* fds, int count) {
  for (int i = 0; i < count; i++) {
    close(fds[i]);
  }
}

// In the child, between fork and exec, only async-signal-safe calls: Pd may have other
// threads whose locks the child inherits held.
[[noreturn]] void exec_runner(int input, int output, const char* program, const char* name,
                              const char* configuration) {
  // Pd ignores SIGPIPE (and more), and an ignored signal stays ignored across exec: the
  // runner and its shell pipelines are to behave as they would from a terminal.
  struct sigaction default_action;
  memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; sig++) {
    sigaction(sig, &default_action, nullptr);  // fails harmlessly for KILL, STOP and the like
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // Lift both ends above 2 first, in case Pd runs with its standard input or output closed
  // and a pipe end took that number.
  int in = fcntl(input, F_DUPFD_CLOEXEC, 3);
  int out = fcntl(output, F_DUPFD_CLOEXEC, 3);
  if (in < 0 || out < 0 || dup2(in, 0) != 0 || dup2(out, 1) != 1) {
    _exit(1);
  }
  close_range(3, ~0U, 0);  // Pd's sockets and files are none of the runner's business
  execl(program, name, configuration, static_cast<char*>(nullptr));
  _exit(1);  // not exit(): Pd's atexit handlers and stdio buffers belong to Pd
}

// writev that reports a vanished reader as EPIPE instead of raising SIGPIPE. The signal is
// blocked for this thread only, for the length of the call, and one that the write raised
// is taken back before the mask is restored: Pd's process-wide handling stays as it is.
ssize_t writev_without_sigpipe(int fd, const iovec* parts, int count) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  bool pending_before = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  ssize_t written = writev(fd, parts, count);
  int cause = errno;
  if (written < 0 && cause == EPIPE && !pending_before) {
    timespec no_wait = {0, 0};
    sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = cause;
  return written;
}

}  // namespace

RunnerLink start_runner(const char* program, const char* name, const char* configuration) {
  RunnerLink link = {-1, -1};
  int reply[2], request[2];
  if (pipe2(reply, O_CLOEXEC) != 0) {
    return link;
  }
  if (pipe2(request, O_CLOEXEC) != 0) {
    close_all(reply, 2);
    return link;
  }
  int all[4] = {reply[0], reply[1], request[0], request[1]};
  // The bridge's ends never block Pd; the runner's ends stay blocking for the runner.
  if (!set_nonblocking(reply[0]) || !set_nonblocking(request[1])) {
    close_all(all, 4);
    return link;
  }
  pid_t pid = fork();
  if (pid < 0) {
    close_all(all, 4);
    return link;
  }
  if (pid == 0) {
    exec_runner(request[0], reply[1], program, name, configuration);
  }
  close(reply[1]);
  close(request[0]);
  remember_runner(pid);
  link.requests = request[1];
  link.replies = reply[0];
  return link;
}

bool send_request(int fd, const char* name, size_t length) {
  // One write of at most PIPE_BUF bytes is atomic: the request arrives whole or not at
  // all, never as a fragment that the next request would be glued to.
  char newline = '\n';
  iovec parts[2] = {{const_cast<char*>(name), length}, {&newline, 1}};
  return writev_without_sigpipe(fd, parts, 2) == static_cast<ssize_t>(length + 1);
}

size_t read_reply_line(int fd, char* line, size_t size) {
  size_t length = 0;
  char byte;
  while (length + 1 < size && read(fd, &byte, 1) == 1 && byte != '\n') {
    line[length++] = byte;
  }
  line[length] = '\0';
  return length;
}

void stop_runner(RunnerLink* link) {
  if (link->requests >= 0) {
    close(link->requests);
  }
  if (link->replies >= 0) {
    close(link->replies);
  }
  link->requests = -1;
  link->replies = -1;
}

void reap_runners() {
  for (pid_t& slot : runners) {
    if (slot == 0) {
      continue;
    }
    pid_t result = waitpid(slot, nullptr, WNOHANG);
    if (result == slot || (result < 0 && errno == ECHILD)) {
      slot = 0;
    }
  }
}

}  // namespace velkor

#include "runner_link.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <climits>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkor {

namespace {

bool set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void close_all(const int* fds, int count) {
  for (int i = 0; i < count; i++) {
    close(fds[i]);
  }
}

// Tells the bridge through `status` why the runner could not be started, and ends the
// child. _exit, not exit: Pd's atexit handlers and stdio buffers belong to Pd.
[[noreturn]] void give_up(int status) {
  int cause = errno;
  ssize_t written = write(status, &cause, sizeof cause);
  (void)written;  // the bridge sees the child end either way
  _exit(1);
}

// Pd as root runs its scheduler with a real-time policy, which a child inherits: the runner
// and every job it starts (renders that take seconds) would hold off the audio.
void leave_real_time() {
  sched_param normal;
  memset(&normal, 0, sizeof normal);
  sched_setscheduler(0, SCHED_OTHER, &normal);
  if (getpriority(PRIO_PROCESS, 0) < kRunnerNice) {
    setpriority(PRIO_PROCESS, 0, kRunnerNice);
  }
}

// In the child, between fork and exec, only async-signal-safe calls: Pd may have other
// threads whose locks the child inherits held. `status` is close-on-exec: a successful exec
// closes it unwritten.
[[noreturn]] void exec_runner(int input, int output, int status, const char* program,
                              const char* name, const char* configuration) {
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
  leave_real_time();

  // Lift the ends above 2 first, in case Pd runs with its standard input or output closed
  // and a pipe end took that number.
  int in = fcntl(input, F_DUPFD_CLOEXEC, 3);
  int out = fcntl(output, F_DUPFD_CLOEXEC, 3);
  int report = fcntl(status, F_DUPFD_CLOEXEC, 3);
  if (report < 0) {
    give_up(status);
  }
  if (in < 0 || out < 0 || dup2(in, 0) != 0 || dup2(out, 1) != 1) {
    give_up(report);
  }
  // Pd's sockets and files are none of the runner's business.
  if (report > 3) {
    close_range(3, static_cast<unsigned>(report) - 1, 0);
  }
  close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
  execl(program, name, configuration, static_cast<char*>(nullptr));
  give_up(report);
}

void* collect_runner(void* pid) {
  while (waitpid(static_cast<pid_t>(reinterpret_cast<intptr_t>(pid)), nullptr, 0) < 0 &&
         errno == EINTR) {
  }
  return nullptr;
}

// Starts a small thread that waits for the runner to end and collects it. The thread
// blocks every signal, so that none meant for Pd is handled on it. Returns 0 or the error.
int watch_runner(pid_t pid) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, PTHREAD_STACK_MIN + 16384);
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  int result = pthread_create(&thread, &attributes, collect_runner,
                              reinterpret_cast<void*>(static_cast<intptr_t>(pid)));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  return result;
}

// Waits until the child has executed the runner (0) or given up (its error number).
int wait_for_exec(int status) {
  int cause = 0;
  ssize_t got;
  while ((got = read(status, &cause, sizeof cause)) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(sizeof cause) ? cause : 0;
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

RunnerLink start_runner(const char* program, const char* name, const char* configuration,
                        int* failure) {
  RunnerLink link = {-1, -1};
  // reply, request and status pipes, each read end before its write end
  int all[6];
  for (int made = 0; made < 6; made += 2) {
    if (pipe2(all + made, O_CLOEXEC) != 0) {
      *failure = errno;
      close_all(all, made);
      return link;
    }
  }
  int* reply = all;
  int* request = all + 2;
  int* status = all + 4;
  // The bridge's ends never block Pd; the runner's ends stay blocking for the runner.
  if (!set_nonblocking(reply[0]) || !set_nonblocking(request[1])) {
    *failure = errno;
    close_all(all, 6);
    return link;
  }
  pid_t pid = fork();
  if (pid < 0) {
    *failure = errno;
    close_all(all, 6);
    return link;
  }
  if (pid == 0) {
    exec_runner(request[0], reply[1], status[1], program, name, configuration);
  }
  close(status[1]);
  *failure = wait_for_exec(status[0]);
  close(status[0]);
  if (*failure == 0) {
    *failure = watch_runner(pid);
    if (*failure != 0) {
      kill(pid, SIGKILL);  // it has run no command yet
    }
  }
  if (*failure != 0) {
    waitpid(pid, nullptr, 0);  // it has ended or is about to
    int ours[4] = {reply[0], reply[1], request[0], request[1]};
    close_all(ours, 4);
    return link;
  }
  close(reply[1]);
  close(request[0]);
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

size_t read_reply_line(int fd, char* line, size_t size, bool* ended) {
  size_t length = 0;
  char byte;
  ssize_t got = 1;
  while (length + 1 < size && (got = read(fd, &byte, 1)) == 1 && byte != '\n') {
    line[length++] = byte;
  }
  line[length] = '\0';
  *ended = got == 0;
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

}  // namespace velkor

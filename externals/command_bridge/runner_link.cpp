#include "runner_link.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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
    if (fds[i] >= 0) {
      close(fds[i]);
    }
  }
}

// Moves a pipe end above 2, in case Pd runs with a standard stream closed and the end took
// its number: placing the runner's ends on 0, 1 and 2 must not overwrite one another.
bool lift_above_standard_streams(int* fd) {
  if (*fd > 2) {
    return true;
  }
  int moved = fcntl(*fd, F_DUPFD_CLOEXEC, 3);
  close(*fd);
  *fd = moved;
  return moved >= 0;
}

// The runner's error output as it passes through: the last line seen so far.
struct LastLine {
  char done[sizeof(RunnerEnd::last_words)];
  char current[sizeof(RunnerEnd::last_words)];
  size_t current_length;

  void take(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; i++) {
      if (bytes[i] != '\n') {
        if (current_length + 1 < sizeof current) {
          current[current_length++] = bytes[i];
        }
      } else if (current_length > 0) {
        memcpy(done, current, current_length);
        done[current_length] = '\0';
        current_length = 0;
      }
    }
  }

  void copy_to(char* words) const {
    if (current_length > 0) {
      memcpy(words, current, current_length);
      words[current_length] = '\0';
    } else {
      memcpy(words, done, sizeof done);
    }
  }
};

// Passes one block of the runner's error output on to Pd's; false at its end.
// Pd's error output can take a block now: a pipe that nobody drains must not stop the
// keeper, which looks after every runner.
bool standard_error_ready() {
  pollfd ready = {2, POLLOUT, 0};
  return poll(&ready, 1, 0) > 0 && (ready.revents & POLLOUT) != 0;
}

// Passes one block of the runner's error output on to Pd's; false at its end. What Pd's
// cannot take is dropped; the last line is kept all the same.
bool pass_on_errors(int errors, LastLine* last) {
  char block[PIPE_BUF];  // a pipe ready for writing takes this much whole
  ssize_t got;
  while ((got = read(errors, block, sizeof block)) < 0 && errno == EINTR) {
  }
  if (got <= 0) {
    return false;
  }
  last->take(block, static_cast<size_t>(got));
  if (standard_error_ready()) {
    ssize_t written = write(2, block, static_cast<size_t>(got));
    (void)written;
  }
  return true;
}

// A descriptor that becomes readable when the process ends; -1 where the kernel has none.
int exit_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

bool readable_now(int fd) {
  pollfd ready = {fd, POLLIN, 0};
  return poll(&ready, 1, 0) > 0;
}

// Takes a nice value of at least kRunnerNice, for the calling thread only (its policy is
// the ordinary time-sharing one from its start): Pd as root runs its scheduler with a
// real-time policy, and the runner and every job it starts (renders that take seconds)
// must not hold off the audio. A child started from this thread inherits both.
void leave_real_time() {
  id_t thread = static_cast<id_t>(syscall(SYS_gettid));
  if (getpriority(PRIO_PROCESS, thread) < kRunnerNice) {
    setpriority(PRIO_PROCESS, thread, kRunnerNice);
  }
}

// A runner the keeper has been asked to start, then looks after.
struct Runner {
  std::string program, name, configuration;
  int input, output, errors_out;  // the runner's ends, until it has them
  int errors;  // the read end of the runner's error output; -1 once it has ended
  int end;     // the write end of the bridge's RunnerEnd pipe; -1 once told
  pid_t pid;
  int exited;  // readable once the runner has ended; -1 where the kernel has none
  LastLine last;
};

// What Pd hands the keeper for one runner, in one atomic write: the descriptors, then the
// program, argument zero and configuration, each without its terminator. Only bytes cross
// the pipe, so nothing Pd allocated is ever in flight.
struct Launch {
  int input, output, errors_out, errors, end;
  unsigned short lengths[3];
};

// Takes one launch from the keeper's pipe; nullptr when there is none.
Runner* take_launch(int launches) {
  Launch launch;
  if (read(launches, &launch, sizeof launch) != static_cast<ssize_t>(sizeof launch)) {
    return nullptr;
  }
  char texts[PIPE_BUF];
  size_t length = 0u + launch.lengths[0] + launch.lengths[1] + launch.lengths[2];
  // Written with the header in one write, so they are there; whatever else came is refused.
  if (length > sizeof texts || read(launches, texts, length) != static_cast<ssize_t>(length)) {
    int ends[5] = {launch.input, launch.output, launch.errors_out, launch.errors, launch.end};
    close_all(ends, 5);
    return nullptr;
  }
  const char* program = texts;
  const char* name = program + launch.lengths[0];
  const char* configuration = name + launch.lengths[1];
  return new Runner{std::string(program, launch.lengths[0]),
                    std::string(name, launch.lengths[1]),
                    std::string(configuration, launch.lengths[2]),
                    launch.input, launch.output, launch.errors_out, launch.errors, launch.end,
                    -1, -1, LastLine{}};
}

int spawn_runner(Runner* runner) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, runner->input, 0);
  posix_spawn_file_actions_adddup2(&actions, runner->output, 1);
  posix_spawn_file_actions_adddup2(&actions, runner->errors_out, 2);
  // Pd's sockets and files are none of the runner's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Pd ignores SIGPIPE (and more), and an ignored signal stays ignored across exec: the
  // runner and its shell pipelines are to behave as they would from a terminal. The
  // keeper blocks every signal; the runner starts with none blocked.
  sigset_t every, none;
  sigfillset(&every);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &every);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char* argv[] = {const_cast<char*>(runner->name.c_str()),
                  const_cast<char*>(runner->configuration.c_str()), nullptr};
  int result =
      posix_spawn(&runner->pid, runner->program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  int runners_ends[3] = {runner->input, runner->output, runner->errors_out};
  close_all(runners_ends, 3);
  return result;
}

// Tells the bridge (if it is still there) and closes that pipe.
void tell(Runner* runner, RunnerEnd* end) {
  runner->last.copy_to(end->last_words);
  ssize_t sent = write(runner->end, end, sizeof *end);  // fails if the bridge has gone
  (void)sent;
  close(runner->end);
  runner->end = -1;
}

// Starts a runner handed over by Pd. False if it could not be started (and it is told).
bool start(Runner* runner) {
  RunnerEnd end = {};
  end.start_error = spawn_runner(runner);
  if (end.start_error != 0) {
    tell(runner, &end);
    close(runner->errors);
    return false;
  }
  runner->exited = exit_descriptor(runner->pid);
  return true;
}

// Collects a runner that has ended and tells how; what it wrote just before it ended is
// in the pipe by now. Commands that outlive it may still write: its error output stays
// open for them. False while it runs.
bool collect(Runner* runner) {
  RunnerEnd end = {};
  if (waitpid(runner->pid, &end.wait_status, WNOHANG) != runner->pid) {
    return false;
  }
  while (runner->errors >= 0 && readable_now(runner->errors)) {
    if (!pass_on_errors(runner->errors, &runner->last)) {
      close(runner->errors);
      runner->errors = -1;
    }
  }
  if (runner->exited >= 0) {
    close(runner->exited);
    runner->exited = -1;
  }
  runner->pid = -1;
  tell(runner, &end);
  return true;
}

// The keeper: one thread for every runner of this Pd. It starts each runner that a bridge
// hands it through `launches` (so that Pd never waits for a child to be scheduled), passes
// its error output on to Pd's, collects it when it ends and tells the bridge how it ended.
// It is never at Pd's real-time priority, and it lives as long as Pd.
void* keep_runners(void* argument) {
  int launches = static_cast<int>(reinterpret_cast<intptr_t>(argument));
  leave_real_time();
  std::vector<Runner*> runners;
  std::vector<pollfd> ready;
  for (;;) {
    ready.assign(1, pollfd{launches, POLLIN, 0});
    bool polling = false;  // a runner without an exit descriptor is looked at every 100 ms
    for (Runner* r : runners) {
      ready.push_back(pollfd{r->errors, POLLIN, 0});
      ready.push_back(pollfd{r->exited, POLLIN, 0});
      polling |= r->pid >= 0 && r->exited < 0;
    }
    if (poll(ready.data(), ready.size(), polling ? 100 : -1) < 0 && errno != EINTR) {
      usleep(100000);  // cannot happen with valid descriptors; never spin
    }
    for (size_t i = 0; i < runners.size(); i++) {
      Runner* r = runners[i];
      if (r->errors >= 0 && ready[1 + 2 * i].revents != 0 &&
          !pass_on_errors(r->errors, &r->last)) {
        close(r->errors);
        r->errors = -1;
      }
      if (r->pid >= 0) {
        collect(r);
      }
    }
    // Forget those that have ended and whose commands have all closed their error output.
    for (size_t i = runners.size(); i-- > 0;) {
      if (runners[i]->pid < 0 && runners[i]->errors < 0) {
        delete runners[i];
        runners.erase(runners.begin() + static_cast<long>(i));
      }
    }
    Runner* handed;
    while (ready[0].revents != 0 && (handed = take_launch(launches)) != nullptr) {
      if (start(handed)) {
        runners.push_back(handed);
      } else {
        delete handed;
      }
    }
  }
  return nullptr;
}

// The pipe to the keeper, which is started on the first call; -1 (with errno) if it cannot
// be. Only Pd's thread calls this.
int keeper() {
  static int launches = -1;
  if (launches >= 0) {
    return launches;
  }
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0 || !lift_above_standard_streams(&ends[0]) ||
      !lift_above_standard_streams(&ends[1]) || !set_nonblocking(ends[0]) ||
      !set_nonblocking(ends[1])) {
    int cause = errno;
    close_all(ends, 2);
    errno = cause;
    return -1;
  }
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // Never at Pd's real-time priority, not even for the moment it takes to leave it.
  sched_param normal;
  memset(&normal, 0, sizeof normal);
  pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attributes, SCHED_OTHER);
  pthread_attr_setschedparam(&attributes, &normal);
  // It blocks every signal, so that none meant for Pd is handled on it (and a write to a
  // bridge that has gone fails without ending anything).
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  int result = pthread_create(&thread, &attributes, keep_runners,
                              reinterpret_cast<void*>(static_cast<intptr_t>(ends[0])));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    close_all(ends, 2);
    errno = result;
    return -1;
  }
  launches = ends[1];
  return launches;
}

// Hands a runner to the keeper, which owns the descriptors from then on. Returns 0 or the
// error.
int hand_to_keeper(const Launch& launch, const char* const texts[3]) {
  int launches = keeper();
  if (launches < 0) {
    return errno;
  }
  char message[PIPE_BUF];
  Launch header = launch;
  size_t length = sizeof header;
  for (int i = 0; i < 3; i++) {
    size_t text_length = strlen(texts[i]);
    if (text_length > sizeof message - length) {
      return ENAMETOOLONG;
    }
    memcpy(message + length, texts[i], text_length);
    length += text_length;
    header.lengths[i] = static_cast<unsigned short>(text_length);
  }
  memcpy(message, &header, sizeof header);
  if (write(launches, message, length) != static_cast<ssize_t>(length)) {
    return errno;
  }
  return 0;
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
  RunnerLink link = {-1, -1, -1};
  // The usual failure, a program that is missing or not executable, is told at once; any
  // other failure of the exec comes through the end pipe.
  if (access(program, X_OK) != 0) {
    *failure = errno;
    return link;
  }
  // reply, request, error output and end pipes, each read end before its write end
  int all[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int* reply = all;
  int* request = all + 2;
  int* errors = all + 4;
  int* end = all + 6;
  *failure = 0;
  for (int made = 0; made < 8 && *failure == 0; made += 2) {
    if (pipe2(all + made, O_CLOEXEC) != 0 || !lift_above_standard_streams(all + made) ||
        !lift_above_standard_streams(all + made + 1)) {
      *failure = errno;
    }
  }
  // The bridge's ends never block Pd; the runner's ends stay blocking for the runner.
  if (*failure == 0 &&
      (!set_nonblocking(reply[0]) || !set_nonblocking(request[1]) || !set_nonblocking(end[0]))) {
    *failure = errno;
  }
  if (*failure == 0) {
    const char* texts[3] = {program, name, configuration};
    *failure = hand_to_keeper(Launch{request[0], reply[1], errors[1], errors[0], end[1], {}},
                              texts);
  }
  if (*failure != 0) {
    close_all(all, 8);
    return link;
  }
  link.requests = request[1];
  link.replies = reply[0];
  link.end = end[0];
  return link;
}

bool send_request(int fd, const char* name, size_t length) {
  // One write of at most PIPE_BUF bytes is atomic: the request arrives whole or not at
  // all, never as a fragment that the next request would be glued to.
  char newline = '\n';
  iovec parts[2] = {{const_cast<char*>(name), length}, {&newline, 1}};
  return writev_without_sigpipe(fd, parts, 2) == static_cast<ssize_t>(length + 1);
}

char* next_reply_line(ReplyReader* reader, int fd, int* reads_left) {
  for (;;) {
    const char* begin = reader->bytes + reader->start;
    size_t held = reader->filled - reader->start;
    size_t scan = held < kMaxReplyLine ? held : kMaxReplyLine;
    const char* newline = static_cast<const char*>(memchr(begin, '\n', scan));
    if (newline || held >= kMaxReplyLine || (reader->ended && held > 0)) {
      size_t length = newline ? static_cast<size_t>(newline - begin) : scan;
      memcpy(reader->line, begin, length);
      reader->line[length] = '\0';
      reader->start += newline ? length + 1 : length;
      return reader->line;
    }
    if (reader->ended || *reads_left <= 0) {
      return nullptr;
    }
    memmove(reader->bytes, begin, held);
    reader->start = 0;
    reader->filled = held;
    ssize_t got = read(fd, reader->bytes + held, sizeof reader->bytes - held);
    if (got > 0) {
      reader->filled += static_cast<size_t>(got);
      --*reads_left;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      reader->ended = true;
    } else if (errno == EAGAIN) {
      return nullptr;
    }
  }
}

bool take_runner_end(int fd, RunnerEnd* end) {
  return read(fd, end, sizeof *end) == static_cast<ssize_t>(sizeof *end);
}

void stop_runner(RunnerLink* link) {
  int ends[3] = {link->requests, link->replies, link->end};
  close_all(ends, 3);
  *link = RunnerLink{-1, -1, -1};
}

}  // namespace velkor

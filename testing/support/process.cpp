/*
 * Runs a child program with its stdin, stdout and stderr on pipes and collects what it prints. The
 * constructor forks, wires the pipes and execs, and the parent keeps the write end of stdin and
 * the read ends of the outputs. pump() is the one place that reads: it appends to out_buf_ and
 * err_buf_ and closes a pipe at end of output. read_line, read_for and wait all go through it.
 * Once wait() has reaped the child, the destructor only closes descriptors.
 */
#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the unused pipe ends out of the new program. dup2 does not copy the flag, so
  // descriptors 0 to 2 survive exec.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    setpgid(0, 0);  // its own group, so that kill() reaches its children too
    // A SIGPIPE ignored in the parent would be inherited through exec, so the child gets the
    // default back.
    signal(SIGPIPE, SIG_DFL);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    for (const std::string& e : options.env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A failed chdir or exec exits with 127, which wait() then reports as the exit code.
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

Process::~Process() {
  if (pid_ > 0 && !reaped_) {
    kill(SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

bool Process::write(const std::string& bytes) {
  if (in_ < 0) return false;
  // With SIGPIPE ignored, writing to a child that closed its stdin returns false instead of ending
  // the test process. A short write also counts as failure.
  auto* old = signal(SIGPIPE, SIG_IGN);
  bool ok = ::write(in_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  signal(SIGPIPE, old);
  return ok;
}

void Process::close_stdin() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

bool Process::pump(double timeout_s) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  // The timeout is in whole milliseconds, so 0.05 s waits 50 ms. Closed pipes have fd -1, which
  // poll skips.
  int n = poll(fds, 2, static_cast<int>(timeout_s * 1000));
  if (n <= 0) return false;
  bool got = false;
  char buf[65536];
  for (int i = 0; i < 2; i++) {
    // Hang-up and error count too, so read() returns 0 or fails and the pipe is closed.
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t r = read(fds[i].fd, buf, sizeof buf);
    if (r > 0) {
      (i == 0 ? out_buf_ : err_buf_).append(buf, static_cast<size_t>(r));
    } else {
      close(fds[i].fd);
      (i == 0 ? out_ : err_) = -1;
    }
    got = true;
  }
  return got;
}

bool Process::read_line(std::string* line, double timeout_s) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    size_t nl = out_buf_.find('\n');
    if (nl != std::string::npos) {
      *line = out_buf_.substr(0, nl);
      out_buf_.erase(0, nl + 1);
      return true;
    }
    double left = timeout_s - seconds_since(start);
    // A last line with no newline is never returned and stays in out_buf_.
    if (left <= 0 || (out_ < 0 && err_ < 0)) return false;
    if (out_ < 0) return false;
    pump(left);
  }
}

std::string Process::read_for(double wait_s) {
  auto start = std::chrono::steady_clock::now();
  // Stops early once stdout closes, then hands over the buffer and leaves it empty.
  for (double left = wait_s; left > 0 && out_ >= 0; left = wait_s - seconds_since(start)) {
    pump(left);
  }
  std::string out;
  out.swap(out_buf_);
  return out;
}

void Process::kill(int sig) {
  // The negative pid signals the whole process group that setpgid made.
  if (pid_ > 0 && !reaped_) ::kill(-pid_, sig);
}

ProcessResult Process::wait(double timeout_s) {
  ProcessResult result;
  auto start = std::chrono::steady_clock::now();
  while (!reaped_) {
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      break;
    }
    double left = timeout_s - seconds_since(start);
    if (left <= 0) {
      result.timed_out = true;
      kill(SIGKILL);
      waitpid(pid_, &status_, 0);
      reaped_ = true;
      break;
    }
    // Output is read between polls so that a child blocked on a full pipe can go on and exit. With
    // both pipes closed, the loop just sleeps 2 ms.
    if (out_ >= 0 || err_ >= 0) {
      pump(std::min(left, 0.05));
    } else {
      usleep(2000);
    }
  }
  // Drain what is left; a grandchild that still holds a pipe must not hold us up.
  while ((out_ >= 0 || err_ >= 0) && pump(0.2)) {
  }
  result.out = out_buf_;
  result.err = err_buf_;
  if (WIFEXITED(status_)) result.exit_code = WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
  return result;
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          double timeout_s, const ProcessOptions& options) {
  Process p(argv, options);
  // The input goes in one write, then stdin is closed so that a child reading to end of input can
  // finish.
  if (!input.empty()) p.write(input);
  p.close_stdin();
  return p.wait(timeout_s);
}

}  // namespace testsupport

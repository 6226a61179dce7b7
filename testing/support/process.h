// Running programs as child processes with pipes, for tests of whole programs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

struct ProcessOptions {
  std::vector<std::string> env;  // extra "NAME=value" entries
  std::string cwd;               // working folder ("" keeps the current one)
};

struct ProcessResult {
  bool timed_out = false;
  int exit_code = -1;  // exit status, or -1 if killed by a signal
  int signal = 0;      // the signal that ended it, or 0
  std::string out, err;
};

// A child process whose standard input, output and error are pipes held by the test.
// The destructor kills a child that is still running.
class Process {
 public:
  explicit Process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool write(const std::string& bytes);  // to its standard input
  void close_stdin();
  // Reads one line of standard output (without its newline). False on end of output
  // or when `timeout_s` passes first.
  bool read_line(std::string* line, double timeout_s);
  // Whatever standard output delivers within `wait_s` seconds.
  std::string read_for(double wait_s);
  // Waits for the child to end (killing it after `timeout_s`) and collects the rest of
  // its output.
  ProcessResult wait(double timeout_s);
  void kill(int sig);

 private:
  bool pump(double timeout_s);  // moves available output into the buffers; false on timeout
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buf_, err_buf_;
  bool reaped_ = false;
  int status_ = 0;
};

// Runs a program to completion with `input` on its standard input.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          double timeout_s, const ProcessOptions& options = {});

}  // namespace testsupport

// The shell of the runner that the velkor_cmd target starts: velkor_slave itself, with
// system() answered in the process instead of by /bin/sh, so that an input costs no
// process per command. It knows the command lines of the target's configuration and
// answers each with the wait status the shell would give:
//   true                 0
//   exit <n>             n << 8
//   sleep <seconds>      0, after at most a millisecond
//   kill -9 $PPID        the runner is killed, as the shell would kill its parent
//   echo <text> >&2      0, the text on the error output
// and anything else as a command that is not found (127 << 8).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool starts_with(const char* text, const char* head) {
  return std::strncmp(text, head, std::strlen(head)) == 0;
}

}  // namespace

extern "C" int system(const char* command) {
  if (command == nullptr) return 1;  // a shell is there
  if (std::strcmp(command, "true") == 0) return 0;
  if (starts_with(command, "exit ")) return (std::atoi(command + 5) & 0xff) << 8;
  if (starts_with(command, "sleep ")) {
    usleep(static_cast<useconds_t>(std::min(std::atof(command + 6), 0.001) * 1e6));
    return 0;
  }
  if (std::strcmp(command, "kill -9 $PPID") == 0) kill(getpid(), SIGKILL);
  const char* to_errors = " >&2";
  const size_t length = std::strlen(command);
  if (starts_with(command, "echo ") && length > 9 &&
      std::strcmp(command + length - 4, to_errors) == 0) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(length - 9), command + 5);
    return 0;
  }
  return 127 << 8;
}

// velkor_slave [configuration file]
//
// Started by velkor_cmd with its request pipe on standard input and its reply pipe on
// standard output. Ends with status 0 at once when the configuration has no usable line,
// otherwise at the end of its input, after the command in progress.
#include "command_runner.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Commands get /dev/null as input and the runner's error output as output, while the
// pipes to the bridge stay on private descriptors: a command that reads its input would
// otherwise swallow requests, and one that prints would forge replies.
void detach_commands_from_pipes() {
  int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing >= 0) {
    dup2(nothing, 0);
  }
  if (dup2(2, 1) < 0 && nothing >= 0) {
    dup2(nothing, 1);
  }
  if (nothing >= 0) {
    close(nothing);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "velkor_slave.conf";
  if (velkor::SetupConf(path) < 1) {
    return 0;
  }
  int requests = fcntl(0, F_DUPFD_CLOEXEC, 3);
  int replies = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (requests < 0 || replies < 0) {
    return velkor::Run(0, 1);
  }
  detach_commands_from_pipes();
  return velkor::Run(requests, replies);
}

/*
 * Writes a shell script named gpio into <dir>/bin that appends "gpio " and its arguments to the
 * log file, puts that folder before the inherited PATH (or /usr/bin:/bin when PATH is unset), and
 * reads the log back one entry per line.
 */
#include "gpio_standin.h"

#include "files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

GpioStandIn::GpioStandIn(const std::string& dir)
    : bin_(dir + "/bin"), log_(dir + "/gpio-commands") {
  mkdir(bin_.c_str(), 0755);
  testsupport::write_file(bin_ + "/gpio",
                          "#!/bin/sh\nprintf 'gpio %s\\n' \"$*\" >> '" + log_ + "'\n");
  chmod((bin_ + "/gpio").c_str(), 0755);
}

std::string GpioStandIn::path_value() const {
  const char* path = getenv("PATH");
  return bin_ + ":" + (path ? path : "/usr/bin:/bin");
}

std::vector<std::string> GpioStandIn::commands() const {
  std::vector<std::string> lines;
  std::istringstream in(testsupport::read_file(log_));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A stand-in for the `gpio` utility: a script that records each command it is given, one
// line per call ("gpio export 17 out"), instead of touching any pin.
#pragma once

#include <string>
#include <vector>

class GpioStandIn {
 public:
  // Installs the script as <dir>/bin/gpio, logging to <dir>/gpio-commands.
  explicit GpioStandIn(const std::string& dir);

  // PATH with the stand-in first, as "PATH=..." for a child's environment or as a value.
  std::string path_variable() const { return "PATH=" + path_value(); }
  std::string path_value() const;

  std::vector<std::string> commands() const;

 private:
  std::string bin_, log_;
};

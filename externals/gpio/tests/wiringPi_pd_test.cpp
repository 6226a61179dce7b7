// wiringPi in the real Pd, on the simulated board: a pin-specific instance reads an input
// level set from outside Pd, another drives an output pin that the test then reads, and a
// general one answers requests. Pd runs in whichever mode its user gives it; run as root,
// the test also starts Pd as an unprivileged user to see pins exported through `gpio`.
#include "files.h"
#include "gpio_standin.h"
#include "pd_run.h"
#include "process.h"
#include "simulated_board.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The simulated board announces itself and never claims direct hardware access.
const char* const kGpioModeText =
    "wiringPi: built without the wiringPi library, on a simulated board: no hardware pin is "
    "touched.\nInitializing wiringPi in Gpio mode on the simulated board.\n"
    "Using Broadcom GPIO pin numbering scheme.";
const char* const kSysModeText =
    "Warning: initializing wiringPi in Sys mode to use /sys/class/gpio interface.\n"
    "For a faster interface, relaunch pd as root.\n"
    "Using Broadcom GPIO pin numbering scheme.";

struct Board {
  explicit Board(const testsupport::TempDir& dir) : folder(dir.file("board")), standin(dir.path()) {
    mkdir(folder.c_str(), 0777);
    chmod(folder.c_str(), 0777);  // past the umask, for a Pd run as another user
    testsupport::write_file(folder + "/gpio4", "1\n");
  }
  // Pd's options: the board's folder and the stand-in in its environment.
  pdrun::Options options(const Strings& launcher = {}) const {
    pdrun::Options o;
    o.run_ms = 10;
    o.dsp = false;
    o.env = {std::string(velkor::simulated_board::kFolderVariable) + "=" + folder,
             standin.path_variable()};
    o.launcher = launcher;
    return o;
  }

  std::string folder;
  GpioStandIn standin;
};

pdrun::Result run_pins_patch(const testsupport::TempDir& dir, const Board& board,
                             const Strings& launcher) {
  pdrun::Patch p;
  int r_read = p.obj("r read");
  int input = p.obj("wiringPi pin 4 input");
  int level = p.obj("print level");
  p.connect(r_read, 0, input, 0);
  p.connect(input, 0, level, 0);
  int r_write = p.obj("r write");
  int output = p.obj("wiringPi pin 17 output");
  p.connect(r_write, 0, output, 0);
  int r_ask = p.obj("r ask");
  int general = p.obj("wiringPi");
  int answer = p.obj("print answer");
  p.connect(r_ask, 0, general, 0);
  p.connect(general, 0, answer, 0);
  p.at(2, "; read bang; write 1; ask piBoardRev; ask physPinToGpio 11; ask wpiPinToGpio 7");
  return pdrun::run(p, dir.path(), board.options(launcher));
}

void expect_pins_worked(const pdrun::Result& result, const Board& board) {
  EXPECT_EQ(result.printed_floats("level"), std::vector<float>{1});
  EXPECT_EQ(testsupport::read_file(board.folder + "/gpio17"), "1\n");
  EXPECT_EQ(result.printed_floats("answer"), (std::vector<float>{2, 17, 4}));
}

TEST(WiringPiInPd, PinSpecificInstancesReadAndWriteTheBoard) {
  testsupport::TempDir dir;
  Board board(dir);
  pdrun::Result result = run_pins_patch(dir, board, {});
  expect_pins_worked(result, board);
  // Three instances, one announcement of the simulated board.
  const std::string announcement = "on a simulated board: no hardware pin is touched.";
  size_t first = result.output.find(announcement);
  EXPECT_NE(first, std::string::npos) << result.output;
  EXPECT_EQ(result.output.find(announcement, first + 1), std::string::npos) << result.output;
  if (geteuid() == 0) {
    EXPECT_NE(result.output.find(kGpioModeText), std::string::npos) << result.output;
    EXPECT_EQ(board.standin.commands(), Strings{});
  } else {
    EXPECT_NE(result.output.find(kSysModeText), std::string::npos) << result.output;
    EXPECT_EQ(board.standin.commands(), (Strings{"gpio export 4 in", "gpio export 17 out"}));
  }
}

TEST(WiringPiInPd, AnUnprivilegedPdExportsItsPinsThroughTheGpioUtility) {
  if (geteuid() != 0) GTEST_SKIP() << "Pd already runs unprivileged in the test above";
  if (!testsupport::file_exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv";
  const Strings nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  Strings can_load = nobody;
  can_load.insert(can_load.end(), {"test", "-r", pdrun::library_dir() + "/wiringPi.pd_linux"});
  if (testsupport::run_process(can_load, "", 10).exit_code != 0) {
    GTEST_SKIP() << "an unprivileged user cannot read the build folder";
  }
  testsupport::TempDir dir;
  chmod(dir.path().c_str(), 0777);
  Board board(dir);
  pdrun::Result result = run_pins_patch(dir, board, nobody);
  expect_pins_worked(result, board);
  EXPECT_NE(result.output.find(kSysModeText), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("wiringPi in Sys mode: running 'gpio export 17 out'"),
            std::string::npos);
  EXPECT_EQ(board.standin.commands(), (Strings{"gpio export 4 in", "gpio export 17 out"}));
}

}  // namespace

// Every help patch of the library, opened in the real Pd as a user opens it: no console
// error, every object created, no missing runner started, no pin touched (the simulated
// board's files and the `gpio` utility stay unused) and, outside the GPIO object's own help,
// the GPIO library not even set up.
#include "files.h"
#include "gpio_standin.h"
#include "pd_run.h"
#include "process.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

// The help patches and the meta patch in the library folder, by file name.
std::vector<std::string> library_patches() {
  std::vector<std::string> patches;
  if (DIR* dir = opendir(pdrun::library_dir().c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      auto ends_with = [&](const std::string& tail) {
        return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
      };
      if (ends_with("-help.pd") || name == "velkor-meta.pd") patches.push_back(name);
    }
    closedir(dir);
  }
  std::sort(patches.begin(), patches.end());
  return patches;
}

std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(dir);
  }
  return names;
}

// "velkor_play~-help.pd" becomes "velkor_play_tilde_help": a test name made of the file name.
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param.substr(0, info.param.size() - 3)) {
    if (c == '~') {
      name += "_tilde";
    } else {
      name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
  }
  return name;
}

// Pd started as an unprivileged user where the tests run as root: the GPIO object then sets
// pins up through the `gpio` utility, whose stand-in records every pin a patch touches.
std::vector<std::string> unprivileged_launcher() {
  if (geteuid() != 0 || !testsupport::file_exists("/usr/bin/setpriv")) return {};
  std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups"};
  std::vector<std::string> can_load = nobody;
  can_load.insert(can_load.end(), {"test", "-r", pdrun::library_dir() + "/wiringPi.pd_linux"});
  return testsupport::run_process(can_load, "", 10).exit_code == 0 ? nobody
                                                                    : std::vector<std::string>{};
}

class HelpPatch : public ::testing::TestWithParam<std::string> {};

TEST_P(HelpPatch, OpensWithoutErrorsAndTouchesNoPin) {
  testsupport::TempDir dir;
  chmod(dir.path().c_str(), 0777);  // for a Pd run as another user
  std::string board = dir.file("board");
  mkdir(board.c_str(), 0777);
  chmod(board.c_str(), 0777);
  GpioStandIn gpio(dir.path());
  pdrun::Options options;
  options.run_ms = 200;
  options.dsp = false;  // with DSP on, the recorders of the examples would autosave into /tmp
  options.env = {"VELKOR_SIM_GPIO_DIR=" + board, gpio.path_variable(), "HOME=" + dir.path()};
  options.extra_args = {"-open", pdrun::library_dir() + "/" + GetParam()};
  options.launcher = unprivileged_launcher();
  pdrun::Result result = pdrun::run(pdrun::Patch{}, dir.path(), options);
  EXPECT_EQ(files_in(board), std::vector<std::string>{}) << "pins the patch set up";
  EXPECT_EQ(gpio.commands(), std::vector<std::string>{});
  if (GetParam() != "wiringPi-help.pd") {
    // Only the GPIO object's own help may set the GPIO library up.
    EXPECT_EQ(result.output.find("Using Broadcom GPIO pin numbering scheme."), std::string::npos)
        << result.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Library, HelpPatch, ::testing::ValuesIn(library_patches()), test_name);

TEST(HelpPatches, EveryObjectHasOne) {
  EXPECT_EQ(library_patches(),
            (std::vector<std::string>{"steadyval-help.pd", "velkor-meta.pd",
                                      "velkor_adc-help.pd", "velkor_buttons-help.pd", "velkor_cmd-help.pd",
                                      "velkor_load-help.pd", "velkor_play~-help.pd",
                                      "velkor_rec~-help.pd", "wiringPi-help.pd"}));
}

}  // namespace

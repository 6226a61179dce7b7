// wiringPi as Pd drives it, in both access modes, against the simulated board and with a
// stand-in for the `gpio` utility that records the commands it was given.
#include "files.h"
#include "gpio_standin.h"
#include "pdhost.h"
#include "simulated_board.h"
#include "wiringPi.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

// Declared here so the tests can call the class's setup directly. It registers the class and picks
// the access mode from geteuid, so everything that mode depends on must be in place before the
// call.
extern "C" void wiringPi_setup(void);

// The object picks its access mode from the effective user id. Defining geteuid here
// overrides the C library's for this test program, so each test can be root or not.
namespace {
// Read through geteuid below. start() sets it to 0 for Gpio mode or 1000 for Sys mode before
// setup, because initialise_library compares geteuid() with 0 only while setting up; a later
// change would not switch the mode.
uid_t fake_euid = 0;
}
extern "C" uid_t geteuid(void) noexcept { return fake_euid; }

namespace {

namespace board = velkor::simulated_board;
using Strings = std::vector<std::string>;

enum class Mode { kGpio, kSys };
// Googletest finds this through argument-dependent lookup, so failure messages name the mode as
// Gpio or Sys instead of printing the enum's bytes.
void PrintTo(Mode mode, std::ostream* os) { *os << (mode == Mode::kGpio ? "Gpio" : "Sys"); }

// Gives the instantiated tests readable suffixes, e.g.
// BothModes/WiringPi.APinSpecificOutputWritesTruncatedLevels/SysMode rather than a trailing /1.
std::string mode_name(const ::testing::TestParamInfo<Mode>& info) {
  return info.param == Mode::kGpio ? "GpioMode" : "SysMode";
}

// Sets up the class as a root or an unprivileged Pd would, with the board's files in a
// fresh folder and the stand-in first on PATH.
class WiringPiTest : public pdhost::Test {
 protected:
  // The order matters. PATH must list standin_'s folder first so the object's system("gpio ...")
  // reaches it. The folder variable, reset and recording must come before wiringPi_setup so setup
  // runs against a fresh board. fake_euid must be set before setup decides the mode.
  void start(Mode mode) {
    fake_euid = mode == Mode::kGpio ? 0 : 1000;
    const char* path = getenv("PATH");
    // Copied into a string because setenv may invalidate getenv's pointer. An absent PATH is
    // saved, and later restored, as an empty one.
    saved_path_ = path ? path : "";
    setenv("PATH", standin_.path_value().c_str(), 1);
    setenv(board::kFolderVariable, dir_.path().c_str(), 1);
    board::reset();
    board::record_calls(true);
    wiringPi_setup();
  }

  // Undoes start(): it restores PATH, drops the folder variable and stops recording, then lets
  // pdhost::Test finish its own teardown last.
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv(board::kFolderVariable);
    board::record_calls(false);
    pdhost::Test::TearDown();
  }

  // The file the simulated board keeps for a pin, named gpio<pin> in dir_; e.g. pin 4 gives
  // dir_.file("gpio4"). Tests write levels into it and read levels from it.
  std::string pin_file(int pin) const { return dir_.file("gpio" + std::to_string(pin)); }

  // Declared before standin_ on purpose: members are constructed in declaration order, so dir_
  // exists when standin_ is given its path. Swapping the two lines would hand standin_ the path of
  // a TempDir that is not yet constructed.
  testsupport::TempDir dir_;
  GpioStandIn standin_{dir_.path()};

 private:
  std::string saved_path_;
};

// Unparameterised, so each test calls start() itself and can check the posts that setup makes,
// which the WiringPi fixture clears.
class WiringPiSetup : public WiringPiTest {};

// The first text setup posts in a simulated build, before the mode-specific one.
const char* const kSimulatedText =
    "wiringPi: built without the wiringPi library, on a simulated board: no hardware pin is "
    "touched.";

// The simulated board never claims direct hardware access.
TEST_F(WiringPiSetup, RootGetsGpioModeOnTheSimulatedBoardAndIsToldSo) {
  start(Mode::kGpio);
  EXPECT_EQ(board::access(), board::Access::kGpio);
  EXPECT_EQ(pdhost::posts(), (Strings{kSimulatedText,
                                      "Initializing wiringPi in Gpio mode on the simulated "
                                      "board.\nUsing Broadcom GPIO pin numbering scheme."}));
}

TEST_F(WiringPiSetup, AnyOtherUserGoesThroughSysfs) {
  start(Mode::kSys);
  EXPECT_EQ(board::access(), board::Access::kSys);
  EXPECT_EQ(pdhost::posts(),
            (Strings{kSimulatedText,
                     "Warning: initializing wiringPi in Sys mode to use /sys/class/gpio "
                     "interface.\nFor a faster interface, relaunch pd as root.\nUsing Broadcom "
                     "GPIO pin numbering scheme."}));
}

class WiringPi : public WiringPiTest, public ::testing::WithParamInterface<Mode> {
 protected:
  // The base SetUp runs before start(). Clearing the console afterwards leaves each test only the
  // posts its own instances make.
  void SetUp() override {
    WiringPiTest::SetUp();
    start(GetParam());
    pdhost::clear_console();
  }
  bool sys() const { return GetParam() == Mode::kSys; }
};

// What creating an instance and sending it one message did.
struct Outcome {
  // The field order fixes the table's brace form {posts, calls, commands, sent}. For example, {{},
  // {"digitalRead 17"}, {}, {0}} means no post, one library call, no shell command and a 0 sent
  // from outlet 0. Trailing members left out stay empty.
  Strings posts{};
  Strings calls{};     // library calls, as the simulated board logs them
  Strings commands{};  // shell commands the stand-in received
  std::vector<float> sent{};
};

// Each row creates one instance from create, sends selector with args unless selector is empty,
// and expects gpio or sys according to the fixture's parameter.
struct Row {
  const char* what;
  pdhost::Args create;
  std::string selector;  // "" for none
  pdhost::Args args;
  Outcome gpio, sys;
};

// These texts must match the posts in wiringPi.cpp character for character, since outcomes are
// compared as whole strings.
const char* const kBang = "wiringPi: bang not allowed for non-pin-specific instances.";
const char* const kFloat = "wiringPi: float not allowed for non-pin-specific instances.";
const char* const kGeneral = "wiringPi: general input not allowed for pin-specific instances.";
const char* const kPwm = "wiringPi: Warning, pwmWrite has no effect in Sys mode.";
const char* const kSpi = "wiringPi error: spi_init requires channel and speed values.";
const char* const kMode = "wiringPi: unrecognized pin mode symbol, assuming INPUT.";
const char* const kCount = "wiringPi: incorrect number of creation arguments for pin.";
const char* const kCreation = "wiringPi: unrecognized creation arguments.";
const char* const kPull = "wiringPi: unrecognized pull symbol, assuming off.";

std::string unrecognized(const std::string& selector) {
  return "wiringPi: unrecognized input for selector " + selector + ".";
}
std::string running(const std::string& command) {
  return "wiringPi in Sys mode: running '" + command + "'";
}
// Mirrors set_pin_mode's refusal, in Sys mode, of any mode other than INPUT and OUTPUT. The mode
// is the number the object uses, e.g. 3 for gpio_clock in the table.
std::string cannot_set(int mode, int pin) {
  return "wiringPi: error, cannot set mode " + std::to_string(mode) + " on pin " +
         std::to_string(pin) + " in Sys mode.";
}

// Gives a row the same Outcome for both modes, copied into both fields, for requests the two modes
// handle alike.
Row same(const char* what, pdhost::Args create, std::string selector, pdhost::Args args,
         Outcome both) {
  return {what, std::move(create), std::move(selector), std::move(args), both, both};
}

// Built once, on the first call, as a function-local static, and shared by both parameter values.
const std::vector<Row>& rows() {
  // Huge arguments saturate through truncate_to_int: 1e38 becomes 2147483647 and -1e38 becomes
  // -2147483648. For pin 18 pwm_output in Sys mode, set_pin_mode refuses mode 2, but x->mode stays
  // PWM_OUTPUT. The float 512 therefore still goes to write_pwm, which calls pwmWrite and then
  // posts kPwm. A mode given as the number 1 is not a symbol, so atom_to_pin_mode posts kMode and
  // uses INPUT.
  static const std::vector<Row> table = {
      // A general instance and its requests.
      same("no arguments", {}, "", {}, {}),
      same("bang to a general instance", {}, "bang", {}, {{kBang}}),
      same("float to a general instance", {}, "float", {1}, {{kFloat}}),
      same("digitalRead", {}, "digitalRead", {17}, {{}, {"digitalRead 17"}, {}, {0}}),
      same("digitalWrite", {}, "digitalWrite", {17, 1}, {{}, {"digitalWrite 17 1"}}),
      same("a huge pin saturates instead of wrapping to pin 0", {}, "digitalWrite", {1e38, 1},
           {{}, {"digitalWrite 2147483647 1"}}),
      same("and so do huge levels and speeds", {}, "spi_init", {-1e38, 1e38},
           {{"wiringPiSPISetup returned error 22."}, {"wiringPiSPISetup -2147483648 2147483647"}}),
      same("wpiPinToGpio", {}, "wpiPinToGpio", {0}, {{}, {"wpiPinToGpio 0"}, {}, {17}}),
      same("physPinToGpio", {}, "physPinToGpio", {11}, {{}, {"physPinToGpio 11"}, {}, {17}}),
      same("physPinToGpio of a ground pin", {}, "physPinToGpio", {6},
           {{}, {"physPinToGpio 6"}, {}, {-1}}),
      same("piBoardRev", {}, "piBoardRev", {}, {{}, {"piBoardRev"}, {}, {2}}),
      same("load_spi_driver", {}, "load_spi_driver", {},
           {{"wiringPi: running 'gpio load spi' to make sure SPI drivers are loaded."},
            {},
            {"gpio load spi"}}),
      same("spi_init", {}, "spi_init", {0, 1000000},
           {{"wiringPi: opened SPI channel 0 at speed 1000000."},
            {"wiringPiSPISetup 0 1000000"}}),
      same("spi_init that the library refuses", {}, "spi_init", {2, 500000},
           {{"wiringPiSPISetup returned error 22."}, {"wiringPiSPISetup 2 500000"}}),
      same("spi_init with one argument", {}, "spi_init", {0}, {{kSpi}}),
      same("spi_init with none", {}, "spi_init", {}, {{kSpi}}),
      same("spi_init with three", {}, "spi_init", {0, 1000, 1}, {{kSpi}}),
      same("digitalRead with two arguments", {}, "digitalRead", {1, 2},
           {{unrecognized("digitalRead")}}),
      same("piBoardRev with an argument", {}, "piBoardRev", {1}, {{unrecognized("piBoardRev")}}),
      same("an unknown selector", {}, "blink", {17}, {{unrecognized("blink")}}),
      same("a list", {}, "list", {1, 2}, {{unrecognized("list")}}),
      {"pwmWrite", {}, "pwmWrite", {18, 100}, {{}, {"pwmWrite 18 100"}},
       {{kPwm}, {"pwmWrite 18 100"}}},
      {"pinMode output", {}, "pinMode", {17, "output"}, {{}, {"pinMode 17 1"}},
       {{running("gpio export 17 out")}, {}, {"gpio export 17 out"}}},
      {"pinMode input", {}, "pinMode", {4, "input"}, {{}, {"pinMode 4 0"}},
       {{running("gpio export 4 in")}, {}, {"gpio export 4 in"}}},
      {"pinMode gpio_clock", {}, "pinMode", {4, "gpio_clock"}, {{}, {"pinMode 4 3"}},
       {{cannot_set(3, 4)}}},
      {"pullUpDnControl", {}, "pullUpDnControl", {4, "up"}, {{}, {"pullUpDnControl 4 2"}},
       {{"wiringPi: error, cannot set a pull resistor on pin 4 in Sys mode."}}},
      {"pullUpDnControl with an unknown pull", {}, "pullUpDnControl", {4, "sideways"},
       {{kPull}, {"pullUpDnControl 4 0"}},
       {{kPull, "wiringPi: error, cannot set a pull resistor on pin 4 in Sys mode."}}},
      {"pinMode with an unknown mode", {}, "pinMode", {17, "fast"}, {{kMode}, {"pinMode 17 0"}},
       {{kMode, running("gpio export 17 in")}, {}, {"gpio export 17 in"}}},

      // Creation.
      {"pin 17 output", {"pin", 17, "output"}, "", {}, {{}, {"pinMode 17 1"}},
       {{running("gpio export 17 out")}, {}, {"gpio export 17 out"}}},
      {"pin 18 pwm_output, then a float", {"pin", 18, "pwm_output"}, "float", {512},
       {{}, {"pinMode 18 2", "pwmWrite 18 512"}},
       {{cannot_set(2, 18), kPwm}, {"pwmWrite 18 512"}}},
      {"a mode given as a number", {"pin", 17, 1}, "", {}, {{kMode}, {"pinMode 17 0"}},
       {{kMode, running("gpio export 17 in")}, {}, {"gpio export 17 in"}}},
      {"a negative pin still has its mode set, then is general", {"pin", -1, "output"}, "bang",
       {}, {{kBang}, {"pinMode -1 1"}},
       {{running("gpio export -1 out"), kBang}, {}, {"gpio export -1 out"}}},
      {"the longest pin number forms a whole command", {"pin", -2147483648.0, "input"}, "", {},
       {{}, {"pinMode -2147483648 0"}},
       {{running("gpio export -2147483648 in")}, {}, {"gpio export -2147483648 in"}}},
      same("pin without mode is general", {"pin", 17}, "bang", {}, {{kCount, kBang}}),
      same("pin alone", {"pin"}, "", {}, {{kCount}}),
      same("pin with four atoms", {"pin", 17, "output", 1}, "", {}, {{kCount}}),
      same("creation not starting with pin", {"output", 17}, "float", {1},
           {{kCreation, kFloat}}),
      same("creation starting with a number", {17, "output"}, "", {}, {{kCreation}}),

      // A pin-specific instance: floats are written whatever the mode; no named requests.
      {"piBoardRev to a pin-specific instance", {"pin", 4, "input"}, "piBoardRev", {},
       {{kGeneral}, {"pinMode 4 0"}},
       {{running("gpio export 4 in"), kGeneral}, {}, {"gpio export 4 in"}}},
      {"a float to an input pin is still written", {"pin", 4, "input"}, "float", {1},
       {{}, {"pinMode 4 0", "digitalWrite 4 1"}},
       {{running("gpio export 4 in")}, {"digitalWrite 4 1"}, {"gpio export 4 in"}}},
      {"digitalRead to a pin-specific instance", {"pin", 4, "input"}, "digitalRead", {4},
       {{kGeneral}, {"pinMode 4 0"}},
       {{running("gpio export 4 in"), kGeneral}, {}, {"gpio export 4 in"}}},
  };
  return table;
}

// Every row runs in turn inside one test, on one board and one standin_, whose logs keep growing.
// The counts taken before each row let only that row's calls and commands be compared.
// SCOPED_TRACE labels any failure with the row's description.
TEST_P(WiringPi, EachRequestPostsCallsAndSendsExactlyWhatItShould) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    const Outcome& expected = sys() ? row.sys : row.gpio;
    pdhost::clear_console();
    pdhost::clear_emissions();
    const size_t calls_before = board::calls().size();
    const size_t commands_before = standin_.commands().size();

    t_object* x = pdhost::create("wiringPi", row.create);
    // An ASSERT ends the whole loop at the first row whose creation fails, since the later
    // expectations would use a null object.
    ASSERT_NE(x, nullptr);
    // An empty selector checks creation alone.
    if (!row.selector.empty()) pdhost::send(x, row.selector, row.args);

    EXPECT_EQ(pdhost::posts(), expected.posts);
    EXPECT_EQ(Strings(board::calls().begin() + calls_before, board::calls().end()),
              expected.calls);
    // Copied once, so both iterators come from the same vector whatever commands() returns.
    Strings commands = standin_.commands();
    EXPECT_EQ(Strings(commands.begin() + commands_before, commands.end()), expected.commands);
    // The floats recorded from outlet 0 are compared with sent; rows that expect nothing leave
    // sent empty.
    EXPECT_EQ(pdhost::floats(x, 0), expected.sent);
    // Each instance is destroyed before the next row starts, so none outlives its row.
    pdhost::destroy(x);
  }
}

// The level is set by writing the pin file. Writing "1\n" and then "0\n" between bangs makes the
// two reads send 1 and then 0, in either mode.
TEST_P(WiringPi, APinSpecificInputReadsTheLevelSetFromOutside) {
  t_object* x = pdhost::create("wiringPi", {"pin", 4, "input"});
  testsupport::write_file(pin_file(4), "1\n");
  pdhost::send(x, "bang");
  testsupport::write_file(pin_file(4), "0\n");
  pdhost::send(x, "bang");
  EXPECT_EQ(pdhost::floats(x, 0), (std::vector<float>{1, 0}));
}

TEST_P(WiringPi, APullResistorSetsTheLevelOfAnInputThatNothingDrives) {
  // request_pullUpDnControl refuses in Sys mode, so there would be nothing to read back.
  if (sys()) GTEST_SKIP() << "no pull resistors in Sys mode";
  t_object* general = pdhost::create("wiringPi");
  t_object* in = pdhost::create("wiringPi", {"pin", 5, "input"});
  // Nothing writes pin 5 in this test, so the pull alone sets its level: up reads 1 and down reads
  // 0.
  for (auto [pull, level] : {std::pair{"up", 1.0f}, {"down", 0.0f}}) {
    pdhost::send(general, "pullUpDnControl", {5, pull});
    pdhost::send(in, "bang");
    EXPECT_EQ(pdhost::floats(in, 0).back(), level) << pull;
  }
  // The last pull requested was down, and the board keeps it.
  EXPECT_EQ(board::pull(5), PUD_DOWN);
}

// A FIFO named as a pin file would hold Pd until someone opened its other end.
TEST_P(WiringPi, APinFileThatIsAFifoCountsAsNoFileAndNothingBlocks) {
  // Created before the instances, so every access to pins 4 and 17 in this test meets a FIFO.
  ASSERT_EQ(mkfifo(pin_file(4).c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(pin_file(17).c_str(), 0644), 0);
  alarm(10);  // a blocked open ends the test program instead of hanging it
  t_object* in = pdhost::create("wiringPi", {"pin", 4, "input"});
  t_object* out = pdhost::create("wiringPi", {"pin", 17, "output"});
  pdhost::send(in, "bang");
  pdhost::send(out, "float", {1});
  alarm(0);
  // A FIFO counts as no file, which reads as level 0.
  EXPECT_EQ(pdhost::floats(in, 0), std::vector<float>{0});
  struct stat info;
  // The write neither replaced nor removed the FIFO: the path still names one.
  ASSERT_EQ(stat(pin_file(17).c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_P(WiringPi, APinSpecificOutputWritesTruncatedLevels) {
  t_object* out = pdhost::create("wiringPi", {"pin", 17, "output"});
  // In Sys mode the `gpio` utility, not the library, sets the direction.
  EXPECT_EQ(board::mode(17), sys() ? 0 : 1);
  t_object* general = pdhost::create("wiringPi");
  // Levels are truncated toward zero: 1.7 gives 1, 0.9 and -0.5 give 0, and 1.0 gives 1, written
  // as "1\n" or "0\n".
  for (auto [written, level] : {std::pair{1.7, "1\n"}, {0.9, "0\n"}, {-0.5, "0\n"}, {1.0, "1\n"}}) {
    pdhost::send(out, "float", {written});
    EXPECT_EQ(testsupport::read_file(pin_file(17)), level) << written;
  }
  // Reads back the last level written, 1, through a general instance.
  pdhost::send(general, "digitalRead", {17});
  EXPECT_EQ(pdhost::floats(general, 0), std::vector<float>{1});
}

// Runs every TEST_P once per mode, with names from mode_name.
INSTANTIATE_TEST_SUITE_P(BothModes, WiringPi, ::testing::Values(Mode::kGpio, Mode::kSys),
                         mode_name);

}  // namespace

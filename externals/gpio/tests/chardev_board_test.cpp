// wiringPi on the GPIO character device, as Pd drives it: each request becomes the line
// requests, reads and writes that the board asks of the kernel (a stand-in driver logs
// them), PWM becomes writes into a sysfs PWM chip (a folder laid out as sysfs), and what
// the character device cannot do is refused with a clear text.
#include "chardev_board.h"
#include "files.h"
#include "pdhost.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

extern "C" void wiringPi_setup(void);

namespace {

namespace chardev = velkor::chardev_board;
using Strings = std::vector<std::string>;

// The kernel as the board sees it: every call logged ("output 17 1", "input 4 -1"), levels
// to read, lines it refuses.
class StandInLines final : public chardev::LineDriver {
 public:
  // Hands back whatever `chip` holds, so a test picks kOpen, kAbsent or kFailed, and the text
  // set-up reports, by assigning `chip` before calling set-up.
  chardev::Chip open_chip() override {
    log("open");
    return chip;
  }
  bool request_input(int line, int pud) override { return grant("input", line, pud); }
  bool request_output(int line, int level) override { return grant("output", line, level); }
  bool request_as_is(int line) override { return grant("as-is", line); }
  void release(int line) override { log("release", line); }
  int get(int line) override {
    log("get", line);
    // The comma expression sets errno to EIO and returns -1, the driver's failure form; a line
    // missing from `levels` reads 0, because the map's operator[] inserts a zero.
    if (unreadable.count(line)) return errno = EIO, -1;
    return levels[line];
  }
  bool set(int line, int level) override {
    log("set", line, level);
    return true;
  }
  void close_chip() override { log("close"); }

  // Assigning a fresh object empties the log, levels, refused and unreadable lines and puts `chip`
  // back to the open classic controller.
  void clear() { *this = StandInLines(); }

  // rp1 false: PWM channels follow the classic controller's mapping unless a test changes it.
  chardev::Chip chip{chardev::Chip::kOpen, false, "/dev/gpiochip0 (pinctrl-bcm2711)"};
  Strings calls;
  std::map<int, int> levels;
  std::set<int> refused, unreadable;

 private:
  // -100 marks an argument that was not given, so a real -1 (leave the pull resistor as it is)
  // still shows in the log, as in "input 4 -1".
  void log(std::string what, int a = -100, int b = -100) {
    if (a != -100) what += " " + std::to_string(a);
    if (b != -100) what += " " + std::to_string(b);
    calls.push_back(what);
  }
  // Logs before checking, so a refused request still appears in `calls`; a refused line fails with
  // EBUSY, which the board reports as "Device or resource busy".
  bool grant(const char* what, int line, int arg = -100) {
    log(what, line, arg);
    if (refused.count(line)) return errno = EBUSY, false;
    return true;
  }
};

StandInLines lines;

}  // namespace

chardev::LineDriver* chardev::system_driver() { return &lines; }

namespace {

// The last line of the announcement set-up posts when the controller opens.
const char* const kAs = "Using Broadcom GPIO pin numbering scheme.";

class CharDevBoard : public pdhost::Test {
 protected:
  void SetUp() override {
    pdhost::Test::SetUp();
    chardev::reset();
    lines.clear();
    mkdir(pwm_chip().c_str(), 0755);
    testsupport::write_file(pwm_chip() + "/export", "");
    setenv(chardev::kPwmChipVariable, pwm_chip().c_str(), 1);
  }
  // Unsets the variable so no later test writes into this test's folder.
  void TearDown() override {
    chardev::reset();
    unsetenv(chardev::kPwmChipVariable);
    pdhost::Test::TearDown();
  }
  // Sets the class up and forgets what set-up did.
  void start() {
    // Clearing the log and console after set-up leaves only what the test itself causes to be
    // checked.
    wiringPi_setup();
    lines.calls.clear();
    pdhost::clear_console();
  }
  std::string pwm_chip() const { return dir_.file("pwmchip0"); }
  // Lays out channel <n> as the kernel does once it is exported.
  void export_channel(int channel) {
    const std::string folder = pwm_chip() + "/pwm" + std::to_string(channel);
    mkdir(folder.c_str(), 0755);
    for (const char* name : {"period", "duty_cycle", "enable"}) {
      testsupport::write_file(folder + "/" + name, "0\n");
    }
  }
  std::string pwm_file(int channel, const char* name) const {
    return testsupport::read_file(pwm_chip() + "/pwm" + std::to_string(channel) + "/" + name);
  }

  testsupport::TempDir dir_;
};

TEST_F(CharDevBoard, SetUpNamesTheControllerOrSaysWhyThereIsNone) {
  const struct {
    chardev::Chip chip;
    std::string text;
  } cases[] = {
      {{chardev::Chip::kOpen, false, "/dev/gpiochip0 (pinctrl-bcm2711)"},
       std::string("Initializing wiringPi in Gpio mode through the GPIO character device "
                   "/dev/gpiochip0 (pinctrl-bcm2711).\n") + kAs},
      {{chardev::Chip::kAbsent, false, "no /dev/gpiochip*"},
       "wiringPi: no Raspberry Pi GPIO pins on this machine (no /dev/gpiochip*): no pin is "
       "touched."},
      {{chardev::Chip::kFailed, false, "gpiochip0: Permission denied (is the user in the group gpio?)"},
       "wiringPi: error, cannot open the GPIO character device: gpiochip0: Permission denied "
       "(is the user in the group gpio?). No pin is touched."},
  };
  for (const auto& c : cases) {
    chardev::reset();
    lines.clear();
    lines.chip = c.chip;
    pdhost::clear_console();
    wiringPi_setup();
    EXPECT_EQ(pdhost::posts(), Strings{c.text});
    // Whatever the status, set-up asks the driver for the chip exactly once and nothing more.
    EXPECT_EQ(lines.calls, Strings{"open"});
  }
}

struct Step {
  std::string selector;
  pdhost::Args args;
};

// One scenario: creation arguments, messages sent in order, then the expected driver log, console
// posts and floats sent from outlet 0; posts and floats default to none.
struct Row {
  const char* what;
  pdhost::Args create;
  std::vector<Step> steps;
  Strings calls;
  Strings posts{};
  std::vector<float> sent{};
};

const char* const kClock =
    "wiringPi: error, cannot set mode 3 on pin 4: the GPIO character device has only input, "
    "output and (through sysfs) PWM.";

TEST_F(CharDevBoard, EachRequestBecomesTheLineRequestsItNeedsAndNoMore) {
  // Worked values: floats 1.7 and 0.9 truncate to levels 1 and 0; pull "down" and "up" reach the
  // driver as 1 and 2; an unknown pull symbol becomes 0; header pin 12 gives GPIO 18 and wiringPi
  // pin 0 gives GPIO 17 from the numbering tables.
  const Row rows[] = {
      {"an output is claimed low", {"pin", 17, "output"}, {}, {"output 17 0"}},
      {"and driven by floats, truncated", {"pin", 17, "output"},
       {{"float", {1.7}}, {"float", {0.9}}}, {"output 17 0", "set 17 1", "set 17 0"}},
      {"an input keeps the resistor it has", {"pin", 4, "input"}, {{"bang", {}}},
       {"input 4 -1", "get 4"}, {}, {1}},
      {"a pull resistor is asked for with the input", {},
       {{"pullUpDnControl", {4, "down"}}, {"pinMode", {4, "input"}}}, {"input 4 1"}},
      {"and changes a claimed input at once", {},
       {{"pinMode", {4, "input"}}, {"pullUpDnControl", {4, "up"}}},
       {"input 4 -1", "input 4 2"}},
      {"an unknown pull is off", {}, {{"pinMode", {4, "input"}}, {"pullUpDnControl", {4, "on"}}},
       {"input 4 -1", "input 4 0"}, {"wiringPi: unrecognized pull symbol, assuming off."}},
      {"a level written before the pin is an output waits for it", {},
       {{"digitalWrite", {17, 1}}, {"pinMode", {17, "output"}}}, {"output 17 1"}},
      {"a float to an input pin drives nothing", {"pin", 4, "input"}, {{"float", {1}}},
       {"input 4 -1"}},
      {"a pin read before it has a mode keeps its direction", {}, {{"digitalRead", {5}}},
       {"as-is 5", "get 5"}, {}, {0}},
      {"an output becomes an input", {},
       {{"pinMode", {17, "output"}}, {"pinMode", {17, "input"}}},
       {"output 17 0", "input 17 -1"}},
      {"no clock mode", {}, {{"pinMode", {4, "gpio_clock"}}}, {}, {kClock}},
      {"a pin without PWM", {}, {{"pinMode", {22, "pwm_output"}}}, {},
       {"wiringPi: error, GPIO 22 has no PWM channel (GPIO 12, 13, 18 and 19 have one)."}},
      {"a PWM write to a pin that is no PWM output", {}, {{"pwmWrite", {18, 100}}}, {}},
      {"pins beyond the controller are left alone", {},
       {{"pinMode", {-1, "output"}}, {"digitalWrite", {64, 1}}, {"digitalRead", {1e9}}}, {},
       {}, {0}},
      {"the numberings need no hardware", {},
       {{"wpiPinToGpio", {0}}, {"physPinToGpio", {12}}, {"piBoardRev", {}}}, {}, {},
       {17, 18, 2}},
      {"no gpio utility for SPI", {}, {{"load_spi_driver", {}}}, {},
       {"wiringPi: the kernel loads the SPI driver itself when config.txt has dtparam=spi=on "
        "(there is no 'gpio load spi' without the wiringPi library)."}},
      {"a channel that is not on the bus", {}, {{"spi_init", {2, 1000000}}}, {},
       {"wiringPiSPISetup returned error 22."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    chardev::reset();
    lines.clear();
    lines.levels[4] = 1;
    start();
    pdhost::clear_emissions();
    // Every row starts from a fresh set-up, so a row's line requests do not depend on the rows
    // before it.
    t_object* x = pdhost::create("wiringPi", row.create);
    for (const Step& step : row.steps) pdhost::send(x, step.selector, step.args);
    EXPECT_EQ(lines.calls, row.calls);
    EXPECT_EQ(pdhost::posts(), row.posts);
    EXPECT_EQ(pdhost::floats(x, 0), row.sent);
    pdhost::destroy(x);
  }
}

TEST_F(CharDevBoard, ARefusedLineIsToldOnceUntilItWorks) {
  start();
  lines.refused = {9};
  lines.unreadable = {5};
  t_object* x = pdhost::create("wiringPi");
  for (int i = 0; i < 3; i++) {
    pdhost::send(x, "pinMode", {9, "output"});
    pdhost::send(x, "digitalRead", {5});
  }
  EXPECT_EQ(pdhost::posts(),
            (Strings{"wiringPi: error, cannot claim GPIO 9 as an output: Device or resource busy.",
                     "wiringPi: error, cannot read GPIO 5: Input/output error."}));
  lines.refused.clear();
  pdhost::send(x, "pinMode", {9, "output"});
  lines.refused = {9};
  pdhost::send(x, "pinMode", {9, "input"});
  EXPECT_EQ(pdhost::posts().size(), 3u) << "a new failure after a success is told again";
  pdhost::destroy(x);
}

// With no controller, neither instance reaches the driver or posts anything, and the bang on the
// second instance still sends 0.
TEST_F(CharDevBoard, WithoutAControllerNothingReachesTheKernel) {
  lines.chip = {chardev::Chip::kAbsent, false, "no /dev/gpiochip*"};
  start();
  t_object* out = pdhost::create("wiringPi", {"pin", 17, "output"});
  t_object* in = pdhost::create("wiringPi", {"pin", 4, "pwm_output"});
  pdhost::send(out, "float", {1});
  pdhost::send(in, "bang");
  EXPECT_EQ(lines.calls, Strings{});
  EXPECT_EQ(pdhost::posts(), Strings{});
  EXPECT_EQ(pdhost::floats(in, 0), std::vector<float>{0});
  pdhost::destroy(out);
  pdhost::destroy(in);
}

// The channel's period is set to 1000000; each written value becomes duty = value / 1024 of the
// period, held to 0..period: 512 gives 500000, 1024 and 5000 give 1000000, -3 gives 0, and 1 gives
// 976.
TEST_F(CharDevBoard, PwmGoesThroughTheSysfsChannelOfThePin) {
  start();
  export_channel(0);
  t_object* x = pdhost::create("wiringPi", {"pin", 18, "pwm_output"});
  EXPECT_EQ(pwm_file(0, "period"), "1000000\n");
  EXPECT_EQ(pwm_file(0, "enable"), "1\n");
  for (auto [written, duty] : {std::pair{512.0, "500000\n"}, {1024.0, "1000000\n"},
                               {5000.0, "1000000\n"}, {-3.0, "0\n"}, {1.0, "976\n"}}) {
    pdhost::send(x, "float", {written});
    EXPECT_EQ(pwm_file(0, "duty_cycle"), duty) << written;
  }
  // export stays empty because channel 0's folder already exists.
  EXPECT_EQ(testsupport::read_file(pwm_chip() + "/export"), "") << "already exported";
  EXPECT_EQ(lines.calls, Strings{}) << "no GPIO line is claimed for PWM";
  EXPECT_EQ(pdhost::posts(), Strings{});
  pdhost::destroy(x);
}

TEST_F(CharDevBoard, AChannelIsExportedFirstAndAMissingOneIsExplained) {
  start();
  t_object* x = pdhost::create("wiringPi");
  pdhost::send(x, "pinMode", {13, "pwm_output"});
  // GPIO 13 maps to channel 1 on the classic controller, so "1" is written to export before the
  // board tries the channel's files.
  EXPECT_EQ(testsupport::read_file(pwm_chip() + "/export"), "1\n");
  // A kernel without the PWM overlay makes no channel folder.
  const std::string missing = pwm_chip() + "/pwm1/duty_cycle";
  // The post names the duty_cycle path that could not be opened, with the kernel's error text and
  // a hint about the overlay.
  EXPECT_EQ(pdhost::posts(), Strings{"wiringPi: error, cannot start PWM on GPIO 13: " + missing +
                                     ": No such file or directory (a PWM overlay in config.txt "
                                     "gives the pin to PWM)."});
  pdhost::destroy(x);
}

TEST(PwmChannels, ThePi5sControllerHasFour) {
  const struct {
    int pin, classic, rp1;
  } cases[] = {{12, 0, 0}, {13, 1, 1}, {14, -1, 2}, {15, -1, 3}, {18, 0, 2}, {19, 1, 3},
               {17, -1, -1}, {-1, -1, -1}};
  // -1 means no PWM channel: on the classic controller only 12 and 18 (channel 0) and 13 and 19
  // (channel 1) have one, while the Pi 5's controller adds 14 and 15 and moves 18 and 19 to
  // channels 2 and 3.
  for (const auto& c : cases) {
    EXPECT_EQ(chardev::pwm_channel(c.pin, false), c.classic) << c.pin;
    EXPECT_EQ(chardev::pwm_channel(c.pin, true), c.rp1) << c.pin;
  }
}

}  // namespace

// The board's lines on libgpiod 1.6 (Debian 12 and Raspberry Pi OS bookworm), which speaks
// the kernel's GPIO character device.
#include "line_driver.h"
#include "wiringPi.h"

#include <gpiod.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velkor::chardev_board {
namespace {

constexpr const char* kConsumer = "velkor";
// Names a chip for gpiod_chip_open_lookup and skips the search of /dev.
constexpr const char* kChipVariable = "VELKOR_GPIO_CHIP";

// The controllers that drive the 40-pin header: Pi 1 to 3, Pi 4, Pi 5.
constexpr const char* kHeaderControllers[] = {"pinctrl-bcm2835", "pinctrl-bcm2711",
                                              "pinctrl-rp1"};
// At most 32 gpiochip names are listed; any further entries are ignored.
constexpr int kMostChips = 32;

bool is_header_controller(gpiod_chip* chip) {
  for (const char* label : kHeaderControllers) {
    if (strcmp(gpiod_chip_label(chip), label) == 0) return true;
  }
  return false;
}

int by_name(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

class GpiodDriver final : public LineDriver {
 public:
  // With the variable set, only that chip is tried, whatever its label. Otherwise the chips are
  // tried in sorted name order, and the first header controller is used.
  Chip open_chip() override {
    Chip found{};
    if (const char* named = getenv(kChipVariable); named && *named) {
      chip_ = gpiod_chip_open_lookup(named);
      if (!chip_) return failed(named, errno);
      return opened();
    }
    char names[kMostChips][64];
    int count = list_chips(names);
    if (count == 0) {
      found.status = Chip::kAbsent;
      snprintf(found.text, sizeof found.text, "no /dev/gpiochip*");
      return found;
    }
    int error = 0;
    const char* refused = nullptr;
    for (int i = 0; i < count; i++) {
      char path[80];
      snprintf(path, sizeof path, "/dev/%s", names[i]);
      gpiod_chip* chip = gpiod_chip_open(path);
      if (!chip) {
        // Only the first chip that would not open is remembered, and its error is returned only
        // when no header controller is found.
        if (!refused) refused = names[i], error = errno;
        continue;
      }
      if (is_header_controller(chip)) {
        chip_ = chip;
        return opened();
      }
      // Chips of other controllers are closed at once.
      gpiod_chip_close(chip);
    }
    if (refused) return failed(refused, error);
    found.status = Chip::kAbsent;
    snprintf(found.text, sizeof found.text,
             "no Raspberry Pi GPIO controller among /dev/gpiochip*; %s names another", kChipVariable);
    return found;
  }

  bool request_input(int line, int pud) override {
    // Any other pud, such as the -1 of a line with no pull set, gets no bias flag.
    int flags = pud == PUD_UP     ? GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP
                : pud == PUD_DOWN ? GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN
                : pud == PUD_OFF  ? GPIOD_LINE_REQUEST_FLAG_BIAS_DISABLE
                                  : 0;
    return request(line, GPIOD_LINE_REQUEST_DIRECTION_INPUT, flags, 0);
  }
  bool request_output(int line, int level) override {
    return request(line, GPIOD_LINE_REQUEST_DIRECTION_OUTPUT, 0, level);
  }
  bool request_as_is(int line) override {
    return request(line, GPIOD_LINE_REQUEST_DIRECTION_AS_IS, 0, 0);
  }
  void release(int line) override {
    if (gpiod_line* l = find(line); l && gpiod_line_is_requested(l)) gpiod_line_release(l);
  }
  int get(int line) override {
    gpiod_line* l = find(line);
    // gpiod_line_get_value gives -1 on failure, which callers treat as an error.
    return l ? gpiod_line_get_value(l) : -1;
  }
  bool set(int line, int level) override {
    gpiod_line* l = find(line);
    return l && gpiod_line_set_value(l, level) == 0;
  }
  void close_chip() override {
    if (chip_) gpiod_chip_close(chip_);  // releases every line requested from it
    chip_ = nullptr;
  }

 private:
  // The names of /dev/gpiochip*, sorted.
  static int list_chips(char (*names)[64]) {
    // A /dev that cannot be opened counts as no chips.
    DIR* dev = opendir("/dev");
    if (!dev) return 0;
    int count = 0;
    while (dirent* entry = readdir(dev)) {
      // Names of 64 characters or more are skipped, so each stored name fits its row with its
      // zero.
      if (strncmp(entry->d_name, "gpiochip", 8) == 0 && count < kMostChips &&
          strlen(entry->d_name) < 64) {
        snprintf(names[count++], 64, "%s", entry->d_name);
      }
    }
    closedir(dev);
    // strcmp order puts gpiochip0 before gpiochip1, but also puts gpiochip10 before gpiochip2.
    qsort(names, static_cast<size_t>(count), sizeof *names, by_name);
    return count;
  }

  Chip opened() const {
    Chip found{};
    found.status = Chip::kOpen;
    // rp1 selects the Pi 5's PWM channel map in pwm_channel.
    found.rp1 = strcmp(gpiod_chip_label(chip_), "pinctrl-rp1") == 0;
    snprintf(found.text, sizeof found.text, "/dev/%s (%s)", gpiod_chip_name(chip_),
             gpiod_chip_label(chip_));
    return found;
  }

  static Chip failed(const char* name, int error) {
    Chip found{};
    found.status = Chip::kFailed;
    snprintf(found.text, sizeof found.text, "%s: %s%s", name, strerror(error),
             error == EACCES ? " (is the user in the group gpio?)" : "");
    return found;
  }

  gpiod_line* find(int line) {
    // errno reads EINVAL when no chip is open or the offset is negative; gpiod_chip_get_line sets
    // its own errno when it fails.
    errno = EINVAL;
    return chip_ && line >= 0 ? gpiod_chip_get_line(chip_, static_cast<unsigned>(line)) : nullptr;
  }

  bool request(int line, int type, int flags, int level) {
    gpiod_line* l = find(line);
    if (!l) return false;
    // A line that is already requested is released first, so a new mode or pull replaces the old
    // request.
    if (gpiod_line_is_requested(l)) gpiod_line_release(l);
    gpiod_line_request_config config = {kConsumer, type, flags};
    return gpiod_line_request(l, &config, level) == 0;
  }

  gpiod_chip* chip_ = nullptr;
};

// The single driver that system_driver hands out, kept for the program's lifetime.
GpiodDriver driver;

}  // namespace

LineDriver* system_driver() { return &driver; }

}  // namespace velkor::chardev_board

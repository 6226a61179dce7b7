/*
 * Maps the wiringPi pin, PWM and SPI calls onto a LineDriver, sysfs PWM files and spidev. One
 * Board record holds all the state: the chip opened at set-up, a Line per pin with its claim,
 * pull, last level and report flag, the PWM chip folder, and the SPI descriptors and clock speeds.
 * Until a chip is open, pin calls have no effect and reads return LOW. A pin failure is reported
 * once per line, and a later success on that line rearms the report.
 */
#include "chardev_board.h"

#include "pin_numbering.h"
#include "wiringPi.h"
#include "wiringPiSPI.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velkor::chardev_board {
namespace {

constexpr int kLines = 64;  // above every header controller's line count
constexpr int kSpiChannels = 2;

// kAsIs is requested without changing the line's direction; kPwm is held through sysfs, with no
// line request.
enum class Claim { kNone, kInput, kOutput, kAsIs, kPwm };

struct Line {
  Claim claim;
  int pull;       // PUD_* + 1, or 0 to leave the resistor as it is
  int level;      // the level last written; driven while the line is an output
  bool reported;  // a failure was told; quiet until the line works again
};

struct Board {
  Chip chip;
  Line lines[kLines];
  char pwm_chip[PATH_MAX];
  int spi_fds[kSpiChannels];
  uint32_t spi_speeds[kSpiChannels];
};

// SPI descriptors start at -1, which means closed; reset restores this same record.
Board board = {{}, {}, {}, {-1, -1}, {}};
void (*reporter)(const char* text);

bool ready() { return board.chip.status == Chip::kOpen; }

Line* line_of(int pin) {
  return ready() && pin >= 0 && pin < kLines ? &board.lines[pin] : nullptr;
}

// Tells the user about a failure of `line`, once until the line works again.
void report(Line* line, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The flag is set even when there is no reporter, so an early failure stays untold until the line
// succeeds and then fails again.
void report(Line* line, const char* format, ...) {
  if (line->reported) return;
  line->reported = true;
  char text[PATH_MAX + 256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (reporter) reporter(text);
}

const char* claim_name(Claim claim) {
  return claim == Claim::kInput ? "an input" : claim == Claim::kOutput ? "an output" : "it is";
}

// Requests the line from the kernel as `claim`; the line keeps its old request if refused.
bool claim_line(int pin, Line* line, Claim claim) {
  LineDriver* driver = system_driver();
  // A pull of 0 passes -1, which the driver turns into no bias flag; an output starts at the level
  // last written.
  bool ok = claim == Claim::kInput    ? driver->request_input(pin, line->pull - 1)
            : claim == Claim::kOutput ? driver->request_output(pin, line->level)
                                      : driver->request_as_is(pin);
  if (!ok) {
    report(line, "wiringPi: error, cannot claim GPIO %d as %s: %s.", pin, claim_name(claim),
           strerror(errno));
    return false;
  }
  line->claim = claim;
  line->reported = false;
  return true;
}

// ---- PWM through sysfs ----------------------------------------------------------------

// The path of a file of a PWM channel ("" names the channel's folder, "export" is the
// chip's own file); false when it does not fit.
bool pwm_path(char* path, size_t size, int channel, const char* name) {
  // With channel 1 and "period" this gives "<chip>/pwm1/period"; a name of "" gives
  // "<chip>/pwm1/".
  int n = strcmp(name, "export") == 0
              ? snprintf(path, size, "%s/export", board.pwm_chip)
              : snprintf(path, size, "%s/pwm%d/%s", board.pwm_chip, channel, name);
  // snprintf returns the length the text would have had, so an n of size or more means the path
  // was cut.
  if (n > 0 && static_cast<size_t>(n) < size) return true;
  errno = ENAMETOOLONG;
  return false;
}

// Writes a value into a file of the pin's PWM channel; `path` tells which.
bool write_pwm_file(int channel, const char* name, long value, char* path, size_t size) {
  if (!pwm_path(path, size, channel, name)) return false;
  // Truncating changes nothing in sysfs; in a folder standing in for it, it keeps the file
  // holding the value alone.
  int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  char text[32];
  int length = snprintf(text, sizeof text, "%ld\n", value);
  bool ok = write(fd, text, static_cast<size_t>(length)) == length;
  // close may change errno, so the write's error is kept for the caller's message.
  int error = errno;
  close(fd);
  errno = error;
  return ok;
}

bool channel_exported(int channel) {
  char path[PATH_MAX];
  struct stat info;
  return pwm_path(path, sizeof path, channel, "") && stat(path, &info) == 0 &&
         S_ISDIR(info.st_mode);
}

void start_pwm(int pin, Line* line) {
  // The chip's rp1 flag picks between the two controllers' channel maps.
  const int channel = pwm_channel(pin, board.chip.rp1);
  if (channel < 0) {
    report(line, "wiringPi: error, GPIO %d has no PWM channel (GPIO 12, 13, 18 and 19 have one).",
           pin);
    return;
  }
  // An input, output or as-is line is released so that sysfs can take the pin; the claim stays
  // kNone unless all four writes succeed.
  if (line->claim != Claim::kNone && line->claim != Claim::kPwm) system_driver()->release(pin);
  line->claim = Claim::kNone;
  char path[PATH_MAX];
  // The duty goes to 0 before the period, which must never be shorter than the duty.
  bool ok = (channel_exported(channel) ||
             write_pwm_file(channel, "export", channel, path, sizeof path)) &&
            write_pwm_file(channel, "duty_cycle", 0, path, sizeof path) &&
            write_pwm_file(channel, "period", kPwmPeriodNs, path, sizeof path) &&
            write_pwm_file(channel, "enable", 1, path, sizeof path);
  if (!ok) {
    report(line, "wiringPi: error, cannot start PWM on GPIO %d: %s: %s (a PWM overlay in "
           "config.txt gives the pin to PWM).", pin, path, strerror(errno));
    return;
  }
  line->claim = Claim::kPwm;
  line->reported = false;
}

void stop_pwm(int pin, Line* line) {
  if (line->claim != Claim::kPwm) return;
  char path[PATH_MAX];
  write_pwm_file(pwm_channel(pin, board.chip.rp1), "enable", 0, path, sizeof path);
  line->claim = Claim::kNone;
}

}  // namespace

void set_reporter(void (*report)(const char* text)) { reporter = report; }

const Chip& chip() { return board.chip; }

// stop_pwm sets a PWM pin's claim to kNone, so only claims made by line requests reach release,
// and every line goes before the chip is closed.
void reset() {
  if (ready()) {
    for (int pin = 0; pin < kLines; pin++) {
      Line& line = board.lines[pin];
      if (line.claim == Claim::kPwm) stop_pwm(pin, &line);
      if (line.claim != Claim::kNone) system_driver()->release(pin);
    }
    system_driver()->close_chip();
  }
  // SPI descriptors are closed whether or not a chip was open.
  for (int fd : board.spi_fds) {
    if (fd >= 0) close(fd);
  }
  board = Board{{}, {}, {}, {-1, -1}, {}};
}

// GPIO 18 and 19 are channels 0 and 1 on the older controllers but 2 and 3 on RP1, which also
// gives channels to 14 and 15.
int pwm_channel(int pin, bool rp1) {
  switch (pin) {
    case 12: return 0;
    case 13: return 1;
    case 14: return rp1 ? 2 : -1;
    case 15: return rp1 ? 3 : -1;
    case 18: return rp1 ? 2 : 0;
    case 19: return rp1 ? 3 : 1;
    default: return -1;
  }
}

}  // namespace velkor::chardev_board

namespace chardev = velkor::chardev_board;

// The character device needs no root: both set-ups open the controller the same way.
int wiringPiSetupGpio(void) {
  // With a chip already open, set-up again does nothing; a failed or absent chip is looked for
  // again.
  if (chardev::ready()) return 0;
  chardev::board.chip = chardev::system_driver()->open_chip();
  const char* pwm_chip = getenv(chardev::kPwmChipVariable);
  // An unset, empty or overlong variable falls back to the default, so the copy is never cut.
  if (!pwm_chip || !*pwm_chip || strlen(pwm_chip) >= sizeof chardev::board.pwm_chip) {
    pwm_chip = chardev::kDefaultPwmChip;
  }
  snprintf(chardev::board.pwm_chip, sizeof chardev::board.pwm_chip, "%s", pwm_chip);
  return chardev::ready() ? 0 : -1;
}

int wiringPiSetupSys(void) { return wiringPiSetupGpio(); }

void pinMode(int pin, int mode) {
  chardev::Line* line = chardev::line_of(pin);
  if (!line) return;
  // PWM is stopped first, so that sysfs lets go of the pin before the line request.
  switch (mode) {
    case INPUT:
    case OUTPUT:
      chardev::stop_pwm(pin, line);
      chardev::claim_line(pin, line, mode == INPUT ? chardev::Claim::kInput : chardev::Claim::kOutput);
      break;
    case PWM_OUTPUT:
      chardev::start_pwm(pin, line);
      break;
    default:
      chardev::report(line, "wiringPi: error, cannot set mode %d on pin %d: the GPIO character "
                    "device has only input, output and (through sysfs) PWM.", mode, pin);
  }
}

void pullUpDnControl(int pin, int pud) {
  chardev::Line* line = chardev::line_of(pin);
  // The pull is stored for the next input request; a line that is already an input is requested
  // again so the pull takes effect at once.
  if (!line || pud < PUD_OFF || pud > PUD_UP) return;
  line->pull = pud + 1;
  if (line->claim == chardev::Claim::kInput) chardev::claim_line(pin, line, chardev::Claim::kInput);
}

int digitalRead(int pin) {
  chardev::Line* line = chardev::line_of(pin);
  // A PWM pin is not held as a line and reads LOW.
  if (!line || line->claim == chardev::Claim::kPwm) return LOW;
  // Requesting the line as it is means that a read never turns an output into an input.
  if (line->claim == chardev::Claim::kNone &&
      !chardev::claim_line(pin, line, chardev::Claim::kAsIs)) {
    return LOW;
  }
  int level = chardev::system_driver()->get(pin);
  // A negative value from the driver is a failure; 0 and 1 become LOW and HIGH.
  if (level < 0) {
    chardev::report(line, "wiringPi: error, cannot read GPIO %d: %s.", pin, strerror(errno));
    return LOW;
  }
  line->reported = false;
  return level ? HIGH : LOW;
}

void digitalWrite(int pin, int value) {
  chardev::Line* line = chardev::line_of(pin);
  if (!line) return;
  line->level = value != LOW ? HIGH : LOW;
  if (line->claim != chardev::Claim::kOutput) return;  // kept for when it becomes an output
  if (!chardev::system_driver()->set(pin, line->level)) {
    chardev::report(line, "wiringPi: error, cannot write GPIO %d: %s.", pin, strerror(errno));
  } else {
    line->reported = false;
  }
}

void pwmWrite(int pin, int value) {
  chardev::Line* line = chardev::line_of(pin);
  if (!line || line->claim != chardev::Claim::kPwm) return;
  // The value is clamped to 0 to 1024 and scales the 1 ms period: 512 gives 1000000 * 512 / 1024 =
  // 500000 ns.
  const long duty = static_cast<long>(chardev::kPwmPeriodNs) *
                    std::clamp(value, 0, chardev::kPwmRange) / chardev::kPwmRange;
  char path[PATH_MAX];
  if (!chardev::write_pwm_file(chardev::pwm_channel(pin, chardev::board.chip.rp1), "duty_cycle", duty,
                             path, sizeof path)) {
    chardev::report(line, "wiringPi: error, cannot write %s: %s.", path, strerror(errno));
  } else {
    line->reported = false;
  }
}

int wpiPinToGpio(int wpiPin) { return velkor::pins::wiring_pi_to_gpio(wpiPin); }
int physPinToGpio(int physPin) { return velkor::pins::header_to_gpio(physPin); }

// Revision 1 was only the first Model B, which no Raspberry Pi OS of today supports.
int piBoardRev(void) { return 2; }

// ---- SPI through spidev ---------------------------------------------------------------

int wiringPiSPISetup(int channel, int speed) {
  // Only channels 0 and 1 with a positive speed are accepted; anything else fails with EINVAL.
  if (channel < 0 || channel >= chardev::kSpiChannels || speed <= 0) {
    errno = EINVAL;
    return -1;
  }
  int& fd = chardev::board.spi_fds[channel];
  // A device that is already open is reused, and its settings are written again.
  if (fd < 0) {
    char path[32];
    snprintf(path, sizeof path, "/dev/spidev0.%d", channel);
    fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
  }
  uint8_t mode = SPI_MODE_0, bits = 8;
  uint32_t hz = static_cast<uint32_t>(speed);
  // Mode 0, 8-bit words and the clock are set on every call; if one of them fails, the descriptor
  // is closed and set to -1, keeping the errno of the failed ioctl.
  if (ioctl(fd, SPI_IOC_WR_MODE, &mode) < 0 || ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0 ||
      ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &hz) < 0) {
    int error = errno;
    close(fd);
    fd = -1;
    errno = error;
    return -1;
  }
  chardev::board.spi_speeds[channel] = hz;
  return fd;
}

int wiringPiSPIDataRW(int channel, unsigned char* data, int len) {
  if (channel < 0 || channel >= chardev::kSpiChannels || chardev::board.spi_fds[channel] < 0 ||
      len < 0) {
    errno = EINVAL;
    return -1;
  }
  spi_ioc_transfer transfer;
  memset(&transfer, 0, sizeof transfer);
  // One buffer carries both directions, so the reply overwrites the request in place.
  transfer.tx_buf = reinterpret_cast<uintptr_t>(data);
  transfer.rx_buf = reinterpret_cast<uintptr_t>(data);
  transfer.len = static_cast<uint32_t>(len);
  transfer.speed_hz = chardev::board.spi_speeds[channel];
  transfer.bits_per_word = 8;
  // Success returns len, which callers compare with the byte count they sent.
  return ioctl(chardev::board.spi_fds[channel], SPI_IOC_MESSAGE(1), &transfer) < 0 ? -1 : len;
}

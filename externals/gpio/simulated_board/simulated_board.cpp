#include "simulated_board.h"

#include "mcp3008.h"
#include "pin_numbering.h"
#include "wiringPi.h"
#include "wiringPiSPI.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace velkor::simulated_board {
namespace {

struct Pin {
  int mode;
  int pull;
  int level;  // what digitalRead gives when the pin has no file
};

struct Board {
  Access access;
  Pin pins[kPinCount];
  char folder[PATH_MAX];  // "" when the board lives in memory only
  bool logging;
};

constexpr int kSpiChannels = 2;

Board board;
std::vector<std::string> call_log;
int spi_fds[kSpiChannels] = {-1, -1};  // one open descriptor per channel, handed out again

void log_call(const char* name, std::initializer_list<int> args = {}) {
  if (!board.logging) return;
  std::string entry = name;
  for (int arg : args) entry += " " + std::to_string(arg);
  call_log.push_back(entry);
}

bool on_board(int pin) { return pin >= 0 && pin < kPinCount; }

// The folder named by the environment, if any and if its paths fit.
void read_folder() {
  const char* folder = getenv(kFolderVariable);
  if (!folder || strlen(folder) >= sizeof board.folder) folder = "";
  snprintf(board.folder, sizeof board.folder, "%s", folder);
}

// The path of a file in the board's folder; false when there is no folder or no room.
bool folder_file(char* path, size_t size, const char* format, int number) {
  if (!board.folder[0]) return false;
  char name[32];
  snprintf(name, sizeof name, format, number);
  int n = snprintf(path, size, "%s/%s", board.folder, name);
  return n > 0 && static_cast<size_t>(n) < size;
}

// Opens a file without blocking (a FIFO would hold Pd until someone opens its other end)
// and keeps it only if it is a regular file.
int open_regular(const char* path, int flags) {
  int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The start of a board file's text, NUL-terminated; false when it cannot be read.
bool read_file(const char* path, char* text, size_t size) {
  int fd = open_regular(path, O_RDONLY);
  if (fd < 0) return false;
  ssize_t got = read(fd, text, size - 1);
  close(fd);
  if (got < 0) return false;
  text[got] = '\0';
  return true;
}

void publish(int pin, int value) {
  char path[PATH_MAX];
  if (!folder_file(path, sizeof path, "gpio%d", pin)) return;
  int fd = open_regular(path, O_WRONLY | O_CREAT);
  if (fd < 0) return;
  char text[16];
  int length = snprintf(text, sizeof text, "%d\n", value);
  if (ftruncate(fd, 0) == 0 && write(fd, text, static_cast<size_t>(length)) != length) {
    // A full disk leaves the pin's file short; the level in memory is still right.
  }
  close(fd);
}

// The level that a pin's file sets from outside, if it holds a number.
bool level_from_file(int pin, int* level) {
  char path[PATH_MAX], text[32];
  if (!folder_file(path, sizeof path, "gpio%d", pin) || !read_file(path, text, sizeof text)) {
    return false;
  }
  int value = 0;
  if (sscanf(text, "%d", &value) != 1) return false;
  *level = value != 0 ? HIGH : LOW;
  return true;
}

// The counts of the converter on an SPI channel, from its file; false when it has none.
bool converter_counts(int channel, int counts[mcp3008::kChannels]) {
  char path[PATH_MAX], text[256];
  if (!folder_file(path, sizeof path, "spidev0.%d", channel) ||
      !read_file(path, text, sizeof text)) {
    return false;
  }
  const char* at = text;
  for (int i = 0; i < mcp3008::kChannels; i++) {
    char* end = nullptr;
    long value = strtol(at, &end, 10);
    counts[i] = end == at ? 0 : static_cast<int>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
    at = end;
  }
  return true;
}

int set_up(Access access) {
  board.access = access;
  read_folder();
  return 0;
}

}  // namespace

void reset() {
  bool logging = board.logging;
  board = Board{};
  board.logging = logging;
  call_log.clear();
  for (int& fd : spi_fds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

Access access() { return board.access; }
int mode(int pin) { return on_board(pin) ? board.pins[pin].mode : 0; }
int pull(int pin) { return on_board(pin) ? board.pins[pin].pull : 0; }

void record_calls(bool on) { board.logging = on; }
const std::vector<std::string>& calls() { return call_log; }

}  // namespace velkor::simulated_board

namespace sim = velkor::simulated_board;

int wiringPiSetupGpio(void) {
  sim::log_call("wiringPiSetupGpio");
  return sim::set_up(sim::Access::kGpio);
}

int wiringPiSetupSys(void) {
  sim::log_call("wiringPiSetupSys");
  return sim::set_up(sim::Access::kSys);
}

void pinMode(int pin, int mode) {
  sim::log_call("pinMode", {pin, mode});
  if (sim::on_board(pin) && sim::board.access == sim::Access::kGpio) {
    sim::board.pins[pin].mode = mode;
  }
}

// A pull resistor sets the level of an input that nothing drives.
void pullUpDnControl(int pin, int pud) {
  sim::log_call("pullUpDnControl", {pin, pud});
  if (!sim::on_board(pin) || sim::board.access != sim::Access::kGpio) return;
  sim::Pin& p = sim::board.pins[pin];
  p.pull = pud;
  if (p.mode == INPUT && pud != PUD_OFF) p.level = pud == PUD_UP ? HIGH : LOW;
}

int digitalRead(int pin) {
  sim::log_call("digitalRead", {pin});
  if (!sim::on_board(pin)) return LOW;
  int level = sim::board.pins[pin].level;
  sim::level_from_file(pin, &level);
  return level;
}

void digitalWrite(int pin, int value) {
  sim::log_call("digitalWrite", {pin, value});
  if (!sim::on_board(pin)) return;
  sim::board.pins[pin].level = value != LOW ? HIGH : LOW;
  sim::publish(pin, sim::board.pins[pin].level);
}

void pwmWrite(int pin, int value) {
  sim::log_call("pwmWrite", {pin, value});
  if (!sim::on_board(pin) || sim::board.access != sim::Access::kGpio) return;
  sim::publish(pin, value);
}

int wpiPinToGpio(int wpiPin) {
  sim::log_call("wpiPinToGpio", {wpiPin});
  return velkor::pins::wiring_pi_to_gpio(wpiPin);
}

int physPinToGpio(int physPin) {
  sim::log_call("physPinToGpio", {physPin});
  return velkor::pins::header_to_gpio(physPin);
}

int piBoardRev(void) {
  sim::log_call("piBoardRev");
  return 2;  // every 40-pin board
}

int wiringPiSPISetup(int channel, int speed) {
  sim::log_call("wiringPiSPISetup", {channel, speed});
  if (channel < 0 || channel >= sim::kSpiChannels) {
    errno = EINVAL;
    return -1;
  }
  // The converter's file is looked for in the folder named now, also by a reader that
  // never set the pins up.
  sim::read_folder();
  int& fd = sim::spi_fds[channel];
  if (fd < 0) fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  return fd;
}

int wiringPiSPIDataRW(int channel, unsigned char* data, int len) {
  sim::log_call("wiringPiSPIDataRW", {channel, len});
  if (channel < 0 || channel >= sim::kSpiChannels || sim::spi_fds[channel] < 0 || len < 0) {
    errno = EINVAL;
    return -1;
  }
  int counts[velkor::mcp3008::kChannels];
  if (!sim::converter_counts(channel, counts)) {
    errno = ENODEV;
    return -1;
  }
  // The chip answers each three-byte frame of the transfer; a shorter tail reads zeros.
  for (int at = 0; at < len; at += velkor::mcp3008::kTransferBytes) {
    uint8_t request[velkor::mcp3008::kTransferBytes] = {}, reply[velkor::mcp3008::kTransferBytes];
    const int frame = std::min(len - at, velkor::mcp3008::kTransferBytes);
    memcpy(request, data + at, static_cast<size_t>(frame));
    velkor::mcp3008::answer(request, counts, reply);
    memcpy(data + at, reply, static_cast<size_t>(frame));
  }
  return len;
}

#include "simulated_board.h"

#include "wiringPi.h"
#include "wiringPiSPI.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace velkor::simulated_board {
namespace {

struct Pin {
  int mode;
  int level;  // what digitalRead gives when the pin has no file
};

struct Board {
  Access access;
  Pin pins[kPinCount];
  char folder[PATH_MAX];  // "" when the board lives in memory only
  bool logging;
};

Board board;
std::vector<std::string> call_log;
int spi_fds[2] = {-1, -1};  // one open descriptor per channel, handed out again on each set-up

// wiringPi's own numbering on boards from revision 2 on, the 40-pin ones included.
constexpr int kWiringPiToGpio[] = {17, 18, 27, 22, 23, 24, 25, 4,  2,  3,  8,
                                   7,  10, 9,  11, 14, 15, 28, 29, 30, 31, 5,
                                   6,  13, 19, 26, 12, 16, 20, 21, 0,  1};

// The 40-pin header, pin 1 to 40; -1 for power and ground.
constexpr int kHeaderToGpio[] = {-1,  // there is no pin 0
                                 -1, -1, 2,  -1, 3,  -1, 4,  14, -1, 15,
                                 17, 18, 27, -1, 22, 23, -1, 24, 10, -1,
                                 9,  25, 11, 8,  -1, 7,  0,  1,  5,  -1,
                                 6,  12, 13, -1, 19, 16, 26, 20, -1, 21};

void log_call(const char* name, std::initializer_list<int> args = {}) {
  if (!board.logging) return;
  std::string entry = name;
  for (int arg : args) entry += " " + std::to_string(arg);
  call_log.push_back(entry);
}

bool on_board(int pin) { return pin >= 0 && pin < kPinCount; }

// The path of a file in the board's folder; false when there is no folder or no room.
bool folder_file(char* path, size_t size, const char* format, int number) {
  if (!board.folder[0]) return false;
  char name[32];
  snprintf(name, sizeof name, format, number);
  int n = snprintf(path, size, "%s/%s", board.folder, name);
  return n > 0 && static_cast<size_t>(n) < size;
}

void publish(int pin, int value) {
  char path[PATH_MAX];
  if (!folder_file(path, sizeof path, "gpio%d", pin)) return;
  if (FILE* f = fopen(path, "w")) {
    fprintf(f, "%d\n", value);
    fclose(f);
  }
}

// The level that a pin's file sets from outside, if it holds a number.
bool level_from_file(int pin, int* level) {
  char path[PATH_MAX];
  if (!folder_file(path, sizeof path, "gpio%d", pin)) return false;
  FILE* f = fopen(path, "r");
  if (!f) return false;
  int value = 0;
  bool ok = fscanf(f, "%d", &value) == 1;
  fclose(f);
  if (ok) *level = value != 0 ? HIGH : LOW;
  return ok;
}

int set_up(Access access) {
  board.access = access;
  const char* folder = getenv(kFolderVariable);
  if (!folder || strlen(folder) >= sizeof board.folder) folder = "";
  snprintf(board.folder, sizeof board.folder, "%s", folder);
  return 0;
}

int look_up(const int* table, int count, int index) {
  return index >= 0 && index < count ? table[index] : -1;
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
  return sim::look_up(sim::kWiringPiToGpio, std::size(sim::kWiringPiToGpio), wpiPin);
}

int physPinToGpio(int physPin) {
  sim::log_call("physPinToGpio", {physPin});
  return sim::look_up(sim::kHeaderToGpio, std::size(sim::kHeaderToGpio), physPin);
}

int piBoardRev(void) {
  sim::log_call("piBoardRev");
  return 2;  // every 40-pin board
}

int wiringPiSPISetup(int channel, int speed) {
  sim::log_call("wiringPiSPISetup", {channel, speed});
  if (channel != 0 && channel != 1) {
    errno = EINVAL;
    return -1;
  }
  int& fd = sim::spi_fds[channel];
  if (fd < 0) {
    char path[PATH_MAX];
    if (!sim::folder_file(path, sizeof path, "spidev0.%d", channel)) {
      snprintf(path, sizeof path, "/dev/null");
    }
    fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  return fd;
}

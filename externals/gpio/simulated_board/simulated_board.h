// A simulated 40-pin board behind the GPIO library's functions, for machines without the
// library and for tests.
//
// Pin modes, pull resistors and levels are kept in memory for Broadcom GPIO 0 to 53. When
// the environment variable VELKOR_SIM_GPIO_DIR names a folder at set-up time, the board
// also keeps one file per pin there, named gpio<N> and holding its value as text ("0" or
// "1"; a PWM duty after pwmWrite), like sysfs: a person or a test writes a file to set an
// input level from outside Pd (digitalRead reads the file when it exists) and reads one to
// see an output. Only regular files are read or written: a FIFO or a device named like a
// pin file counts as missing, so that nothing blocks Pd.
//
// SPI channels 0 and 1 can be set up (any other channel fails with EINVAL). A converter
// wired as the MCP3008 answers on a channel while the folder holds spidev0.<channel>:
// up to eight counts, one per converter input, as text ("512 0 1023 ..."; missing ones
// read 0). Without that file nothing answers: a transfer fails with ENODEV.
//
// As on the hardware, Sys mode (wiringPiSetupSys) leaves pin modes to the `gpio` utility:
// pinMode, pullUpDnControl and pwmWrite then have no effect.
#pragma once

#include <string>
#include <vector>

namespace velkor::simulated_board {

constexpr const char* kFolderVariable = "VELKOR_SIM_GPIO_DIR";
constexpr int kPinCount = 54;

enum class Access { kNone, kGpio, kSys };

// Forgets set-up, modes and levels (every pin an input at 0; files stay) and the call log,
// and closes the SPI channels.
void reset();

// Which set-up function ran last.
Access access();

// The mode and the pull resistor (PUD_OFF, PUD_DOWN, PUD_UP) a pin was last given (0 for a
// pin the board does not have).
int mode(int pin);
int pull(int pin);

// When on, every library call is logged as its name and integer arguments ("pinMode 17 1").
// Off by default, so that a long session on the simulated board does not grow a log.
void record_calls(bool on);
const std::vector<std::string>& calls();

}  // namespace velkor::simulated_board

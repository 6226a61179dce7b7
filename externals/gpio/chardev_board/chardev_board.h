// The GPIO library's functions (wiringPi.h, wiringPiSPI.h) on the Linux kernel's own
// interfaces, for a Raspberry Pi without the wiringPi library:
//
//   pins       the GPIO character device (/dev/gpiochipN), through a LineDriver: the
//              controller of the 40-pin header, whose line offsets are the Broadcom numbers
//   PWM        sysfs (/sys/class/pwm/pwmchipN), on the pins that have a PWM channel
//   SPI        spidev (/dev/spidev0.<channel>)
//
// A line is requested from the kernel when a mode is set: as an input with its pull
// resistor, or as an output driven at the level last written. A pin read before it has a
// mode is requested as it is, without changing its direction; a level written to a pin
// that is not an output is kept and driven when the pin becomes one, so that no pin is
// ever driven that the patch did not make an output. A clock mode has no equivalent and
// is refused. What goes wrong is told once per pin through the reporter.
#pragma once

#include "line_driver.h"

namespace velkor::chardev_board {

// Receives the texts that the board has for the user (the wiringPi object posts them).
void set_reporter(void (*report)(const char* text));

// The outcome of the last set-up: which controller drives the pins, or why none does.
const Chip& chip();

// The PWM chip in sysfs: VELKOR_PWM_CHIP, read at set-up, or else this one.
constexpr const char* kPwmChipVariable = "VELKOR_PWM_CHIP";
constexpr const char* kDefaultPwmChip = "/sys/class/pwm/pwmchip0";

// Forgets set-up and pins, releasing every line and closing the SPI channels.
void reset();

// The PWM channel of a pin on a controller (-1 when the pin has none): GPIO 12 and 18 are
// channel 0, 13 and 19 channel 1 on the Pi 1 to 4; the Pi 5's controller has four.
int pwm_channel(int pin, bool rp1);

constexpr int kPwmRange = 1024;        // pwmWrite's full duty
constexpr int kPwmPeriodNs = 1000000;  // 1 kHz: no flicker on an LED

}  // namespace velkor::chardev_board

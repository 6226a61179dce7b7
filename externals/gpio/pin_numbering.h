// The Raspberry Pi's pin numberings, the same on every 40-pin board: wiringPi's own
// numbers and the header's physical pins, each turned into Broadcom GPIO numbers.
#pragma once

namespace velkor::pins {

// The Broadcom number of a wiringPi pin number, or -1 for a number without a pin.
int wiring_pi_to_gpio(int wpi_pin);

// The Broadcom number of a pin of the 40-pin header (1 to 40), or -1 for a power or
// ground pin and any other number.
int header_to_gpio(int header_pin);

}  // namespace velkor::pins

#include "pin_numbering.h"

#include <iterator>

namespace velkor::pins {
namespace {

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

template <typename Table>
int look_up(const Table& table, int index) {
  return index >= 0 && index < static_cast<int>(std::size(table)) ? table[index] : -1;
}

}  // namespace

int wiring_pi_to_gpio(int wpi_pin) { return look_up(kWiringPiToGpio, wpi_pin); }
int header_to_gpio(int header_pin) { return look_up(kHeaderToGpio, header_pin); }

}  // namespace velkor::pins

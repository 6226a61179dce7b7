// Whatever a musician (or a noisy jack, or a confused patch) does, the published state
// stays well formed and a bang only repeats it.
#include "button_panel.h"
#include "velkor_buttons.h"

#include <random>

namespace buttons_test {
namespace {

bool in_range(int outlet, float value) {
  switch (outlet) {
    case loop_mode_L: case loop_mode_R: case cycle_L: case cycle_R: case rec_combo:
      return value == 0 || value == 1 || value == 2;
    case led_L: case led_R:
      return value >= 0 && value <= 6 && value == static_cast<int>(value);
    default:
      return value == 0 || value == 1;
  }
}

TEST_F(ButtonPanel, RandomEventsKeepEveryOutletInRangeAndBangsRepeatable) {
  std::mt19937 random(20240611);
  // Mostly presses and releases, with the odd fractional, negative or saved-state value.
  const float odd_values[] = {0.5f, -1, 2.9f, 136, 80, 255, -0.5f};
  auto value_for = [&](const std::string& selector) -> float {
    if (selector.rfind("save_state", 0) == 0 && random() % 2) return random() % 256;
    if (random() % 8 == 0) return odd_values[random() % std::size(odd_values)];
    return random() % 2;
  };
  for (int sequence = 0; sequence < 100; sequence++) {
    renew();
    for (int event = 0; event < 100; event++) {
      const std::string selector =
          velkor::button_events[random() % velkor::button_events.size()].selector;
      pdhost::send(panel, selector, {value_for(selector)});
      const Published first = bang();
      const Published second = bang();
      ASSERT_EQ(first, second) << "sequence " << sequence << ", event " << event;
      for (int o = 0; o < kOutlets; o++) {
        ASSERT_TRUE(in_range(o, first[o]))
            << "outlet " << o << " = " << first[o] << " after " << selector
            << " (sequence " << sequence << ", event " << event << ")";
      }
    }
  }
}

}  // namespace
}  // namespace buttons_test

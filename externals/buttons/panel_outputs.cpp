// What a bang publishes: the LED codes derived from each channel's state, then every
// value of the panel on its outlet.
#include "button_logic.h"

namespace velkor::buttons {
namespace {

// LED codes: 2 recording; loop mode 2: 0; mode 0: 1, or 3 with opt2; mode 1: 5 while
// playing, otherwise 4, or 6 with opt2. An unknown mode keeps the current code.
int led_code(const Channel& channel, int current) {
  if (channel.recording) return 2;
  switch (channel.loop_mode) {
    case kLoopModeToggle: return channel.opt2 ? 3 : 1;
    case kLoopModeStopPlay: return channel.play ? 5 : (channel.opt2 ? 6 : 4);
    case kLoopModeOneShot: return 0;
    default: return current;
  }
}

}  // namespace

// Everything else starts at 0.
void start(Panel& panel) {
  panel.L.play = panel.R.play = 1;
  panel.L.led = panel.R.led = 1;
  panel.rec_combo = 2;
}

// While linked both LEDs show L's state.
void derive_leds(Panel& panel) {
  panel.L.led = led_code(panel.L, panel.L.led);
  panel.R.led = led_code(panel.link ? panel.L : panel.R, panel.R.led);
}

// While linked, R's opt1, opt2 and loop mode outlets show L's.
OutletValues outlet_values(const Panel& panel) {
  const Channel& left = panel.L;
  const Channel& right = panel.R;
  const Channel& right_settings = panel.link ? left : right;
  OutletValues values{};
  values[outlet::retrig_fire_L] = left.retrig_fire;
  values[outlet::retrig_fire_R] = right.retrig_fire;
  values[outlet::recording_L] = left.recording;
  values[outlet::recording_R] = right.recording;
  values[outlet::erase_out_L] = left.erase_out;
  values[outlet::erase_out_R] = right.erase_out;
  values[outlet::rec_alt_L] = left.rec_alt;
  values[outlet::rec_alt_R] = right.rec_alt;
  values[outlet::erase_alt_L] = left.erase_alt;
  values[outlet::erase_alt_R] = right.erase_alt;
  values[outlet::opt1_L] = left.opt1;
  values[outlet::opt1_R] = right_settings.opt1;
  values[outlet::opt2_L] = left.opt2;
  values[outlet::opt2_R] = right_settings.opt2;
  values[outlet::loop_mode_L] = left.loop_mode;
  values[outlet::loop_mode_R] = right_settings.loop_mode;
  values[outlet::cycle_L] = left.cycle;
  values[outlet::cycle_R] = right.cycle;
  values[outlet::retrig_held_L] = left.retrig_held;
  values[outlet::retrig_held_R] = right.retrig_held;
  values[outlet::link] = panel.link;
  values[outlet::linked_retrig_R] = panel.linked_retrig_R;
  values[outlet::play_L] = left.play;
  values[outlet::play_R] = right.play;
  values[outlet::opt5_L] = left.opt5;
  values[outlet::opt5_R] = right.opt5;
  values[outlet::led_L] = left.led;
  values[outlet::led_R] = right.led;
  values[outlet::recstate_refused_L] = left.recstate_refused;
  values[outlet::recstate_refused_R] = right.recstate_refused;
  values[outlet::rec_combo] = panel.rec_combo;
  values[outlet::erase_armed_L] = left.erase_armed;
  values[outlet::erase_armed_R] = right.erase_armed;
  values[outlet::rec_erase_L] = left.rec_erase;
  values[outlet::rec_erase_R] = right.rec_erase;
  values[outlet::retrig_used_L] = left.retrig_used;
  values[outlet::retrig_used_R] = right.retrig_used;
  values[outlet::erase_alt_armed_L] = left.erase_alt_armed;
  values[outlet::erase_alt_armed_R] = right.erase_alt_armed;
  return values;
}

}  // namespace velkor::buttons

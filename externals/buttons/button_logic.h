// The front panel of both channels as plain state: what the retrigger, record and erase
// buttons, the link switch, the jacks and the recorder's reports have done so far.
//
// Nothing here knows Pd. Each event handler takes the panel and the event's float
// (non-zero: pressed, high, on; 0: released, low, off) and only changes state; the glue
// publishes the state when banged (derive_leds, then outlet_values in emission_order).
// record_logic.cpp, erase_retrigger_link.cpp and panel_outputs.cpp hold the three parts.
//
// A field `x` of `Channel` is `x_L` in `Panel::L` and `x_R` in `Panel::R`, as the outlets name it.
#pragma once

#include <array>

namespace velkor::buttons {

// One channel's state. Flags hold 0 or 1, loop_mode and cycle 0, 1 or 2, led 0..6.
// Plain ints without initialisers: the panel lives inside a zero-filled Pd object.
struct Channel {
  int retrig_fire;       // retrigger output: an unused retrigger press was released
  int recording;         // record output
  int erase_out;         // erase output (erase jack or erase button)
  int retrig_held;       // retrigger button down: the modifier for the other buttons
  int rec_alt;           // record press taken by a pending alternate erase
  int erase_alt;         // erase released with the retrigger held
  int opt1;              // option, toggled by the other erase button with this retrigger
  int opt2;              // option: LED codes 3/6 instead of 1/4, accept recorder reports
  int loop_mode;         // 0, 1 or 2: how record presses start and stop the loop
  int retrig_last;       // last retrigger float, truncated; only non-zero matters
  int cycle;             // 0, 1, 2: stepped by a record press with the retrigger held
  int play;              // play flag
  int rec_erase;         // recording was started from the erase-armed state
  int erase_held;        // between an erase press and its release
  int erase_armed;       // an erase press is pending
  int erase_alt_armed;   // an erase press with the retrigger held is pending
  int noerase_flag;      // turns an erase release into a cancel
  int led;               // LED code, derived on each bang
  int opt5;              // option: the record jack is a gate rather than a toggle
  int recstate_refused;  // the last recorder report was not acted on
  int retrig_used;       // this retrigger press served as a modifier: its release is silent
};

// What a record press does in each loop mode (loop_mode).
constexpr int kLoopModeToggle = 0;    // toggles recording
constexpr int kLoopModeStopPlay = 1;  // goes round record, stop and play
constexpr int kLoopModeOneShot = 2;   // records or plays one pass

struct Panel {
  Channel L;
  Channel R;
  int link;             // channels linked: R follows L
  int linked_retrig_R;  // the R retrigger's report while linked
  int rec_L_held;       // between a "rec_L" press and its release
  int rec_combo;        // both retriggers and both record buttons were pressed together
};

// Sets the start values of a panel (everything else must already be 0).
void start(Panel& panel);

// Event handlers, one per message selector.

// Record buttons, record jacks, the recorder's reports, saved settings.
void rec_L(Panel& panel, float value);
void rec_R(Panel& panel, float value);
void recjack_L(Panel& panel, float value);
void recjack_R(Panel& panel, float value);
void recstate_L(Panel& panel, float value);
void recstate_R(Panel& panel, float value);
void save_state_L(Panel& panel, float value);
void save_state_R(Panel& panel, float value);

// Erase buttons, retrigger buttons, the link switch and the plain flags.
void erase_L(Panel& panel, float value);
void erase_R(Panel& panel, float value);
void retrig_L(Panel& panel, float value);
void retrig_R(Panel& panel, float value);
void link(Panel& panel, float value);
void erase_jack_L(Panel& panel, float value);
void erase_jack_R(Panel& panel, float value);
void noerase_L(Panel& panel, float value);
void noerase_R(Panel& panel, float value);
void change_L(Panel& panel, float value);
void change_R(Panel& panel, float value);

// Publishing: the LED codes are derived first, then every value goes to its outlet.

// The outlets, numbered from the left: L's values fill outlets 0 to 9, link is 10, R's
// mirror L's from outlet 20 leftward, and the rest follow as L/R pairs.
namespace outlet {
enum Outlet : int {
  retrig_fire_L, recording_L, erase_out_L, rec_alt_L, erase_alt_L, opt1_L, opt2_L,
  loop_mode_L, cycle_L, retrig_held_L, link, retrig_held_R, cycle_R, loop_mode_R, opt2_R,
  opt1_R, erase_alt_R, rec_alt_R, erase_out_R, recording_R, retrig_fire_R, linked_retrig_R,
  play_L, play_R, opt5_L, opt5_R, led_L, led_R, recstate_refused_L, recstate_refused_R,
  rec_combo, erase_armed_L, erase_armed_R, rec_erase_L, rec_erase_R, retrig_used_L,
  retrig_used_R, erase_alt_armed_L, erase_alt_armed_R, count
};
}  // namespace outlet

constexpr int kOutletCount = outlet::count;
using OutletValues = std::array<int, kOutletCount>;  // indexed by outlet

void derive_leds(Panel& panel);
OutletValues outlet_values(const Panel& panel);

// The order in which a bang writes the outlets. Patches depend on it (the rightmost
// outlets are not written last), so it is kept exactly.
constexpr std::array<outlet::Outlet, kOutletCount> emission_order = {
    outlet::retrig_fire_L,     outlet::recording_L,       outlet::erase_out_L,
    outlet::rec_alt_L,         outlet::erase_alt_L,       outlet::opt1_L,
    outlet::opt2_L,            outlet::loop_mode_L,       outlet::cycle_L,
    outlet::retrig_held_L,     outlet::rec_erase_L,       outlet::link,
    outlet::linked_retrig_R,   outlet::retrig_fire_R,     outlet::recording_R,
    outlet::erase_out_R,       outlet::rec_alt_R,         outlet::erase_alt_R,
    outlet::opt1_R,            outlet::opt2_R,            outlet::loop_mode_R,
    outlet::cycle_R,           outlet::retrig_held_R,     outlet::rec_erase_R,
    outlet::play_L,            outlet::play_R,            outlet::opt5_L,
    outlet::opt5_R,            outlet::led_L,             outlet::led_R,
    outlet::recstate_refused_L, outlet::recstate_refused_R, outlet::rec_combo,
    outlet::erase_armed_L,     outlet::erase_armed_R,     outlet::retrig_used_L,
    outlet::retrig_used_R,     outlet::erase_alt_armed_L, outlet::erase_alt_armed_R};

}  // namespace velkor::buttons

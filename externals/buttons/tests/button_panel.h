// Drives a velkor_buttons object through the host double the way a musician would, and
// reads what a bang publishes.
//
//   perform("hold retrig_L, press rec_L, release rec_L, save_state_L 136, retrig_L");
//
// "press X" and "hold X" send X 1, "release X" sends X 0, "X v" sends X v and a bare "X"
// sends X without an argument.
#pragma once

#include "pdhost.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

extern "C" void velkor_buttons_setup();

namespace buttons_test {

// Outlet numbers, left to right.
enum Outlet {
  retrig_fire_L, recording_L, erase_out_L, rec_alt_L, erase_alt_L, opt1_L, opt2_L,
  loop_mode_L, cycle_L, retrig_held_L, link, retrig_held_R, cycle_R, loop_mode_R, opt2_R,
  opt1_R, erase_alt_R, rec_alt_R, erase_out_R, recording_R, retrig_fire_R, linked_retrig_R,
  play_L, play_R, opt5_L, opt5_R, led_L, led_R, recstate_refused_L, recstate_refused_R,
  rec_combo, erase_armed_L, erase_armed_R, rec_erase_L, rec_erase_R, retrig_used_L,
  retrig_used_R, erase_alt_armed_L, erase_alt_armed_R, kOutlets
};

using Published = std::array<float, kOutlets>;  // indexed by outlet

// A gesture, set up by a scene, and the outlets it changes (every other outlet must keep
// its value).
struct Case {
  std::string scene;
  std::string gesture;
  std::vector<std::pair<Outlet, float>> changes;
};

class ButtonPanel : public pdhost::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh object in place of the current one.
  void renew();
  void perform(const std::string& gestures, t_object* target = nullptr);
  // Bangs the object and returns what each outlet received; fails the test unless every
  // outlet received exactly one float.
  Published bang(t_object* target = nullptr);
  // Runs each case on a fresh object.
  void expect_cases(const std::vector<Case>& cases);

  t_object* panel = nullptr;
};

}  // namespace buttons_test

// Drives a velkor_buttons object through the host double the way a musician would, and
// reads what a bang publishes.
//
//   perform("hold retrig_L, press rec_L, release rec_L, save_state_L 136, retrig_L");
//
// "press X" and "hold X" send X 1, "release X" sends X 0, "X v" sends X v and a bare "X"
// sends X without an argument.
#pragma once

#include "button_logic.h"
#include "pdhost.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

extern "C" void velkor_buttons_setup(void);

namespace buttons_test {

// The object's outlets by name: recording_L, led_R, ...
using namespace velkor::buttons::outlet;
using velkor::buttons::outlet::link;  // not POSIX link()
constexpr int kOutlets = velkor::buttons::kOutletCount;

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

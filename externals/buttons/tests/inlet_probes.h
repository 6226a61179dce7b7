// One probe per extra inlet: floats sent to that inlet, between messages to the left inlet,
// must act exactly like the same floats sent as the inlet's selector. Each probe leaves a
// visible trace, so an inlet that delivered another selector would publish differently.
#pragma once

#include <string>
#include <vector>

namespace buttons_test {

struct InletProbe {
  int inlet;
  std::string selector;
  std::vector<std::string> before;  // messages to the left inlet, e.g. "retrig_L 1"
  std::vector<float> floats;        // then these floats on the probe's inlet
  std::vector<std::string> after;   // then these messages to the left inlet
};

inline const std::vector<InletProbe>& inlet_probes() {
  static const std::vector<InletProbe> probes = {
      {1, "retrig_L", {}, {1, 0}, {}},
      {2, "rec_L", {}, {1}, {}},
      {3, "erase_L", {}, {1, 0}, {}},
      {4, "link", {}, {1}, {}},
      {5, "retrig_R", {}, {1, 0}, {}},
      {6, "rec_R", {}, {1}, {}},
      {7, "erase_R", {}, {1, 0}, {}},
      {8, "recjack_L", {}, {1}, {}},
      {9, "recjack_R", {}, {1}, {}},
      {10, "recstate_L", {}, {1}, {}},
      {11, "recstate_R", {}, {1}, {}},
      {12, "save_state_L", {}, {136}, {}},
      {13, "save_state_R", {}, {136}, {}},
      {14, "noerase_L", {}, {1}, {"erase_L 1", "erase_L 0"}},
      {15, "noerase_R", {}, {1}, {"erase_R 1", "erase_R 0"}},
      {16, "change_L", {"retrig_L 1"}, {1}, {"retrig_L 0"}},
      {17, "change_R", {"retrig_R 1"}, {1}, {"retrig_R 0"}},
      {18, "erase_jack_L", {}, {1}, {}},
      {19, "erase_jack_R", {}, {1}, {}},
  };
  return probes;
}

}  // namespace buttons_test

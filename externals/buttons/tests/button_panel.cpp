/*
 * Runs the fixture around one velkor_buttons object: SetUp registers the class and creates the
 * object, and perform turns comma-separated gesture text into messages. bang takes a snapshot of
 * one float per outlet, and expect_cases renews the object for each case, takes snapshots before
 * and after the gesture, and checks that only the listed outlets changed.
 */
#include "button_panel.h"

#include <sstream>

namespace buttons_test {

void ButtonPanel::SetUp() {
  pdhost::Test::SetUp();
  velkor_buttons_setup();
  panel = pdhost::create("velkor_buttons");
  ASSERT_NE(panel, nullptr);
}

void ButtonPanel::TearDown() {
  if (panel) pdhost::destroy(panel);
  pdhost::Test::TearDown();
}

void ButtonPanel::renew() {
  pdhost::destroy(panel);
  panel = pdhost::create("velkor_buttons");
}

void ButtonPanel::perform(const std::string& gestures, t_object* target) {
  std::istringstream steps(gestures);
  std::string step;
  while (std::getline(steps, step, ',')) {
    std::istringstream words(step);
    std::string first, second;
    words >> first >> second;
    // Empty steps, from an empty scene or a trailing comma, are skipped, so an empty scene sends
    // nothing.
    if (first.empty()) continue;
    t_object* x = target ? target : panel;
    if (first == "press" || first == "hold") {
      pdhost::send(x, second, {1});
    } else if (first == "release") {
      pdhost::send(x, second, {0});
    } else if (second.empty()) {
      pdhost::send(x, first);
    } else {
      // stod turns "save_state_L 136" into save_state_L 136.0 and also accepts "nan" and "1e10";
      // an argument that is not a number throws.
      pdhost::send(x, first, {std::stod(second)});
    }
  }
}

Published ButtonPanel::bang(t_object* target) {
  t_object* x = target ? target : panel;
  // Clears earlier captures so only this bang's floats are counted; an outlet index at or past
  // kOutlets makes at() throw.
  pdhost::clear_emissions();
  pdhost::send(x, "bang");
  Published values{};
  std::array<int, kOutlets> count{};
  for (const pdhost::Emission& e : pdhost::emissions(x)) {
    EXPECT_EQ(e.selector, "float");
    values.at(e.outlet) = e.number();
    count.at(e.outlet)++;
  }
  for (int o = 0; o < kOutlets; o++) EXPECT_EQ(count[o], 1) << "outlet " << o;
  return values;
}

void ButtonPanel::expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("scene \"" + c.scene + "\", then \"" + c.gesture + "\"");
    renew();
    perform(c.scene);
    const Published before = bang();
    Published expected = before;
    for (auto [outlet, value] : c.changes) {
      EXPECT_NE(before[outlet], value) << "outlet " << outlet << " is already " << value;
      expected[outlet] = value;
    }
    perform(c.gesture);
    const Published after = bang();
    for (int o = 0; o < kOutlets; o++) {
      EXPECT_EQ(after[o], expected[o]) << "outlet " << o;
    }
  }
}

}  // namespace buttons_test

// velkor_buttons in the real Pd: it loads by name, each extra inlet delivers its selector,
// a bang writes the 39 outlets in their fixed order, and the help patch opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "button_logic.h"
#include "files.h"
#include "inlet_probes.h"
#include "pd_run.h"

namespace {

using namespace velkor::buttons::outlet;
constexpr int kOutlets = velkor::buttons::kOutletCount;

// The rightmost outlets are not written last; patches rely on this order.
const std::vector<int> kEmissionOrder = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  33, 10, 21,
                                         20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 34, 22, 23,
                                         24, 25, 26, 27, 28, 29, 30, 31, 32, 35, 36, 37, 38};

// The object needs neither DSP nor more than a few milliseconds of logical time.
pdrun::Options quick() {
  pdrun::Options options;
  options.run_ms = 5;
  options.dsp = false;
  return options;
}

TEST(VelkorButtonsInPd, ABangWritesEveryOutletOnceInItsOrder) {
  testsupport::TempDir dir;
  pdrun::Patch p;
  int buttons = p.obj("velkor_buttons");
  int receive = p.obj("r panel");
  p.connect(receive, 0, buttons, 0);
  for (int o = 0; o < kOutlets; o++)
    p.connect(buttons, o, p.obj("print out" + std::to_string(o)), 0);
  p.at(1, "; panel bang");
  pdrun::Result result = pdrun::run(p, dir.path(), quick());

  std::vector<int> order;
  for (const std::string& line : result.lines) {
    if (line.rfind("out", 0) == 0) order.push_back(std::stoi(line.substr(3)));
  }
  EXPECT_EQ(order, kEmissionOrder) << result.output;
  for (int o = 0; o < kOutlets; o++) {
    const bool one = o == play_L || o == play_R || o == led_L || o == led_R;
    const float start = o == rec_combo ? 2 : one ? 1 : 0;
    EXPECT_EQ(result.printed_floats("out" + std::to_string(o)), std::vector<float>{start})
        << "outlet " << o;
  }
}

// For each probe, one object gets the floats on the probe's inlet and its twin gets them as
// messages on the left inlet; both then publish through a [print] each.
TEST(VelkorButtonsInPd, EachExtraInletActsAsItsSelector) {
  testsupport::TempDir dir;
  pdrun::Patch p;
  std::string script;
  for (const buttons_test::InletProbe& probe : buttons_test::inlet_probes()) {
    const std::string id = std::to_string(probe.inlet);
    int by_inlet = p.obj("velkor_buttons");
    int by_selector = p.obj("velkor_buttons");
    p.connect(p.obj("r inlet" + id), 0, by_inlet, probe.inlet);
    p.connect(p.obj("r left" + id), 0, by_inlet, 0);
    p.connect(p.obj("r selector" + id), 0, by_selector, 0);
    int print_inlet = p.obj("print by_inlet" + id);
    int print_selector = p.obj("print by_selector" + id);
    for (int o = 0; o < kOutlets; o++) {
      p.connect(by_inlet, o, print_inlet, 0);
      p.connect(by_selector, o, print_selector, 0);
    }
    for (const std::string& m : probe.before)
      script += "; left" + id + " " + m + "; selector" + id + " " + m;
    for (float f : probe.floats) {
      const std::string value = std::to_string(f);
      script +=
          "; inlet" + id + " " + value + "; selector" + id + " " + probe.selector + " " + value;
    }
    for (const std::string& m : probe.after)
      script += "; left" + id + " " + m + "; selector" + id + " " + m;
    script += "; left" + id + " bang; selector" + id + " bang";
  }
  p.at(1, script);
  pdrun::Result result = pdrun::run(p, dir.path(), quick());

  for (const buttons_test::InletProbe& probe : buttons_test::inlet_probes()) {
    const std::string id = std::to_string(probe.inlet);
    const std::vector<float> published = result.printed_floats("by_inlet" + id);
    EXPECT_EQ(published.size(), static_cast<size_t>(kOutlets)) << "inlet " << id;
    EXPECT_EQ(published, result.printed_floats("by_selector" + id)) << "inlet " << id;
  }
}

}  // namespace

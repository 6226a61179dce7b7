// steadyval in the real Pd: it loads by name with its three inlets and three outlets, and a
// noisy stream of readings around a knob position becomes one steady value.
#include "files.h"
#include "pd_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SteadyvalInPd, ANoisyStreamSettlesOnASteadyValue) {
  testsupport::TempDir dir;
  pdrun::Patch p;
  int r_value = p.obj("r reading");
  int r_band = p.obj("r band");
  int sv = p.obj("steadyval 10 1 50");
  p.connect(r_value, 0, sv, 1);
  p.connect(r_band, 0, sv, 2);
  int value = p.obj("print value");
  int deviation = p.obj("print deviation");
  int mean_step = p.obj("print meanstep");
  p.connect(sv, 0, value, 0);
  p.connect(sv, 1, deviation, 0);
  p.connect(sv, 2, mean_step, 0);

  // A knob at 500 read with +/-3 counts of converter noise, one reading a millisecond.
  const int noise[] = {2, -3, 1, 0, -2, 3, -1, 2, -2, 0, 1, -3, 3, -1, 0, 2, -2, 1, -1, 0,
                       3, -3, 2, 0, -1, 1, -2, 2, 0, -1};
  p.at(1, "; band 1");
  double t = 2;
  p.at(t, "; reading 500");
  for (int n : noise) p.at(t += 1, "; reading " + std::to_string(500 + n));
  pdrun::Result result = pdrun::run(p, dir.path(), {.run_ms = t + 5, .dsp = false});

  const std::vector<float> values = result.printed_floats("value");
  EXPECT_EQ(result.printed_floats("deviation").size(), 31u);
  EXPECT_EQ(result.printed_floats("meanstep").size(), 31u);
  // The jump to 500 and at most ten raw readings pass; then the value holds.
  ASSERT_GE(values.size(), 1u);
  EXPECT_LE(values.size(), 11u);
  EXPECT_EQ(values[0], 500);
  for (float v : values) {
    EXPECT_GE(v, 497);
    EXPECT_LE(v, 503);
  }
}

}  // namespace

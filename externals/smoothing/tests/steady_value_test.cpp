// The smoothing maths on its own: the figures a knob reading produces, the decision
// boundaries, and W recomputed here from its definition.
#include "steady_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using velkor::SteadyOutput;
using velkor::SteadyValue;

SteadyValue smoother(float window = 0, float minDif = 0, float jump = 0) {
  SteadyValue s{};
  velkor::steadyval_setArgs(&s, window, minDif, jump);
  return s;
}

// The values a run of readings sends on the value outlet.
std::vector<float> values_sent(SteadyValue* s, const std::vector<float>& readings) {
  std::vector<float> sent;
  for (float r : readings) {
    SteadyOutput out = velkor::steadyval_takeReading(s, r);
    if (out.hasValue) sent.push_back(out.value);
  }
  return sent;
}

TEST(SteadyValue, AFirstReadingJumpsAndFillsTheWindow) {
  SteadyValue s = smoother();
  SteadyOutput out = velkor::steadyval_takeReading(&s, 512);
  EXPECT_EQ(out.meanStepSquared, 0);
  EXPECT_NEAR(out.deviation, 15.0333, 1e-4);  // steps 51.2 and nine zeros, mean 5.12
  ASSERT_TRUE(out.hasValue);
  EXPECT_EQ(out.value, 512);
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(s.readings[i], 512);
    EXPECT_EQ(s.steps[i], 0);
  }

  out = velkor::steadyval_takeReading(&s, 512);
  EXPECT_NEAR(out.meanStepSquared, 26.2144, 1e-4);  // 5.12 squared, from the first reading
  EXPECT_EQ(out.deviation, 0);
  ASSERT_TRUE(out.hasValue);  // the quiet band is empty while minDif is 0
  EXPECT_EQ(out.value, 512);
}

TEST(SteadyValue, OnlyAStepAboveTheThresholdJumps) {
  SteadyValue s = smoother();
  velkor::steadyval_takeReading(&s, 100);
  // A step of exactly 50 is noise: the window's mean goes out, (9 * 100 + 150) / 10.
  EXPECT_EQ(values_sent(&s, {150}), std::vector<float>{105});
  EXPECT_EQ(values_sent(&s, {201}), std::vector<float>{201});
  EXPECT_EQ(s.readings[3], 201);  // and the window restarted from it
}

TEST(SteadyValue, ReadingsAreTruncatedTowardZero) {
  SteadyValue s = smoother(0, 0, 1);
  EXPECT_EQ(values_sent(&s, {3.9f, -3.9f}), (std::vector<float>{3, -3}));
  EXPECT_EQ(s.previous, -3);
}

TEST(SteadyValue, OutOfRangeReadingsSaturateInsteadOfOverflowing) {
  SteadyValue s = smoother(3);
  EXPECT_EQ(values_sent(&s, {1e12f, -1e12f, NAN}),
            (std::vector<float>{2147483647.0f, -2147483648.0f, 0}));
}

TEST(SteadyValue, ADeviationEqualToMinDifIsNoisyNotQuiet) {
  // Measure W for a small first reading, then rerun it against a band of exactly |W| and
  // against the next float above: only the latter counts as quiet (and, being held with
  // no trend, stays silent).
  SteadyValue probe = smoother();
  const float w = velkor::steadyval_takeReading(&probe, 3).deviation;
  ASSERT_GT(w, 0);

  SteadyValue at_band = smoother(0, w);
  EXPECT_EQ(values_sent(&at_band, {3}), std::vector<float>{0});  // the mean, trunc(3 / 10)
  SteadyValue inside_band = smoother(0, std::nextafter(w, 1.0f));
  EXPECT_EQ(values_sent(&inside_band, {3}), std::vector<float>{});
}

TEST(SteadyValue, AOneSidedTrendOfFiveInTenIsFollowedButFourIsNot) {
  // A wide quiet band makes every small step quiet; from the held state only the trend
  // can make a value pass. Readings 1..4 leave trends 1..4, reading 5 a trend of 5.
  SteadyValue s = smoother(10, 1000);
  EXPECT_EQ(values_sent(&s, {1, 2, 3, 4}), std::vector<float>{});
  EXPECT_EQ(s.trend, 4);
  EXPECT_EQ(values_sent(&s, {5}), std::vector<float>{5});
  EXPECT_EQ(s.moving, 1);
  EXPECT_EQ(s.settleCount, 0);
}

TEST(SteadyValue, TenQuietReadingsPassAfterAJumpThenTheValueHolds) {
  SteadyValue s = smoother(10, 1000);
  EXPECT_EQ(values_sent(&s, {400}), std::vector<float>{400});
  std::vector<float> quiet(14, 401);
  quiet[0] = 400;
  EXPECT_EQ(values_sent(&s, quiet),
            (std::vector<float>{400, 401, 401, 401, 401, 401, 401, 401, 401, 401}));
  EXPECT_EQ(s.moving, 0);
  // A reading whose |W| reaches the band moves it again.
  velkor::steadyval_setMinDif(&s, 1);
  EXPECT_EQ(values_sent(&s, {440}), std::vector<float>{404});  // (9 * 401 + 440) / 10
}

TEST(SteadyValue, StepsOfZeroCountNeitherUpNorDown) {
  SteadyValue s = smoother(5);
  values_sent(&s, {0, 2, 2, 1, 1});  // steps 0, +, 0, -, 0
  EXPECT_EQ(s.upCount, 1);
  EXPECT_EQ(s.downCount, 1);
  EXPECT_EQ(s.trend, 0);
}

TEST(SteadyValue, CreationArgumentsAndMinDifFollowTheirRules) {
  struct Case {
    float window, minDif, jump;
    int expect_window;
    float expect_minDif;
    int expect_jump;
  } cases[] = {
      {0, 0, 0, 10, 0, 50},          // omitted
      {-3, 0.5f, -1, 10, 0.5f, 50},  // not positive: defaults; minDif keeps its fraction
      {7.9f, -2.5f, 20.7f, 7, -2.5f, 20},
      {0.5f, 0, 1e12f, 1, 0, 2147483647},  // a window below 1 would divide by zero
      {150, 0, 0, 100, 0, 50},             // beyond the rings
  };
  for (const Case& c : cases) {
    SteadyValue s = smoother(c.window, c.minDif, c.jump);
    EXPECT_EQ(s.windowSize, c.expect_window) << c.window;
    EXPECT_EQ(s.minDif, c.expect_minDif) << c.minDif;
    EXPECT_EQ(s.jumpThreshold, c.expect_jump) << c.jump;
  }
  SteadyValue s = smoother();
  for (auto [given, kept] : {std::pair{2.7f, 2.0f}, {-0.5f, 0.0f}, {-2.7f, -2.0f}}) {
    velkor::steadyval_setMinDif(&s, given);
    EXPECT_EQ(s.minDif, kept) << given;
  }
}

TEST(SteadyValue, ClampedWindowsStayInsideTheRings) {
  // Under the address sanitizer an overrun of the 100-entry rings would stop the test.
  SteadyValue wide = smoother(150);
  for (int i = 0; i < 250; i++) velkor::steadyval_takeReading(&wide, static_cast<float>(i % 7));
  EXPECT_LT(wide.writeIndex, 100);

  SteadyValue single = smoother(0.5f);
  EXPECT_EQ(values_sent(&single, {10, 12, 11}), (std::vector<float>{10, 12, 11}));
}

// W from its definition, in double precision and with the weights written out: the newest
// step weighs 1, then the ring is walked forward from it (oldest reading next), each
// further step weighing 0.5 / N less.
double deviation_by_definition(const std::vector<double>& steps, int newest) {
  const int n = static_cast<int>(steps.size());
  double mean = 0;
  for (double s : steps) mean += s;
  mean /= n;
  double acc = 0;
  for (int k = 0; k < n; k++) {
    double weight = 1.0 - k * (0.5 / n);
    double diff = steps[(newest + k) % n] - mean;
    acc += weight * weight * diff * diff;
  }
  double w = std::sqrt(acc / n);
  return mean < 0 ? -w : w;
}

TEST(SteadyValue, DeviationMatchesItsDefinitionWhereverTheRingStands) {
  struct Case {
    int window;
    std::vector<float> readings;
  } cases[] = {
      {10, {300, 303, 299, 301, 310, 296, 305, 302, 300, 298, 304, 301, 297}},
      {3, {300, 290, 305, 299}},  // wrapped once; newest at position 0
      {7, {100, 96, 93, 91, 88, 80, 79, 77, 70}},  // falling: W is negative
      {4, {50, 52, 51, 53, 52, 54}},
  };
  for (const Case& c : cases) {
    SteadyValue s = smoother(static_cast<float>(c.window), 0, 1000);
    float w = 0;
    for (float r : c.readings) w = velkor::steadyval_takeReading(&s, r).deviation;

    // Rebuild the steps from the readings alone: the first reading stepped from 0.
    const int n = c.window;
    std::vector<double> steps(n, 0.0);
    double previous = 0;
    int newest = 0;
    for (size_t j = 0; j < c.readings.size(); j++) {
      newest = static_cast<int>(j % n);
      steps[newest] = (c.readings[j] - previous) / n;
      previous = c.readings[j];
    }
    EXPECT_NEAR(w, deviation_by_definition(steps, newest), 1e-5) << "N = " << n;
  }
}

}  // namespace

// The degrade filter reshapes the old loop content on every overdub pass: its output must
// match the maths sample for sample, or repeated passes drift audibly.
#include "degrade_filter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

velkor::DegradeFilter filter_at(double sr) {
  velkor::DegradeFilter f{};
  velkor::degrade_filter_set_rate(&f, sr);
  return f;
}

TEST(DegradeFilter, CoefficientsAreThoseOfA150HzHighPassAnd1000HzLowPass) {
  velkor::DegradeFilter f = filter_at(44100);
  EXPECT_NEAR(f.hip_coef, 0.978629, 1e-6);
  EXPECT_NEAR(f.lop_coef, 0.142476, 1e-6);
  // Rates too low for the low-pass saturate instead of going out of range.
  velkor::DegradeFilter slow = filter_at(500);
  EXPECT_EQ(slow.hip_coef, 0.0f);
  EXPECT_EQ(slow.lop_coef, 1.0f);
}

TEST(DegradeFilter, OutputMatchesIndependentlyComputedValues) {
  // Worked out in single precision outside this code base (dry 0.3, drive 2, 44100 Hz).
  const float input[] = {1.0f, 0.5f, -0.25f, 0.0f, 0.8f, 0.8f, -1.0f};
  const float expected[] = {0.336702406f, 0.257843584f, 0.0102653792f, 0.0701798946f,
                            0.323611885f, 0.355654597f, -0.224342331f};
  velkor::DegradeFilter f = filter_at(44100);
  for (int i = 0; i < 7; i++) {
    EXPECT_NEAR(velkor::degrade_filter_process(&f, input[i], 0.3f, 2.0f), expected[i], 1e-6f)
        << "sample " << i;
  }
}

TEST(DegradeFilter, DryShareBypassesTheFiltersIntoTheSaturator) {
  // With everything dry the result is the soft clip of o * drive, scaled back.
  velkor::DegradeFilter f = filter_at(44100);
  for (float dry : {1.0f, 7.0f}) {  // clamped to 1
    float y = 0.5f * 3.0f;
    float saturated = (y * y + 27) / (9 * y * y + 27) * y / 3.0f;
    EXPECT_FLOAT_EQ(velkor::degrade_filter_process(&f, 0.5f, dry, 3.0f), saturated);
  }
}

TEST(DegradeFilter, ZeroDriveDropsTheOldContent) {
  velkor::DegradeFilter f = filter_at(44100);
  for (float o : {1.0f, -0.5f, 0.25f}) EXPECT_EQ(velkor::degrade_filter_process(&f, o, 0.5f, 0), 0);
}

TEST(DegradeFilter, WetShareLosesItsDcAndKeepsAMidrangeTone) {
  velkor::DegradeFilter f = filter_at(44100);
  float last = 0;
  for (int i = 0; i < 44100; i++) last = velkor::degrade_filter_process(&f, 0.5f, 0, 1);
  EXPECT_NEAR(last, 0, 1e-4);

  // A 400 Hz tone lies between the corners and comes through at a good share of its level.
  f = filter_at(44100);
  float peak = 0;
  for (int i = 0; i < 44100; i++) {
    float o = 0.5f * std::sin(2 * static_cast<float>(M_PI) * 400 * i / 44100);
    float y = velkor::degrade_filter_process(&f, o, 0, 1);
    if (i > 22050) peak = std::max(peak, std::fabs(y));
  }
  EXPECT_GT(peak, 0.25f);
  EXPECT_LT(peak, 0.5f);
}

}  // namespace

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
  // Drive 0 drops the old content.
  EXPECT_EQ(velkor::degrade_filter_process(&f, 0.5f, 0.3f, 0), 0);
}

// A decaying state ends up subnormal, which is very slow on the Pi's FPU, and a state that
// overflowed would never recover: both are flushed to 0.
TEST(DegradeFilter, StatesNeverSettleSubnormalNorStayInfinite) {
  velkor::DegradeFilter f = filter_at(44100);
  velkor::degrade_filter_process(&f, 1.0f, 0, 1);
  for (int i = 0; i < 200000; i++) {
    velkor::degrade_filter_process(&f, 0, 0, 1);
    ASSERT_NE(std::fpclassify(f.hip_last), FP_SUBNORMAL) << i;
    ASSERT_NE(std::fpclassify(f.lop_last), FP_SUBNORMAL) << i;
  }
  EXPECT_EQ(f.hip_last, 0);
  EXPECT_EQ(f.lop_last, 0);

  for (float huge : {3e38f, -3e38f, 3e38f, 3e38f}) velkor::degrade_filter_process(&f, huge, 0, 1);
  EXPECT_TRUE(std::isfinite(velkor::degrade_filter_process(&f, 0.5f, 0, 1)));
}

// A huge drive saturates fully: the old content comes out at a ninth, as the saturation's
// limit says, instead of overflowing into NaN, which would erase the loop.
TEST(DegradeFilter, AHugeDriveSaturatesInsteadOfErasingTheLoop) {
  for (float o : {0.5f, -0.25f, 1.0f}) {
    velkor::DegradeFilter moderate = filter_at(44100), huge = filter_at(44100);
    const float limit = velkor::degrade_filter_process(&moderate, o, 0.5f, 1e6f);
    for (float drive : {1e10f, 1e20f, 1e38f, INFINITY}) {
      velkor::DegradeFilter f = huge;
      const float out = velkor::degrade_filter_process(&f, o, 0.5f, drive);
      if (std::isinf(drive)) {
        EXPECT_EQ(out, 0) << "an infinite drive counts as 0";
      } else {
        EXPECT_NEAR(out, limit, 1e-6f) << o << " at drive " << drive;
        EXPECT_NE(out, 0);
      }
    }
  }
}

}  // namespace

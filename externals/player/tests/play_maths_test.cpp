// The player's arithmetic, without a host: windows, the crossfade curve and the
// interpolation.
#include "crossfade_curve.h"
#include "interpolation.h"
#include "playhead_step.h"
#include "loop_buffer.h"
#include "play_window.h"
#include "reference_crossfade.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace velkor;

TEST(PlayWindow, PlacesWindowsAsTheFiguresSay) {
  struct Case {
    float start, length;
    int min_window;
    bool accepted;
    int a, length_samples, e, low_offset, low_len, high_offset, high_len;
  };
  const Case cases[] = {
      // The whole recording, whatever the crossfade size.
      {0.0f, 1.0f, 0, true, 0, 44100, 44099, 0, 44100, 0, 0},
      {0.0f, 1.0f, 24576, true, 0, 44100, 44099, 0, 44100, 0, 0},
      {0.5f, 0.25f, 0, true, 22049, 11025, 33073, 22049, 11025, 22049, 0},
      // Wrapped: a 4411-sample part at the end and a 17639-sample part at the start.
      {0.9f, 0.5f, 1920, true, 39689, 22050, 17638, 0, 17639, 39689, 4411},
      // ...whose upper part shrinks to 442 samples at start 0.99: too short.
      {0.99f, 0.5f, 1920, false, 43658, 22050, 21607, 0, 21608, 43658, 442},
      // A window shorter than the shortest allowed one is lengthened.
      {0.5f, 0.01f, 1920, true, 22049, 1920, 23968, 22049, 1920, 22049, 0},
      // Start 1 maps to the last recorded sample.
      {1.0f, 0.25f, 0, true, 44099, 11025, 11023, 0, 11024, 44099, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " length " << c.length);
    const PlayWindow w = compute_play_window(44100, c.start, c.length, c.min_window);
    EXPECT_EQ(w.accepted, c.accepted);
    EXPECT_EQ(w.start, c.a);
    EXPECT_EQ(w.length, c.length_samples);
    EXPECT_EQ(w.end, c.e);
    EXPECT_EQ(w.low_offset, c.low_offset);
    EXPECT_EQ(w.low_len, c.low_len);
    EXPECT_EQ(w.high_offset, c.high_offset);
    EXPECT_EQ(w.high_len, c.high_len);
  }
}

// Above 2^24 samples a recording's length rounds in single precision, up to two
// samples beyond it: no window part may reach past the last recorded sample.
TEST(PlayWindow, StaysWithinRecordingsTooLongForExactFloats) {
  for (int d : {(1 << 25) + 1, (1 << 25) + 3, (1 << 26) - 1, (1 << 26) + 5}) {
    const float duration = samples_at_most(d);
    ASSERT_LE(static_cast<double>(duration), d);
    const int recorded = static_cast<int>(duration);
    for (float start : {0.0f, 0.5f, 0.999999f, 1.0f}) {
      for (float length : {0.1f, 0.5f, 0.999999f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << d << " " << start << " " << length);
        const PlayWindow w = compute_play_window(duration, start, length, 0);
        EXPECT_LE(w.start, recorded - 1);
        EXPECT_LE(w.end, recorded - 1);
        EXPECT_LE(w.length, recorded);
        EXPECT_LE(w.low_offset + w.low_len, recorded);
        EXPECT_LE(w.high_offset + w.high_len, recorded);
      }
    }
  }
}

TEST(CrossfadeCurve, TabulatedCurveMixesBitForBitLikeSincosfPerSample) {
  auto curve = std::make_unique<CrossfadeCurve>();
  curve->len = 0;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> sample(-1, 1);
  std::vector<t_word> out(kMaxCrossfadeLength), in(kMaxCrossfadeLength);
  for (size_t i = 0; i < out.size(); i++) {
    out[i].w_float = sample(random);
    in[i].w_float = sample(random);
  }
  for (int n : {1, 2, 3, 64, 640, 3333, 8192}) {
    std::vector<t_word> tabulated(n), direct(n);
    tabulate_crossfade(curve.get(), n);
    mix_crossfade(*curve, out.data(), in.data(), tabulated.data());
    reference::mix_crossfade_per_sample(n, out.data(), in.data(), direct.data());
    for (int i = 0; i < n; i++) {
      ASSERT_EQ(std::memcmp(&tabulated[i].w_float, &direct[i].w_float, sizeof(float)), 0)
          << "n " << n << " sample " << i;
    }
    // Equal power: the gains' squares add up to 1 all the way through.
    for (int i = 0; i < n; i++) {
      const float power = curve->fade_out[i] * curve->fade_out[i] +
                          curve->fade_in[i] * curve->fade_in[i];
      ASSERT_NEAR(power, 1.0f, 1e-6f);
    }
    EXPECT_EQ(tabulated[0].w_float, out[0].w_float) << "the first sample is all outgoing";
  }
}

// The Lagrange cubic through (-1, ym1), (0, y0), (1, y1), (2, y2), from its basis
// polynomials, in double precision.
double lagrange(double ym1, double y0, double y1, double y2, double f) {
  return ym1 * (f * (f - 1) * (f - 2)) / -6 + y0 * ((f + 1) * (f - 1) * (f - 2)) / 2 +
         y1 * ((f + 1) * f * (f - 2)) / -2 + y2 * ((f + 1) * f * (f - 1)) / 6;
}

TEST(Interpolation, IsTheFourPointLagrangeCubicOnBothSidesOfTheSample) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> sample(-1, 1);
  for (int trial = 0; trial < 1000; trial++) {
    const float ym1 = sample(random), y0 = sample(random), y1 = sample(random),
                y2 = sample(random), f = sample(random);
    ASSERT_NEAR(interpolate4(ym1, y0, y1, y2, f), lagrange(ym1, y0, y1, y2, f), 1e-5);
  }
  EXPECT_EQ(interpolate4(0.1f, 0.2f, 0.7f, -0.3f, 0.0f), 0.2f);
}

// Samples within the loader's bound, and the crossfades mixed from them (up to sqrt(2)
// times larger), interpolate to finite values at every offset; larger ones, which only
// another writer can put into the buffer, play finite too (as silence where the cubic
// overflows).
TEST(Interpolation, EverySampleItCanMeetPlaysFinite) {
  const float mixed = kLargestPlayableSample * 1.4142136f;
  const float beyond[] = {3e38f, FLT_MAX, INFINITY, NAN};
  for (int k = -256; k < 256; k++) {
    const float f = static_cast<float>(k) / 256;
    for (int signs = 0; signs < 16; signs++) {
      float y[4];
      for (int j = 0; j < 4; j++) y[j] = (signs >> j & 1) ? mixed : -mixed;
      ASSERT_TRUE(std::isfinite(interpolate4(y[0], y[1], y[2], y[3], f))) << f << " " << signs;
      for (float huge : beyond) {
        for (int j = 0; j < 4; j++) y[j] = (signs >> j & 1) ? huge : -huge;
        ASSERT_TRUE(std::isfinite(finite_or_silence(interpolate4(y[0], y[1], y[2], y[3], f))));
      }
    }
  }
  EXPECT_EQ(finite_or_silence(-0.25f), -0.25f);
  EXPECT_EQ(finite_or_silence(FLT_MAX), FLT_MAX);
}

// The playhead's other steps against the step as written, bit for bit, over many steps:
// speeds and fractions at random and at the edges where rounding reaches the next whole
// sample.
TEST(PlayheadStep, OtherStepsMoveThePlayheadExactlyAsWritten) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> any(-4, 4), unit(0, 1);
  std::vector<float> speeds = {0, 1, -1, 2, -3, 4, -4, 1.37f, -1.37f, 0.5f, 0.3f, -1e-3f};
  for (float whole : {1.0f, 2.0f, 3.0f, 4.0f}) {
    for (float s : {whole, -whole}) {
      speeds.push_back(std::nextafter(s, 0.0f));
      speeds.push_back(std::nextafter(s, 2 * s));
    }
  }
  for (int i = 0; i < 2000; i++) speeds.push_back(any(random));
  int unit_steps = 0;
  for (float speed : speeds) {
    for (float start : {0.0f, 0.25f, std::nextafter(1.0f, 0.0f), unit(random), unit(random)}) {
      const float frac = speed < 0 ? -start : start;
      AnyStep written{speed, frac};
      const bool steady = velkor::steady(speed, frac);
      const bool units = counts_in_units(speed, frac);
      UnitStep<true> backward(units ? speed : -1, units ? frac : 0);
      UnitStep<false> forward(units ? speed : 1, units ? frac : 0);
      unit_steps += units;
      for (int step = 0; step < 64; step++) {
        const int k = written();
        if (units) {
          ASSERT_EQ(speed < 0 ? backward() : forward(), k) << speed << " from " << start;
          const float f = speed < 0 ? backward.current() : forward.current();
          ASSERT_EQ(std::memcmp(&f, &written.frac, sizeof f), 0) << speed << " " << start;
        }
        if (steady) {
          ASSERT_EQ(k, static_cast<int>(speed));
          ASSERT_EQ(written.frac, frac) << "a steady step changed the fraction";
        }
      }
    }
  }
  EXPECT_GT(unit_steps, 8000) << "most speeds and fractions count in units";
}

// One counted step from fractions all over [0, 1) and next to where the rounding's grid
// changes, at speeds from every range of magnitudes up to the largest that counts, against
// the step as written.
TEST(PlayheadStep, CountedStepRoundsEveryFractionAsTheFloatAdditionDoes) {
  const std::vector<float> speeds = {0.3f,  0.999f, 1.37f, 1.5f,  2.9f,  3.99f,
                                     4.01f, 5.77f,  7.3f,  7.99f, 0.0009765625f, 1.0000001f};
  constexpr int kOne = 1 << kFractionBits;
  for (float magnitude : speeds) {
    for (float speed : {magnitude, -magnitude}) {
      int speed_units = 0;
      ASSERT_TRUE(units_of(std::fabs(speed), &speed_units));
      // Where the sum reaches the next power of two above the speed, in units.
      int edge = kOne;
      while (edge <= speed_units) edge *= 2;
      std::vector<int> fractions;
      for (int u = 0; u < kOne; u += 97) fractions.push_back(u);
      for (int u = edge - speed_units - 64; u < edge - speed_units + 64; u++) {
        if (u >= 0 && u < kOne) fractions.push_back(u);
      }
      for (int u : fractions) {
        const float frac = (speed < 0 ? -u : u) * kFractionUnit;
        ASSERT_TRUE(counts_in_units(speed, frac));
        AnyStep written{speed, frac};
        UnitStep<true> backward(speed, frac);
        UnitStep<false> forward(speed, frac);
        const int k = speed < 0 ? backward() : forward();
        ASSERT_EQ(k, written()) << speed << " from " << u;
        const float f = speed < 0 ? backward.current() : forward.current();
        ASSERT_EQ(std::memcmp(&f, &written.frac, sizeof f), 0) << speed << " from " << u;
      }
    }
  }
}

}  // namespace

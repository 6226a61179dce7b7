// The overdub window decides where the recorder writes: an index outside the loop is a
// write outside the array.
#include "loop_window.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ostream>

namespace {

using velkor::calc_new_position;
using velkor::LoopWindow;

// Start 0.5 of 1000 is index 499; the 800-sample window ends at 499 + 800 - 1 = 1298, which wraps
// to 298, and entry 0.25 is 200 samples in, at 699.
TEST(LoopWindow, WorkedExampleWrapsAroundTheLoopEnd) {
  LoopWindow w = calc_new_position(1000, 0.5f, 0.8f, 0.25f, false, 0);
  EXPECT_EQ(w.win_length, 800);
  EXPECT_EQ(w.win_start, 499);
  EXPECT_EQ(w.win_end, 298);
  EXPECT_EQ(w.entry_index, 699);

  // At write position 100 the window has come 100 - 499 + 1000 samples of its 799 steps.
  float phase = velkor::sync_phase(100, w.win_start, w.win_end, 1000, velkor::sync_scale(800));
  EXPECT_FLOAT_EQ(phase, 601.0f / 799.0f);
}

struct WindowCase {
  const char* what;
  int duration;
  float start, length, entry;
  LoopWindow expected;  // stop_index unused here
};

// Test names show what a case is about, not the bytes of the record.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.what; }

class Windows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Windows, StayInsideTheLoop) {
  const WindowCase& c = GetParam();
  LoopWindow w = calc_new_position(c.duration, c.start, c.length, c.entry, false, 0);
  EXPECT_EQ(w.win_start, c.expected.win_start) << c.what;
  EXPECT_EQ(w.win_length, c.expected.win_length) << c.what;
  EXPECT_EQ(w.win_end, c.expected.win_end) << c.what;
  EXPECT_EQ(w.entry_index, c.expected.entry_index) << c.what;
  // For an empty loop the bounds collapse to 0..0, so every index must be 0.
  int last = c.duration > 0 ? c.duration - 1 : 0;
  for (int index : {w.win_start, w.win_end, w.entry_index}) {
    EXPECT_GE(index, 0) << c.what;
    EXPECT_LE(index, last) << c.what;
  }
}

// expected is in the order win_start, win_length, win_end, entry_index, stop_index. In these cases
// start is start*duration - 1 floored at 0, length is capped at the duration, the end is start +
// length - 1 and the entry is start + entry*length held to the last sample, both wrapped past the
// loop end; for example, 4.096 with entry 0.75 gives 499 + 750 = 1249, which wraps to 249.
INSTANTIATE_TEST_SUITE_P(
    LoopWindow, Windows,
    ::testing::Values(
        WindowCase{"no loop yet", 0, 0.5f, 1, 0.5f, {0, 0, 0, 0, 0}},
        WindowCase{"no length yet", 1000, 0.2f, 0, 0.5f, {199, 0, 198, 199, 0}},
        WindowCase{"plain window", 1000, 0.1f, 0.5f, 0.5f, {99, 500, 598, 349, 0}},
        WindowCase{"whole loop", 44100, 0, 1, 0, {0, 44100, 44099, 0, 0}},
        WindowCase{"entry 1 of a window ending at the array's end is its last sample", 44100,
                   0, 1, 1, {0, 44100, 44099, 44099, 0}},
        WindowCase{"entry 1 of a wrapped window is its last sample", 1000, 0.5f, 0.8f, 1,
                   {499, 800, 298, 298, 0}},
        WindowCase{"entry beyond 0..1 is clamped", 1000, 0.5f, 0.8f, -3, {499, 800, 298, 499, 0}},
        WindowCase{"a window longer than a short loop is the whole loop", 1000, 0, 4.096f, 0.5f,
                   {0, 1000, 999, 500, 0}},
        WindowCase{"and wraps when it starts late", 1000, 0.5f, 4.096f, 0.75f,
                   {499, 1000, 498, 249, 0}},
        WindowCase{"start 1 is the last sample", 1000, 1, 0.01f, 0, {999, 10, 8, 999, 0}}));

// The window 99..598 holds a stop of 700 at 598. The wrapped window 499..298 keeps 100, which lies
// inside it, and holds 400 (in the gap) and 1500 (past the loop) at its end, 298. Without one-shot
// the stop is returned unchanged.
TEST(LoopWindow, OneShotStopIsHeldInsideTheWindow) {
  struct {
    const char* what;
    float start, length;
    int stop, expected;
    bool oneshot;
  } cases[] = {
      {"plain, after the end", 0.1f, 0.5f, 700, 598, true},
      {"wrapped, in the loop's head", 0.5f, 0.8f, 100, 100, true},
      {"wrapped, in the gap", 0.5f, 0.8f, 400, 298, true},
      {"wrapped, past the loop's end", 0.5f, 0.8f, 1500, 298, true},
      {"without one-shot it is left alone", 0.1f, 0.5f, 700, 700, false},
  };
  for (const auto& c : cases) {
    LoopWindow w = calc_new_position(1000, c.start, c.length, 0, c.oneshot, c.stop);
    EXPECT_EQ(w.stop_index, c.expected) << c.what;
  }
}

// With position, start and end all at 10 and a window of 0 or 1 samples, the phase must be exactly
// +0; signbit rules out -0.
TEST(LoopWindow, SyncPhaseOfAOneSampleWindowIsZero) {
  for (int length : {0, 1}) {
    float phase = velkor::sync_phase(10, 10, 10, 1000, velkor::sync_scale(length));
    EXPECT_EQ(phase, 0.0f) << length;
    EXPECT_FALSE(std::signbit(phase)) << length;
  }
}

// -2.7 becomes -2, not -3; values beyond int saturate to INT_MAX or INT_MIN, and NaN gives 0.
TEST(LoopWindow, CountsTruncateTowardZeroAndSaturate) {
  EXPECT_EQ(velkor::truncate_to_int(-2.7f), -2);
  EXPECT_EQ(velkor::truncate_to_int(1e12f), INT_MAX);
  EXPECT_EQ(velkor::truncate_to_int(-1e12f), INT_MIN);
  EXPECT_EQ(velkor::truncate_to_int(NAN), 0);
}

}  // namespace

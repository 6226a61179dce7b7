// Window arithmetic of the loop recorder: where an overdub writes, where it starts and
// stops, and how far through the window the write position is. Plain integer and float
// maths, no Pd types, so it is tested on its own.
#pragma once

#include "whole_number.h"

namespace velkor {

// Windows shorter than this many samples are never set while a loop is held.
constexpr int kMinimumWindowSamples = 4096;

// The window of the loop that an overdub writes into, as array indices. It is plain when
// win_start <= win_end (win_start..win_end) and wrapped otherwise (win_start..duration-1,
// then 0..win_end).
struct LoopWindow {
  int win_start;
  int win_length;
  int win_end;      // inclusive
  int entry_index;  // where an overdub begins
  int stop_index;   // where a one-shot overdub ends
};

// A NaN from the patch reads as 0, infinities as the nearer end.
inline float clamp_unit(float f) { return f > 0 ? (f < 1 ? f : 1) : 0; }

// Computes the window from the loop's `duration` and the fractions `start`, `length`
// (of the loop) and `entry` (of the window). With `oneshot` set, a `stop_index` outside
// the window is moved to win_end so that a one-shot pass always reaches it; otherwise it
// is passed through. Every index lies inside 0..duration-1 (0 for an empty loop).
LoopWindow calc_new_position(int duration, float start, float length, float entry, bool oneshot,
                             int stop_index);

// True if `index` lies inside the window of a loop of `duration` samples.
bool window_contains(const LoopWindow& w, int duration, int index);

// The window fraction that a "length" request `f` stores: never less than the minimum
// window while a loop is held (so above 1 for a loop shorter than that; the window itself
// never exceeds the loop), and a request above the whole loop is capped at 1. NaN asks
// for the minimum.
float window_length_fraction(float f, int duration);

// Where an overdub continues once it has advanced to `write_pos`: win_start when it has
// left a plain window or entered the gap of a wrapped one, 0 when it has passed the
// loop's end in a wrapped window, or -1 when it stays where it is.
inline int overdub_jump(int write_pos, int win_start, int win_end, int duration) {
  if (win_start <= win_end) {
    return write_pos < win_start || write_pos > win_end ? win_start : -1;
  }
  if (write_pos >= duration) return 0;
  return win_end < write_pos && write_pos < win_start ? win_start : -1;
}

// Multiplier turning a distance into the window into a 0..1 phase. A window of one sample
// (or none) has no phase to report: the multiplier is 0 and so is the phase.
inline float sync_scale(int win_length) {
  return win_length > 1 ? 1.0f / static_cast<float>(win_length - 1) : 0.0f;
}

// How far `write_pos` has come through the window, 0 at win_start, 1 at win_end.
inline float sync_phase(int write_pos, int win_start, int win_end, int duration, float scale) {
  int d = write_pos - win_start;
  if (win_start > win_end && write_pos < win_start) d += duration;
  return scale == 0.0f ? 0.0f : static_cast<float>(d) * scale;
}

}  // namespace velkor

// The order in which the loop player walks its segments, and where in the loop cycle a
// playhead stands.
#pragma once

namespace velkor {

// The segments of a loop layout. The window segments hold stretches of the array; the
// fades and the transition hold precomputed crossfades.
enum class SegmentRole {
  kLow,         // the window part that begins at the lower array index
  kHigh,        // the part from the window start to the recording's end (wrapped only)
  kFadeToHigh,  // loop point of a wrapped window: low's tail into high's head
  kFadeToLow,   // into low's head: the loop point (plain) or the junction (wrapped)
  kTransition,  // one-off crossfade from the playhead into the window
};

// The segment that follows `from` when playing forward or backward. Forward, a plain
// window plays low, fade_to_low, low...; a wrapped one low, fade_to_high, high,
// fade_to_low, low... Backward plays the same cycle in reverse. From a segment that is
// not part of the cycle, play continues at the window start (low going forward, and
// backward low in a plain window, high in a wrapped one). The transition is left
// through the segment it leads into, which the caller knows.
SegmentRole next_in_play_order(SegmentRole from, bool wrapped, bool backward);

// Lengths of the segments that make up one loop cycle.
struct CycleLengths {
  int low, high, fade_to_high, fade_to_low;

  int total() const { return low + high + fade_to_high + fade_to_low; }
};

// Samples from the start of the cycle to position `pos` of segment `role`. The cycle
// starts at the window start just after the crossfade leading into it: the first sample
// of low in a plain window, of high in a wrapped one. 0 outside the cycle.
int cycle_index(SegmentRole role, int pos, bool wrapped, const CycleLengths& lengths);

}  // namespace velkor

namespace velkor {

// True when the position jumped by more than 0.9 between two samples: the cycle wrapped.
inline bool cycle_wrapped(float position, float prev_position) {
  const float jump = position - prev_position;
  return jump > 0.9f || jump < -0.9f;
}

// The division count of a "clkdiv" value: truncated toward zero. Counts beyond 2^24
// (more divisions than any loop has samples) are held there so that the division
// arithmetic stays exact.
int division_count(float clkdiv);

// Which division of the cycle position p lies in, for a count of 2 or more.
int division_of(int count, float position);

}  // namespace velkor

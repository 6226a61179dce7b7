/*
 * Gives the order in which segment roles follow one another and where each role's samples fall in
 * the loop cycle, in both the unwrapped and the wrapped layout. It also turns the clock division
 * setting into a count and finds which division a position lies in.
 */
#include "play_order.h"

#include <cmath>

namespace velkor {

SegmentRole next_in_play_order(SegmentRole from, bool wrapped, bool backward) {
  using R = SegmentRole;
  // Unwrapped, only kLow and kFadeToLow alternate, and any other role goes to kLow.
  if (!wrapped) {
    return from == R::kLow ? R::kFadeToLow : R::kLow;
  }
  // Forward runs low, fade to high, high, fade to low. Backward is the reverse; an unlisted role
  // goes to kLow forward and kHigh backward.
  if (!backward) {
    switch (from) {
      case R::kLow: return R::kFadeToHigh;
      case R::kFadeToHigh: return R::kHigh;
      case R::kHigh: return R::kFadeToLow;
      default: return R::kLow;
    }
  }
  switch (from) {
    case R::kLow: return R::kFadeToLow;
    case R::kFadeToLow: return R::kHigh;
    case R::kHigh: return R::kFadeToHigh;
    case R::kFadeToHigh: return R::kLow;
    default: return R::kHigh;
  }
}

int cycle_index(SegmentRole role, int pos, bool wrapped, const CycleLengths& lengths) {
  using R = SegmentRole;
  if (!wrapped) {
    switch (role) {
      case R::kLow: return pos;
      case R::kFadeToLow: return lengths.low + pos;
      default: return 0;
    }
  }
  // With high 100 and fade_to_low 10, position 5 of kLow is index 115.
  switch (role) {
    case R::kHigh: return pos;
    case R::kFadeToLow: return lengths.high + pos;
    case R::kLow: return lengths.high + lengths.fade_to_low + pos;
    case R::kFadeToHigh: return lengths.high + lengths.fade_to_low + lengths.low + pos;
    default: return 0;
  }
}

}  // namespace velkor

namespace velkor {

int division_count(float clkdiv) {
  constexpr float kMaxCount = 16777216.0f;
  if (clkdiv >= kMaxCount) {
    return static_cast<int>(kMaxCount);
  }
  // NaN and values at or below -2^24 give 0. Others are truncated toward zero, so -3.7 gives -3.
  if (!(clkdiv > -kMaxCount)) {
    return 0;
  }
  return static_cast<int>(clkdiv);
}

int division_of(int count, float position) {
  // Count 4 at position 0.6 is division 2.
  return static_cast<int>(floorf(static_cast<float>(count) * position));
}

}  // namespace velkor

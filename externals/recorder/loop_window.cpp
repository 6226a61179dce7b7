#include "loop_window.h"

#include <algorithm>
#include <cstdint>

namespace velkor {

LoopWindow calc_new_position(int duration, float start, float length, float entry, bool oneshot,
                             int stop_index) {
  // Sums of indices are taken in 64 bits: a loop length taken on trust (a "loaded" count
  // before the array exists) can be near the top of the int range.
  const int64_t last = std::max(duration - 1, 0);
  const float d = static_cast<float>(duration);
  LoopWindow w;

  // A loop shorter than the minimum window stores a fraction above 1 (and a loop that
  // grows later scales it up): the window is then the whole loop, never more, or an
  // overdub would write past the loop and the array.
  w.win_length = std::clamp(truncate_to_int(d * length), 0, std::max(duration, 0));
  // Float rounding of very long loops must not push the start past the last sample.
  w.win_start = static_cast<int>(
      std::clamp<int64_t>(truncate_to_int(d * clamp_unit(start) - 1.0), 0, last));

  int64_t e = std::max<int64_t>(int64_t{w.win_start} + w.win_length - 1, 0);
  w.win_end = static_cast<int>(e >= duration ? e - duration : e);
  const bool wrapped = w.win_start > w.win_end;

  // An entry of 1 would land one past the window's last sample (outside the array when
  // the window ends at the array's end): the last sample of the window is used instead.
  int offset = truncate_to_int(static_cast<float>(w.win_length) * clamp_unit(entry));
  int64_t k = int64_t{w.win_start} + std::min(offset, std::max(w.win_length - 1, 0));
  w.entry_index = static_cast<int>((k >= duration && wrapped) ? k - duration : k);

  w.stop_index = stop_index;
  if (oneshot && !window_contains(w, duration, stop_index)) w.stop_index = w.win_end;
  return w;
}

bool window_contains(const LoopWindow& w, int duration, int index) {
  if (w.win_start <= w.win_end) return index >= w.win_start && index <= w.win_end;
  return (index >= w.win_start && index < duration) || (index >= 0 && index <= w.win_end);
}

float window_length_fraction(float f, int duration) {
  float minimum = duration > 0
                      ? static_cast<float>(kMinimumWindowSamples) / static_cast<float>(duration)
                      : 0.0f;
  if (!(f > minimum)) return minimum;
  return f > 1 ? 1 : f;
}

}  // namespace velkor

/*
 * Turns the window controls and crossfade size into sample ranges; compute_play_window expects a
 * min_window that fit_crossfade keeps within the duration. The float helpers hold counts and sizes
 * so that products and conversions cannot reach past the recording.
 */
#include "play_window.h"

#include <cmath>

namespace velkor {

PlayWindow compute_play_window(float duration, float start, float length, int min_window) {
  const int d = static_cast<int>(duration);
  PlayWindow w{};
  // A start of 1 maps to the last recorded sample.
  // Above 2^24 samples the products round in single precision, possibly up beyond the
  // recording: the start is held to its last sample and the length to the recording.
  w.start = static_cast<int>(static_cast<float>(d) * start - 1.0f);
  if (w.start < 0) {
    w.start = 0;
  }
  if (w.start > d - 1) {
    w.start = d > 0 ? d - 1 : 0;
  }
  w.length = static_cast<int>(static_cast<float>(d) * length);
  if (w.length > d) {
    w.length = d;
  }
  if (w.length < min_window) {
    w.length = min_window;
  }
  w.end = w.start + w.length - 1;
  // Subtracting d once turns an end past the recording into a wrapped window.
  if (w.end >= d) {
    w.end -= d;
  }
  if (length == 1.0f && start == 0.0f) {
    w.start = 0;
    w.end = d - 1;
    w.length = d;
  }

  if (w.wrapped()) {
    w.low_offset = 0;
    w.low_len = w.end + 1;
    w.high_offset = w.start;
    w.high_len = static_cast<int>(duration - static_cast<float>(w.start));
    if (w.high_len > d - w.start) {
      w.high_len = d - w.start;
    }
    w.accepted = w.low_len >= min_window && w.high_len >= min_window;
  } else {
    w.low_offset = w.start;
    w.low_len = w.end - w.start + 1;
    w.high_offset = w.start;
    w.high_len = 0;
    w.accepted = w.low_len >= min_window;
  }
  return w;
}

float samples_at_most(int count) {
  const auto f = static_cast<float>(count);
  // The comparison in double is exact: 16777219 rounds to the float 16777220, so it steps down to
  // 16777218.
  return static_cast<double>(f) > count ? std::nextafter(f, 0.0f) : f;
}

int crossfade_units(float size) {
  // Also catches NaN, which fails every comparison.
  if (!(size > 0.0f)) {
    return 0;
  }
  if (size >= static_cast<float>(kMaxCrossfadeUnits)) {
    return kMaxCrossfadeUnits;
  }
  return static_cast<int>(size);
}

CrossfadeFit fit_crossfade(int units, float duration) {
  const int min_window = kMinWindowPerUnit * units;
  if (duration > 0.0f) {
    const float ratio = static_cast<float>(min_window) / duration;
    if (ratio <= 1.0f) {
      return {units, kCrossfadeUnit * units, min_window, ratio, false};
    }
  }
  // Also reached when the duration is 0 or less. E.g. 40 units at 3000 samples need 7680, so this
  // gives 15 units, len 1000 and min_window 3000.
  const int fitted = static_cast<int>(duration);
  return {fitted / kMinWindowPerUnit, fitted / 3, fitted, 1.0f, true};
}

}  // namespace velkor

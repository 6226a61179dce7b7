// What a listener notices in rendered audio, measured: clicks, pitch, and how far two
// renderings of the same gestures differ.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace testing_player {

// Where the clicks are: a jump between neighbouring samples of more than 0.01 that is
// more than 5 times every other jump within 10 ms around it (the 2 samples on either
// side left out, as a click's own slope).
inline std::vector<size_t> clicks(const std::vector<float>& x, int sample_rate) {
  const long around = sample_rate / 100;
  auto jump = [&](long i) { return std::fabs(x[static_cast<size_t>(i)] - x[static_cast<size_t>(i - 1)]); };
  std::vector<size_t> found;
  const long n = static_cast<long>(x.size());
  for (long i = 1; i < n; i++) {
    const float d = jump(i);
    if (!(d > 0.01f)) continue;
    bool loudest = true;
    for (long j = std::max(1L, i - around); j <= std::min(n - 1, i + around) && loudest; j++) {
      loudest = std::labs(j - i) <= 2 || 5 * jump(j) < d;
    }
    if (loudest) found.push_back(static_cast<size_t>(i));
  }
  return found;
}

// The pitch of a tone: its upward zero crossings per second.
inline double crossings_per_second(const std::vector<float>& x, int sample_rate) {
  size_t up = 0;
  for (size_t i = 1; i < x.size(); i++) up += x[i - 1] <= 0 && x[i] > 0;
  return x.empty() ? 0 : static_cast<double>(up) * sample_rate / static_cast<double>(x.size());
}

// The longest stretch of samples where `faded` sounds and differs from `plain`: the
// longest fade, where `faded` fades its jumps and `plain` does not (silence, as of a
// faded player's held one-shot pass, ends a stretch).
inline long longest_sounding_difference(const std::vector<float>& faded,
                                        const std::vector<float>& plain) {
  long longest = 0, run = 0;
  for (size_t i = 0; i < std::min(faded.size(), plain.size()); i++) {
    run = faded[i] != plain[i] && faded[i] != 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace testing_player

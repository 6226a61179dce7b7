#include "crossfade_curve.h"

#include <cmath>
#include <cstring>

namespace velkor {

void tabulate_crossfade(CrossfadeCurve* curve, int len) {
  if (curve->len == len) {
    return;
  }
  const float step = 1.5707964f / static_cast<float>(len);
  for (int i = 0; i < len; i++) {
    sincosf(static_cast<float>(i) * step, &curve->fade_in[i], &curve->fade_out[i]);
  }
  curve->len = len;
}

namespace {

using Lanes = float __attribute__((vector_size(16)));

// The floats of four elements from `w` on. Where an element is two floats wide (64-bit
// hosts) its float is the first of them: two loads and a shuffle.
Lanes four(const t_word* w) {
  if constexpr (sizeof(t_word) == 2 * sizeof(float)) {
    Lanes low, high;
    std::memcpy(&low, w, sizeof low);
    std::memcpy(&high, w + 2, sizeof high);
    return __builtin_shufflevector(low, high, 0, 2, 4, 6);
  } else {
    return Lanes{w[0].w_float, w[1].w_float, w[2].w_float, w[3].w_float};
  }
}

}  // namespace

void mix_crossfade(const CrossfadeCurve& curve, const t_word* __restrict outgoing,
                   const t_word* __restrict incoming, t_word* __restrict dest) {
  int i = 0;
  if constexpr (sizeof(t_word) == 2 * sizeof(float)) {
    // Four at a time. Each result fills a whole element of the scratch buffer (its float
    // twice, the second copy unread), so that four elements take two stores, not four.
    for (; i + 4 <= curve.len; i += 4) {
      Lanes fade_out, fade_in;
      std::memcpy(&fade_out, &curve.fade_out[i], sizeof fade_out);
      std::memcpy(&fade_in, &curve.fade_in[i], sizeof fade_in);
      const Lanes mixed = fade_out * four(outgoing + i) + fade_in * four(incoming + i);
      const Lanes first = __builtin_shufflevector(mixed, mixed, 0, 0, 1, 1);
      const Lanes second = __builtin_shufflevector(mixed, mixed, 2, 2, 3, 3);
      std::memcpy(dest + i, &first, sizeof first);
      std::memcpy(dest + i + 2, &second, sizeof second);
    }
  }
  for (; i < curve.len; i++) {
    dest[i].w_float = curve.fade_out[i] * outgoing[i].w_float +
                      curve.fade_in[i] * incoming[i].w_float;
  }
}

}  // namespace velkor

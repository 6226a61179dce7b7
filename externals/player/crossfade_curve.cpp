#include "crossfade_curve.h"

#include <cmath>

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

void mix_crossfade(const CrossfadeCurve& curve, const t_word* __restrict outgoing,
                   const t_word* __restrict incoming, t_word* __restrict dest) {
  for (int i = 0; i < curve.len; i++) {
    dest[i].w_float = curve.fade_out[i] * outgoing[i].w_float +
                      curve.fade_in[i] * incoming[i].w_float;
  }
}

}  // namespace velkor

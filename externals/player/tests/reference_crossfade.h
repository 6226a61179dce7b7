// The crossfade as first written: sincosf evaluated for every sample of every rebuild.
// Tests check the tabulated curve against it bit for bit; the benchmark measures both.
#pragma once

#include <m_pd.h>

#include <cmath>

namespace reference {

inline void mix_crossfade_per_sample(int n, const t_word* outgoing, const t_word* incoming,
                                     t_word* dest) {
  const float step = 1.5707964f / static_cast<float>(n);
  for (int i = 0; i < n; i++) {
    float s, c;
    sincosf(static_cast<float>(i) * step, &s, &c);
    dest[i].w_float = c * outgoing[i].w_float + s * incoming[i].w_float;
  }
}

}  // namespace reference

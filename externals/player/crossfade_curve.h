// The equal-power crossfade that joins the end of a loop to its start.
#pragma once

#include <m_pd.h>

namespace velkor {

// The longest crossfade: 128 units of 64 samples.
constexpr int kMaxCrossfadeLength = 8192;

// Gains of a crossfade of `len` samples: sample i is
//   fade_out[i] * outgoing + fade_in[i] * incoming,
// with fade_out[i] = cos(i * a) and fade_in[i] = sin(i * a), a = (pi/2) / len, all in
// single precision. Sample 0 is purely the outgoing material; the sample after the last
// is the incoming material at full gain. The curve depends only on the length, so it is
// tabulated once per length rather than evaluated for every crossfade rebuild.
struct CrossfadeCurve {
  int len;
  float fade_out[kMaxCrossfadeLength];
  float fade_in[kMaxCrossfadeLength];
};

// Tabulates the curve for `len` samples (0 to kMaxCrossfadeLength), unless it already is.
void tabulate_crossfade(CrossfadeCurve* curve, int len);

// Writes curve->len crossfaded samples into `dest`, reading the outgoing and incoming
// material from `outgoing` and `incoming`. Elements are t_word, as in a Pd array.
void mix_crossfade(const CrossfadeCurve& curve, const t_word* outgoing,
                   const t_word* incoming, t_word* dest);

}  // namespace velkor

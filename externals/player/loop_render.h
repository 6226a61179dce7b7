// Rendering runs of the sample loop: stretches of a segment where the playhead stays
// clear of the segment's ends, so that every sample is the interpolation of four
// neighbours and a step of the playhead, and nothing else changes from one sample to
// the next. No outlet is called here: the sample loop reports the positions once the
// samples are rendered. Every value is the one the sample loop's description gives.
#pragma once

#include "playhead_step.h"

#include <m_pd.h>

namespace velkor {

// Where the positions of a run come from: cycle index base + pos, over a cycle of total
// samples (0 when the cycle is empty).
struct RunPositions {
  int base;
  int total;
  float total_f;
};

// Samples rendered at a time. Runs end with the block, so that the playheads of a run's
// first chunk are stepped before anything else can be done: a short chunk keeps that
// wait short.
constexpr int kRunChunk = 16;

// The playheads of up to kRunChunk samples of a run, stepped ahead of rendering: where
// each sample is interpolated (index into the segment, and fraction, as a float or, when
// the steps count in units of 2^-24, as a count of them), and at[count] where the
// playhead stands after the last of them.
struct Playheads {
  int at[kRunChunk + 1];
  float frac[kRunChunk];
  int units[kRunChunk];

  float fraction(int j, bool in_units) const {
    return in_units ? static_cast<float>(units[j]) * kFractionUnit : frac[j];
  }
};

// Steps taken while a block's last chunk is reported, for the first chunk of the next
// block: good while the playhead is where they were taken from (the same samples,
// position, fraction and speed); otherwise taken anew.
struct StepsAhead {
  Playheads playheads;
  int count;           // 0: none
  const t_word* data;  // the samples the playheads index
  int from;            // where the playhead stood
  float frac;          // with this fraction
  float speed;         // moving at this speed
  bool in_units;       // the fractions are counts of units
  float frac_after;    // the fraction after the last of them

  bool fit(const t_word* d, int pos, float f, float s, bool units) const {
    return count > 0 && d == data && pos == from && f == frac && s == speed && units == in_units;
  }
};

// Takes step j of a run: notes where the playhead stands, then steps it.
inline void take_step(AnyStep& step, int* pos, Playheads* playheads, int j) {
  playheads->at[j] = *pos;
  playheads->frac[j] = step.current();
  *pos += step();
}
template <bool kBackward>
inline void take_step(UnitStep<kBackward>& step, int* pos, Playheads* playheads, int j) {
  playheads->at[j] = *pos;
  playheads->units[j] = step.signed_units();
  *pos += step();
}

// Renders `count` samples of `data` from their playheads, four at a time, writing each
// output sample into out and the position reported after it (where the playhead stands
// once it has stepped) into positions. `in_units`: the fractions are counts of units.
void render_playheads(const t_word* data, const Playheads& playheads, int count, bool in_units,
                      float* __restrict out, float* __restrict positions, const RunPositions& p);

// Renders m samples of a steady run (playhead_step.h) of `data` from *pos + frac at
// `speed` the same way, and moves the playhead on; one sample after another, forward or
// backward, without noting the playheads.
void render_steady(const t_word* data, int* pos, float frac, float speed, int m,
                   float* __restrict out, float* __restrict positions, const RunPositions& p);

}  // namespace velkor

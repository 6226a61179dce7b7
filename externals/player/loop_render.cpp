/*
 * Renders runs of the sample loop with 4-point interpolation, each output sample passed through a
 * finite check. A run is rendered either by stepping the playhead sample by sample (render,
 * reached through render_steady) or from playheads already stepped into a Playheads
 * (render_playheads, four lanes at a time with a scalar tail). Alongside every sample goes its
 * position: cycle index base plus where the playhead stands after that sample's step, divided by
 * the cycle total, or 0 when the cycle is empty.
 */
#include "loop_render.h"

#include "interpolation.h"
#include "playhead_step.h"

#include <cfloat>
#include <cstring>

namespace velkor {
namespace {

using Lanes = float __attribute__((vector_size(16)));
using IntLanes = int __attribute__((vector_size(16)));

float position_of(int pos, const RunPositions& p) {
  return p.total > 0 ? static_cast<float>(p.base + pos) / p.total_f : 0;
}

Lanes lanes_finite_or_silence(Lanes y) {
  // Vector comparisons give all bits set for true and 0 for false. NaN fails both tests and an
  // infinity fails one, so the AND keeps the bits of finite lanes and zeroes the rest, which is
  // 0.0f.
  const IntLanes finite = (y >= -FLT_MAX) & (y <= FLT_MAX);  // false for NaN
  return (Lanes)((IntLanes)y & finite);
}

// The fractions of four playheads.
template <bool kInUnits>
Lanes fractions(const Playheads& ph, int j) {
  // Unit counts are converted lane by lane to float and scaled by kFractionUnit. memcpy loads four
  // entries from index j without needing any alignment.
  if (kInUnits) {
    IntLanes units;
    std::memcpy(&units, &ph.units[j], sizeof units);
    return __builtin_convertvector(units, Lanes) * kFractionUnit;
  }
  Lanes frac;
  std::memcpy(&frac, &ph.frac[j], sizeof frac);
  return frac;
}

template <bool kInUnits>
float fraction(const Playheads& ph, int j) {
  return kInUnits ? static_cast<float>(ph.units[j]) * kFractionUnit : ph.frac[j];
}

// The neighbours of one playhead, ym1, y0, y1 and y2, in one vector. Where an element is
// two floats wide (64-bit hosts) its float is the first of them: two loads and a shuffle.
Lanes neighbours(const t_word* w) {
  // With two floats per element, each 16-byte load spans two elements and their floats sit in
  // lanes 0 and 2. Both loads read from w[-1] through w[2], so all four must lie inside the
  // segment.
  if constexpr (sizeof(t_word) == 2 * sizeof(float)) {
    Lanes low, high;
    std::memcpy(&low, w - 1, sizeof low);
    std::memcpy(&high, w + 1, sizeof high);
    return __builtin_shufflevector(low, high, 0, 2, 4, 6);
  } else {
    return Lanes{w[-1].w_float, w[0].w_float, w[1].w_float, w[2].w_float};
  }
}

// Four samples from their playheads: the neighbours of each, turned into a vector per
// neighbour (ym1 of all four, y0 of all four...).
template <bool kInUnits>
void render_four(const t_word* data, const Playheads& ph, int j, float* out, float* positions,
                 const RunPositions& p) {
  const Lanes n0 = neighbours(data + ph.at[j]), n1 = neighbours(data + ph.at[j + 1]);
  const Lanes n2 = neighbours(data + ph.at[j + 2]), n3 = neighbours(data + ph.at[j + 3]);
  // Transposes four neighbour vectors a, b, c, d. early01 is {a0, b0, a1, b1} and late01 is {a2,
  // b2, a3, b3}, so ym1 becomes {a0, b0, c0, d0}, and likewise for y0, y1 and y2.
  const Lanes early01 = __builtin_shufflevector(n0, n1, 0, 4, 1, 5);
  const Lanes early23 = __builtin_shufflevector(n2, n3, 0, 4, 1, 5);
  const Lanes late01 = __builtin_shufflevector(n0, n1, 2, 6, 3, 7);
  const Lanes late23 = __builtin_shufflevector(n2, n3, 2, 6, 3, 7);
  const Lanes ym1 = __builtin_shufflevector(early01, early23, 0, 1, 4, 5);
  const Lanes y0 = __builtin_shufflevector(early01, early23, 2, 3, 6, 7);
  const Lanes y1 = __builtin_shufflevector(late01, late23, 0, 1, 4, 5);
  const Lanes y2 = __builtin_shufflevector(late01, late23, 2, 3, 6, 7);
  const Lanes frac = fractions<kInUnits>(ph, j);
  const Lanes y = lanes_finite_or_silence(interpolate4(ym1, y0, y1, y2, frac));
  std::memcpy(out + j, &y, sizeof y);
  // The positions come from at[j+1] to at[j+4], where each playhead stands after its step. Because
  // j + 4 <= count, the last of them is at most at[count].
  if (p.total > 0) {
    IntLanes after;
    std::memcpy(&after, &ph.at[j + 1], sizeof after);
    const Lanes position = __builtin_convertvector(after + p.base, Lanes) / p.total_f;
    std::memcpy(positions + j, &position, sizeof position);
  } else {
    std::memset(positions + j, 0, 4 * sizeof(float));
  }
}

template <class Step>
void render(const t_word* data, int* pos_io, Step step, int m, float* __restrict out,
            float* __restrict positions, const RunPositions& p) {
  // Locals, so that the stores into out and positions cannot be taken to change them.
  int pos = *pos_io;
  const int base = p.base;
  const float total_f = p.total_f;
  const bool has_total = p.total > 0;
  // step.current() is the fraction before the step. step() returns the whole samples moved, so the
  // position is taken after the move, matching render_four.
  for (int j = 0; j < m; j++) {
    const t_word* w = data + pos;
    out[j] = finite_or_silence(interpolate4(w[-1].w_float, w[0].w_float, w[1].w_float,
                                            w[2].w_float, step.current()));
    pos += step();
    positions[j] = has_total ? static_cast<float>(base + pos) / total_f : 0;
  }
  *pos_io = pos;
}

template <bool kInUnits>
void render_playheads_as(const t_word* data, const Playheads& playheads, int count,
                         float* __restrict out, float* __restrict positions,
                         const RunPositions& p) {
  int j = 0;
  // Four samples at a time while four remain; the tail gives the same values one by one.
  for (; j + 4 <= count; j += 4) render_four<kInUnits>(data, playheads, j, out, positions, p);
  for (; j < count; j++) {
    const t_word* w = data + playheads.at[j];
    out[j] = finite_or_silence(interpolate4(w[-1].w_float, w[0].w_float, w[1].w_float,
                                            w[2].w_float, fraction<kInUnits>(playheads, j)));
    positions[j] = position_of(playheads.at[j + 1], p);
  }
}

}  // namespace

void render_playheads(const t_word* data, const Playheads& playheads, int count, bool in_units,
                      float* __restrict out, float* __restrict positions, const RunPositions& p) {
  // in_units must match the step type, because take_step fills units for a UnitStep and frac for
  // an AnyStep.
  if (in_units) {
    render_playheads_as<true>(data, playheads, count, out, positions, p);
  } else {
    render_playheads_as<false>(data, playheads, count, out, positions, p);
  }
}

void render_steady(const t_word* data, int* pos, float frac, float speed, int m,
                   float* __restrict out, float* __restrict positions, const RunPositions& p) {
  // Exactly 1 and -1 get fixed-step variants. Any other speed is truncated toward zero to an int,
  // so 2.0 steps by 2.
  if (speed == 1) {
    render(data, pos, SteadyStep<1>{1, frac}, m, out, positions, p);
  } else if (speed == -1) {
    render(data, pos, SteadyStep<-1>{-1, frac}, m, out, positions, p);
  } else {
    render(data, pos, SteadyStep<0>{static_cast<int>(speed), frac}, m, out, positions, p);
  }
}

}  // namespace velkor

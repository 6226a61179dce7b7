// The degrade filter that an overdub can pass the old loop content through: a share of it
// is band-limited by a 150 Hz one-pole high-pass and a 1000 Hz one-pole low-pass (the
// forms Pd's hip~ and lop~ use), the rest bypasses them, and the sum is soft-saturated by
// a rational approximation of tanh. No Pd types, so it is tested on its own.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace velkor {

struct DegradeFilter {
  float hip_coef;
  float lop_coef;
  float hip_last;
  float lop_last;
};

// Sets the coefficients for sample rate `sr` and clears the filter states.
void degrade_filter_set_rate(DegradeFilter* f, double sr);

// A filter state that decays towards zero ends up subnormal, which costs many cycles per
// operation on the Pi's FPU, and one that blew up would stay infinite or NaN: like Pd's
// own filters, states below 2^-63 or from 2^65 up (and NaN) are set to 0.
inline float flush_state(float s) {
  float a = std::fabs(s);
  return a >= 0x1p-63f && a < 0x1p65f ? s : 0.0f;
}

// Filters one old sample `o`. `dry` (clamped to 0..1, NaN as 0) is the share that
// bypasses the filters; `drive` scales into the saturator and back out (0 drops the old
// content; infinite or NaN drives count as 0, a huge drive saturates fully).
inline float degrade_filter_process(DegradeFilter* f, float o, float dry, float drive) {
  if (!std::isfinite(drive)) drive = 0;
  float k = dry > 0 ? (dry < 1 ? dry : 1) : 0;
  float n = (o + f->hip_coef * f->hip_last) - k * o;
  // The high-pass gain is taken in double precision, as hip~ does.
  float h = static_cast<float>((0.5 + 0.5 * f->hip_coef) * static_cast<double>(n - f->hip_last));
  f->hip_last = flush_state(n);
  float l = h * f->lop_coef + (1 - f->lop_coef) * f->lop_last;
  f->lop_last = flush_state(l);
  const float y = (k * o + l) * drive;
  const float y2 = y * y;
  const float denominator = 9 * y2 + 27;
  if (!std::isfinite(denominator)) {
    // Beyond about 6e18 the saturation is y / 9 to a float's precision, and y * y would
    // overflow into NaN, which would erase the loop: its limit is taken instead.
    return drive > 0 ? (k * o + l) / 9 : std::clamp(y / 9, -FLT_MAX, FLT_MAX);
  }
  const float saturated = ((y2 + 27) / denominator) * y;
  return drive > 0 ? saturated / drive : saturated;
}

}  // namespace velkor

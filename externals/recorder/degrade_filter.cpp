#include "degrade_filter.h"

#include <algorithm>

namespace velkor {

void degrade_filter_set_rate(DegradeFilter* f, double sr) {
  // One-pole coefficients for 150 Hz (high-pass) and 1000 Hz (low-pass): 2 pi fc / sr.
  double t = 942.4777960769379 / sr;
  f->hip_coef = static_cast<float>(t < 0 ? 1.0 : std::max(1.0 - t, 0.0));
  f->lop_coef = static_cast<float>(std::clamp(6283.185307179586 / sr, 0.0, 1.0));
  f->hip_last = 0;
  f->lop_last = 0;
}

}  // namespace velkor

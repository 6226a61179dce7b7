// Floats from a patch become whole numbers by truncation toward zero.
#pragma once

#include <cmath>
#include <cstdint>

namespace velkor {

// A plain cast is undefined for NaN and for values beyond the 32-bit range, and a patch can
// send either; those saturate (NaN reads as 0) instead.
inline int32_t truncate_to_int(double f) {
  if (std::isnan(f)) return 0;
  if (f >= 2147483647.0) return INT32_MAX;
  if (f <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(f);
}

}  // namespace velkor

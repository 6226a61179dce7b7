// Four floats at a time (GCC's vector extension, which computes each lane exactly as a
// float is computed), and the floats of Pd array elements loaded four at a time.
#pragma once

#include <m_pd.h>

#include <cstring>

namespace velkor {

using Lanes = float __attribute__((vector_size(16)));
using IntLanes = int __attribute__((vector_size(16)));

// The floats of four elements from `w` on. Where an element is two floats wide (64-bit
// hosts) its float is the first of them: two loads and a shuffle.
inline Lanes four_floats(const t_word* w) {
  if constexpr (sizeof(t_word) == 2 * sizeof(float)) {
    Lanes low, high;
    std::memcpy(&low, w, sizeof low);
    std::memcpy(&high, w + 2, sizeof high);
    return __builtin_shufflevector(low, high, 0, 2, 4, 6);
  } else {
    return Lanes{w[0].w_float, w[1].w_float, w[2].w_float, w[3].w_float};
  }
}

}  // namespace velkor

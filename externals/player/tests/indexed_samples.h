// Test arrays whose samples name their own indices, and expectations on what a player
// made of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace testing_player {

using Samples = std::vector<float>;

// Sample i of the test array holds v(i), so that the output names the indices played.
inline float v(int index) { return 10000 + static_cast<float>(index); }

inline Samples range(int first, int last) {  // v(first) .. v(last), either direction
  Samples out;
  const int step = first <= last ? 1 : -1;
  for (int i = first; i != last + step; i += step) out.push_back(v(i));
  return out;
}

// Expects `played` to repeat `cycle` twice from the first place where it starts.
inline void expect_cycles(const Samples& played, const Samples& cycle) {
  const auto at = static_cast<size_t>(std::find(played.begin(), played.end(), cycle[0]) -
                                      played.begin());
  ASSERT_GE(played.size(), at + 2 * cycle.size()) << "the cycle never comes round twice";
  for (size_t i = 0; i < 2 * cycle.size(); i++) {
    ASSERT_EQ(played[at + i], cycle[i % cycle.size()]) << "sample " << i << " of the cycle";
  }
}

}  // namespace testing_player

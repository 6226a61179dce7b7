/*
 * Packs single-ended conversion requests, pulls the ten-bit count out of replies, and computes the
 * chip's reply to a request from eight input counts. The reader uses request and result, and
 * answer stands in for the chip.
 */
#include "mcp3008.h"

#include <algorithm>

namespace velkor::mcp3008 {
namespace {

constexpr uint8_t kStartBit = 0x01;
constexpr uint8_t kSingleEnded = 0x80;

int clamp_count(int count) { return std::clamp(count, 0, kMaxCount); }

}  // namespace

void request(int channel, uint8_t bytes[kTransferBytes]) {
  bytes[0] = kStartBit;
  // For channel 5 this gives 0x80 | 5 << 4 = 0xd0; the mask keeps larger numbers within the three
  // selector bits.
  bytes[1] = static_cast<uint8_t>(kSingleEnded | (channel & 7) << 4);
  bytes[2] = 0;
}

int result(const uint8_t bytes[kTransferBytes]) { return (bytes[1] & 0x03) << 8 | bytes[2]; }

void answer(const uint8_t request[kTransferBytes], const int counts[kChannels],
            uint8_t reply[kTransferBytes]) {
  int count = 0;
  if (request[0] & kStartBit) {
    const int channel = request[1] >> 4 & 7;
    if (request[1] & kSingleEnded) {
      count = clamp_count(counts[channel]);
    } else {
      // Differential: channel pairs (0,1), (2,3)...; odd selectors swap the pair.
      const int plus = channel, minus = channel ^ 1;
      count = std::max(0, clamp_count(counts[plus]) - clamp_count(counts[minus]));
    }
  }
  reply[0] = 0;
  reply[1] = static_cast<uint8_t>(count >> 8);
  reply[2] = static_cast<uint8_t>(count & 0xff);
}

}  // namespace velkor::mcp3008

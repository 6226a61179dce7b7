// The conversion protocol of an 8-channel 10-bit SPI converter wired as the MCP3008 is
// (CH0 to CH7 single-ended, counts 0 to 1023), in three-byte transfers:
//
//   sent:      0000 0001   1ccc 0000   0000 0000    start bit; single-ended, channel ccc
//   received:  ---- ----   ---- -0bb   bbbb bbbb    null bit, then the 10-bit count
//
// The reader builds requests and decodes replies; the simulated board answers requests
// as the chip would.
#pragma once

#include <cstdint>

namespace velkor::mcp3008 {

constexpr int kChannels = 8;
constexpr int kMaxCount = 1023;
constexpr int kTransferBytes = 3;

// The request for a single-ended reading of `channel` (0 to 7).
void request(int channel, uint8_t bytes[kTransferBytes]);

// The count in a reply: the last ten bits received.
int result(const uint8_t bytes[kTransferBytes]);

// What the chip sends back for `request` when its inputs read `counts` (clamped to 0 to
// 1023): a single-ended request gets its channel's count, a differential one the
// difference of its pair (0 when negative), and bytes without a start bit get zeros.
void answer(const uint8_t request[kTransferBytes], const int counts[kChannels],
            uint8_t reply[kTransferBytes]);

}  // namespace velkor::mcp3008

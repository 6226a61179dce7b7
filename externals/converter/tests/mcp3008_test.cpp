// The converter's protocol: the bytes a reading sends, the count in a reply, and the
// simulated chip's answers, checked against the wiring's bit layout.
#include "mcp3008.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Bytes = std::array<uint8_t, velkor::mcp3008::kTransferBytes>;
namespace adc = velkor::mcp3008;

// Each channel lands in bits 4 to 6 of the second byte, beside the single-ended bit: channel 1
// gives 0x80 | 0x10 = 0x90.
TEST(Mcp3008, ARequestIsTheStartBitThenSingleEndedAndTheChannel) {
  const struct {
    int channel;
    Bytes sent;
  } cases[] = {{0, {0x01, 0x80, 0x00}}, {1, {0x01, 0x90, 0x00}}, {5, {0x01, 0xd0, 0x00}},
               {7, {0x01, 0xf0, 0x00}}};
  for (const auto& c : cases) {
    Bytes bytes{};
    adc::request(c.channel, bytes.data());
    EXPECT_EQ(bytes, c.sent) << "channel " << c.channel;
  }
}

// Only the low two bits of the middle byte count: 0xf9 & 0x03 = 1, so 0x5a 0xf9 0x80 gives 256 +
// 128 = 384.
TEST(Mcp3008, TheCountIsTheLastTenBitsWhateverTheLinesHeldBefore) {
  const struct {
    Bytes received;
    int count;
  } cases[] = {{{0x00, 0x00, 0x00}, 0},    {{0x00, 0x03, 0xff}, 1023},
               {{0xff, 0xff, 0xff}, 1023}, {{0xff, 0xfc, 0x00}, 0},
               {{0x00, 0x02, 0x00}, 512},  {{0x5a, 0xf9, 0x80}, 384}};
  for (const auto& c : cases) EXPECT_EQ(adc::result(c.received.data()), c.count);
}

// Sends each channel through request, answer and result, so the channel bits that request writes
// must match the bits that answer decodes.
TEST(Mcp3008, TheSimulatedChipAnswersEachChannelWithItsCount) {
  const int counts[adc::kChannels] = {0, 1, 255, 256, 511, 640, 1000, 1023};
  for (int channel = 0; channel < adc::kChannels; channel++) {
    Bytes request{}, reply{};
    adc::request(channel, request.data());
    adc::answer(request.data(), counts, reply.data());
    EXPECT_EQ(adc::result(reply.data()), counts[channel]) << channel;
    EXPECT_EQ(reply[1] & 0xfc, 0) << "the null bit and what comes before it read 0";
  }
}

// 5000 clamps to 1023 and -3 to 0; 0x20 and 0x30 lack the single-ended bit, so they select the
// pair CH2 and CH3, giving 700 - 200 = 500 and max(0, 200 - 700) = 0.
TEST(Mcp3008, TheSimulatedChipClampsCountsAndIgnoresBytesWithoutAStartBit) {
  const int counts[adc::kChannels] = {5000, -3, 700, 200, 0, 0, 0, 0};
  auto answered = [&](Bytes request) {
    Bytes reply{};
    adc::answer(request.data(), counts, reply.data());
    return adc::result(reply.data());
  };
  EXPECT_EQ(answered({0x01, 0x80, 0x00}), 1023);
  EXPECT_EQ(answered({0x01, 0x90, 0x00}), 0);
  EXPECT_EQ(answered({0x00, 0xa0, 0x00}), 0) << "no start bit";
  EXPECT_EQ(answered({0x01, 0x20, 0x00}), 500) << "differential CH2 - CH3";
  EXPECT_EQ(answered({0x01, 0x30, 0x00}), 0) << "differential CH3 - CH2, negative";
}

}  // namespace

// Reads that fail part-way are rare on a real disk (a file shrinking under the reader, a
// failing card), so these streams make them up: they claim one size and deliver less.
#include "loop_file_reader.h"

#include "loop_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FakeFile {
  std::string bytes;  // what reads deliver
  long claimed;       // the size a seek to the end reports; -1: the stream cannot seek
  long budget = -1;   // bytes that all reads together deliver before failing; -1: no limit
  long pos = 0;
};

ssize_t fake_read(void* cookie, char* buf, size_t size) {
  auto* f = static_cast<FakeFile*>(cookie);
  long left = static_cast<long>(f->bytes.size()) - f->pos;
  if (f->budget >= 0) left = std::min(left, f->budget);
  size_t n = left > 0 ? std::min(size, static_cast<size_t>(left)) : 0;
  memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += static_cast<long>(n);
  if (f->budget >= 0) f->budget -= static_cast<long>(n);
  return static_cast<ssize_t>(n);
}

int fake_seek(void* cookie, off64_t* offset, int whence) {
  auto* f = static_cast<FakeFile*>(cookie);
  if (f->claimed < 0) return -1;
  long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->claimed;
  f->pos = base + static_cast<long>(*offset);
  *offset = f->pos;
  return 0;
}

float sample_value(long i) { return 1.0f + static_cast<float>(i) * 0.25f; }

std::string sample_bytes(long count) {
  std::string bytes(static_cast<size_t>(count) * 4, '\0');
  for (long i = 0; i < count; i++) {
    float v = sample_value(i);
    memcpy(&bytes[static_cast<size_t>(i) * 4], &v, 4);
  }
  return bytes;
}

// An array of kSize elements marked -7, with kGuard more elements past its end.
constexpr int kSize = 120000;
constexpr int kGuard = 16;

velkor::LoopFileRead read_fake(FakeFile* fake, std::vector<t_word>* words) {
  FILE* file = fopencookie(fake, "r", {fake_read, nullptr, fake_seek, nullptr});
  EXPECT_NE(file, nullptr);
  words->assign(kSize + kGuard, t_word{});
  for (t_word& w : *words) w.w_float = -7;
  std::vector<float> scratch(velkor::kReadChunkSamples);
  velkor::LoopFileRead read = velkor::read_loop_file(file, words->data(), kSize, scratch.data());
  fclose(file);
  return read;
}

struct ShortRead {
  const char* name;
  long claimed;    // bytes the stream says it holds
  long delivered;  // bytes it actually delivers
};
void PrintTo(const ShortRead& c, std::ostream* os) { *os << c.name; }

class ReadLoopFile : public ::testing::TestWithParam<ShortRead> {};

// A failing card or a saved copy cut short must not wipe the loop in memory.
TEST_P(ReadLoopFile, AReadFailingPartWayLeavesTheArrayAsItWas) {
  const ShortRead& c = GetParam();
  FakeFile fake{sample_bytes(100000).substr(0, static_cast<size_t>(c.delivered)), c.claimed};
  std::vector<t_word> words;
  velkor::LoopFileRead read = read_fake(&fake, &words);

  EXPECT_EQ(read.outcome, velkor::LoopFileOutcome::kUnreadable);
  EXPECT_EQ(read.samples, 0);
  for (size_t i = 0; i < words.size(); i++) ASSERT_EQ(words[i].w_float, -7) << "element " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLoopFile,
    ::testing::Values(ShortRead{"InTheFirstChunk", 400000, 100},
                      ShortRead{"InTheSecondChunk", 400000, 131072},
                      ShortRead{"InTheRemainder", 400000, 399999},
                      ShortRead{"NothingAtAll", 400000, 0},
                      ShortRead{"SizeUnknown", -1, 400000}),
    [](const auto& info) { return std::string(info.param.name); });

// Read through once, the file fails on the second read: what was loaded stays, the rest
// of the array is silent, and nothing is written past its end.
TEST(ReadLoopFile, AFileThatShrinksBetweenTheReadsLoadsWholeChunksAndZeroesTheRest) {
  FakeFile fake{sample_bytes(100000), 400000, 400000 + 200000};
  std::vector<t_word> words;
  velkor::LoopFileRead read = read_fake(&fake, &words);

  EXPECT_EQ(read.outcome, velkor::LoopFileOutcome::kCutShort);
  ASSERT_EQ(read.samples, 32768);  // one whole chunk before the read that fails
  for (int i = 0; i < read.samples; i++) ASSERT_EQ(words[i].w_float, sample_value(i)) << i;
  for (int i = read.samples; i < kSize; i++) ASSERT_EQ(words[i].w_float, 0) << "sample " << i;
  for (int i = kSize; i < kSize + kGuard; i++) ASSERT_EQ(words[i].w_float, -7) << "past the end";
}

TEST(ReadLoopFile, FilesWithoutAWholeSampleLeaveTheArrayAsItWas) {
  for (const std::string& bytes : {std::string(), std::string("\x01\x02\x03")}) {
    FakeFile fake{bytes, static_cast<long>(bytes.size())};
    std::vector<t_word> words;
    velkor::LoopFileRead read = read_fake(&fake, &words);
    EXPECT_EQ(read.outcome, bytes.empty() ? velkor::LoopFileOutcome::kEmpty
                                          : velkor::LoopFileOutcome::kNoWholeSample);
    EXPECT_EQ(read.size, static_cast<long>(bytes.size()));
    for (const t_word& w : words) ASSERT_EQ(w.w_float, -7);
  }
}

// A damaged file's infinities, NaNs and samples too large to interpolate would be played
// and overdubbed for good. Samples up to the bound are kept as they are.
TEST(ReadLoopFile, SamplesThatCannotBePlayedAreLoadedAsSilenceAndCounted) {
  const float bound = velkor::kLargestPlayableSample;
  const float samples[] = {0.5f,     __builtin_nanf(""), __builtin_inff(),
                           -__builtin_inff(), 3e38f, -1.7e38f,
                           std::nextafter(bound, 1e38f), bound,
                           -bound,   -0.25f};
  std::string bytes(reinterpret_cast<const char*>(samples), sizeof samples);
  FakeFile fake{bytes, static_cast<long>(bytes.size())};
  std::vector<t_word> words;
  velkor::LoopFileRead read = read_fake(&fake, &words);
  EXPECT_EQ(read.outcome, velkor::LoopFileOutcome::kLoaded);
  EXPECT_EQ(read.samples, 10);
  EXPECT_EQ(read.unplayable, 6);
  std::vector<float> loaded;
  for (int i = 0; i < 10; i++) loaded.push_back(words[i].w_float);
  EXPECT_EQ(loaded, (std::vector<float>{0.5f, 0, 0, 0, 0, 0, 0, bound, -bound, -0.25f}));
}

}  // namespace

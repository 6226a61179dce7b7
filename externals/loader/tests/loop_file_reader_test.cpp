// Reads that fail part-way are rare on a real disk (a file shrinking under the reader, a
// failing card), so these streams make them up: they claim one size and deliver less.
#include "loop_file_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct FakeFile {
  std::string bytes;  // what reads deliver
  long claimed;       // the size a seek to the end reports; -1: the stream cannot seek
  long pos = 0;
};

ssize_t fake_read(void* cookie, char* buf, size_t size) {
  auto* f = static_cast<FakeFile*>(cookie);
  long left = static_cast<long>(f->bytes.size()) - f->pos;
  size_t n = left > 0 ? std::min(size, static_cast<size_t>(left)) : 0;
  memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += static_cast<long>(n);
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

std::string sample_bytes(long count) {
  std::string bytes(static_cast<size_t>(count) * 4, '\0');
  for (long i = 0; i < count; i++) {
    float v = 1.0f + static_cast<float>(i) * 0.25f;
    memcpy(&bytes[static_cast<size_t>(i) * 4], &v, 4);
  }
  return bytes;
}

struct ShortRead {
  const char* name;
  long claimed;    // bytes the stream says it holds
  long delivered;  // bytes it actually delivers
  int samples;     // whole samples expected in the array
};
void PrintTo(const ShortRead& c, std::ostream* os) { *os << c.name; }

class ReadLoopFile : public ::testing::TestWithParam<ShortRead> {};

TEST_P(ReadLoopFile, AShortReadKeepsWholeChunksAndZeroesTheRestInsideTheArray) {
  const ShortRead& c = GetParam();
  constexpr int kSize = 120000;
  constexpr int kGuard = 16;
  FakeFile fake{sample_bytes(100000).substr(0, static_cast<size_t>(c.delivered)), c.claimed};
  FILE* file = fopencookie(&fake, "r", {fake_read, nullptr, fake_seek, nullptr});
  ASSERT_NE(file, nullptr);
  std::vector<t_word> words(kSize + kGuard);
  for (t_word& w : words) w.w_float = -7;
  std::vector<float> scratch(velkor::kReadChunkSamples);

  velkor::LoopFileRead read = velkor::read_loop_file(file, words.data(), kSize, scratch.data());
  fclose(file);

  EXPECT_FALSE(read.complete);
  EXPECT_EQ(read.samples, c.samples);
  for (int i = 0; i < c.samples; i++) {
    ASSERT_EQ(words[i].w_float, 1.0f + static_cast<float>(i) * 0.25f) << "sample " << i;
  }
  for (int i = c.samples; i < kSize; i++) ASSERT_EQ(words[i].w_float, 0) << "sample " << i;
  for (int i = kSize; i < kSize + kGuard; i++) ASSERT_EQ(words[i].w_float, -7) << "past the end";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLoopFile,
    ::testing::Values(ShortRead{"InTheFirstChunk", 400000, 100, 0},
                      ShortRead{"InTheSecondChunk", 400000, 131072, 32768},
                      ShortRead{"InTheRemainder", 400000, 399999, 98304},
                      ShortRead{"NothingAtAll", 400000, 0, 0},
                      ShortRead{"SizeUnknown", -1, 400000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged file's infinities and NaNs would be played and overdubbed for good.
TEST(ReadLoopFile, NonFiniteSamplesAreLoadedAsSilence) {
  const float samples[] = {0.5f, __builtin_nanf(""), __builtin_inff(), -__builtin_inff(), -0.25f};
  std::string bytes(reinterpret_cast<const char*>(samples), sizeof samples);
  FakeFile fake{bytes, static_cast<long>(bytes.size())};
  FILE* file = fopencookie(&fake, "r", {fake_read, nullptr, fake_seek, nullptr});
  ASSERT_NE(file, nullptr);
  std::vector<t_word> words(5);
  std::vector<float> scratch(velkor::kReadChunkSamples);
  velkor::LoopFileRead read = velkor::read_loop_file(file, words.data(), 5, scratch.data());
  fclose(file);
  EXPECT_EQ(read.samples, 5);
  std::vector<float> loaded;
  for (const t_word& w : words) loaded.push_back(w.w_float);
  EXPECT_EQ(loaded, (std::vector<float>{0.5f, 0, 0, 0, -0.25f}));
}

}  // namespace

// The bridge reads the runner's replies in blocks: a reply split across reads, or longer
// than a line may be, must still come out as the lines the runner wrote.
#include "runner_link.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class Replies : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    reader = std::make_unique<velkor::ReplyReader>();
  }
  void TearDown() override {
    close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
  }

  void write_bytes(const std::string& bytes) {
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Every line there is now, with at most `reads` reads of the pipe.
  std::vector<std::string> lines(int reads = 16) {
    std::vector<std::string> got;
    while (const char* line = velkor::next_reply_line(reader.get(), ends[0], &reads)) {
      got.push_back(line);
    }
    return got;
  }

  int ends[2] = {-1, -1};
  std::unique_ptr<velkor::ReplyReader> reader;
};

TEST_F(Replies, ALineSplitAcrossReadsComesOutWholeOnceItsNewlineHasCome) {
  write_bytes("a:true:0\nb:exit");
  EXPECT_EQ(lines(), std::vector<std::string>{"a:true:0"});
  write_bytes(" 1:256\n\nc:");
  EXPECT_EQ(lines(), (std::vector<std::string>{"b:exit 1:256", ""}));
  EXPECT_FALSE(reader->ended);
  write_bytes("NULL:-999");
  close(ends[1]);
  ends[1] = -1;
  // At the end of the pipe what is left is a last line.
  EXPECT_EQ(lines(), std::vector<std::string>{"c:NULL:-999"});
  EXPECT_TRUE(reader->ended);
  EXPECT_EQ(lines(), std::vector<std::string>{});
}

TEST_F(Replies, AnOverlongLineComesOutInPiecesOfTheLongestLine) {
  const size_t longest = velkor::kMaxReplyLine;
  write_bytes(std::string(longest, 'x') + "\n" + std::string(longest + 10, 'y') + "\nz\n");
  EXPECT_EQ(lines(), (std::vector<std::string>{std::string(longest, 'x'), "",
                                               std::string(longest, 'y'), std::string(10, 'y'),
                                               "z"}));
}

TEST_F(Replies, ARunnerThatWritesWithoutEndCannotHoldTheReader) {
  std::string many;
  for (int i = 0; i < 1000; i++) many += "n:NULL:-999\n";
  write_bytes(many);
  size_t first = lines(1).size();  // one read's worth
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, 1000u);
  EXPECT_EQ(first + lines().size(), 1000u);  // the rest on the next turn
}

}  // namespace

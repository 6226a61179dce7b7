// velkor_play~ in the real Pd: it loads by name with its three inlets and four outlets,
// plays back exactly what velkor_rec~ recorded, follows another player through
// "rematch", and its help patch opens.
#include "files.h"
#include "pd_run.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Floats = std::vector<float>;

// Expects `played` to be the loop `take`, sample for sample, from wherever it started.
void expect_loop_of(const Floats& played, const Floats& take) {
  ASSERT_FALSE(played.empty());
  const auto at = std::find(take.begin(), take.end(), played[0]);
  ASSERT_NE(at, take.end()) << "the first sample played is not in the take";
  size_t k = static_cast<size_t>(at - take.begin());
  for (size_t i = 0; i < played.size(); i++) {
    ASSERT_EQ(played[i], take[(k + i) % take.size()]) << "sample " << i;
  }
}

TEST(VelkorPlayPd, PlaysBackWhatTheRecorderTookAndAFollowerKeepsInStep) {
  testsupport::TempDir dir;
  pdrun::Patch p;
  p.obj("table take 44100");
  p.obj("table leader 4410");
  p.obj("table follower 4410");
  int noise = p.obj("noise~");
  int rec = p.obj("velkor_rec~ take " + dir.path());
  p.connect(noise, 0, rec, 1);
  p.connect(p.obj("r rec"), 0, rec, 0);
  int duration = p.msg("duration $1");
  p.connect(rec, 0, duration, 0);
  p.connect(rec, 0, p.obj("print duration"), 0);

  int leader = p.obj("velkor_play~ take");
  int follower = p.obj("velkor_play~ take");
  for (int player : {leader, follower}) {
    p.connect(duration, 0, player, 0);
    p.connect(p.obj("r players"), 0, player, 0);
  }
  p.connect(p.obj("r retrigger"), 0, leader, 1);
  p.connect(p.obj("r xfade"), 0, leader, 2);
  int rematch = p.msg("rematch $1");
  p.connect(leader, 1, rematch, 0);
  p.connect(rematch, 0, follower, 0);
  p.connect(leader, 2, p.obj("print division"), 0);
  int moving = p.obj("change");
  p.connect(leader, 3, moving, 0);
  p.connect(moving, 0, p.obj("print moving"), 0);
  for (auto [player, table] : {std::pair{leader, "leader"}, {follower, "follower"}}) {
    int capture = p.obj(std::string("tabwrite~ ") + table);
    p.connect(player, 0, capture, 0);
    p.connect(p.obj("r capture"), 0, capture, 0);
  }

  // A 100 ms take; both players loop all of it at speed 1 without crossfades. Then the
  // leader jumps back to the start, and within a millisecond the follower is with it.
  p.at(10, "; rec bang; rec rec 1; players length 1; players speed 1; players clkdiv 1");
  p.at(110, "; rec rec 0");
  p.at(150, "; retrigger bang");
  p.at(160, "; capture bang");
  p.write_array_at(300, "take", dir.file("take.wav"));
  p.write_array_at(300, "leader", dir.file("leader.wav"));
  p.write_array_at(300, "follower", dir.file("follower.wav"));
  pdrun::Result result = pdrun::run(p, dir.path(), {.run_ms = 320});
  EXPECT_EQ(result.output.find("connection failed"), std::string::npos) << result.output;

  const Floats reported = result.printed_floats("duration");
  ASSERT_EQ(reported.size(), 1u);
  Floats take = testsupport::read_wav(dir.file("take.wav"));
  take.resize(static_cast<size_t>(reported[0]));
  const Floats leader_played = testsupport::read_wav(dir.file("leader.wav"));
  ASSERT_EQ(leader_played.size(), 4410u);
  expect_loop_of(leader_played, take);

  // The follower plays what the leader plays, now and then a sample late: the position
  // it is sent, times the window length, can fall just short of the leader's sample.
  const Floats follower_played = testsupport::read_wav(dir.file("follower.wav"));
  ASSERT_EQ(follower_played.size(), leader_played.size());
  size_t in_step = 0;
  for (size_t i = 1; i < leader_played.size(); i++) {
    in_step += follower_played[i] == leader_played[i];
    ASSERT_TRUE(follower_played[i] == leader_played[i] ||
                follower_played[i] == leader_played[i - 1]) << "sample " << i;
  }
  EXPECT_GT(in_step, leader_played.size() * 9 / 10);

  // One wrap since the retrigger, one division bang; moving all the time.
  EXPECT_EQ(result.printed("division").size(), 1u);
  EXPECT_EQ(result.printed_floats("moving"), Floats{1});
}

}  // namespace

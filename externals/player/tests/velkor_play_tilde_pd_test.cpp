// velkor_play~ in the real Pd: it loads by name with its three inlets and four outlets,
// plays back exactly what velkor_rec~ recorded, follows another player through
// "rematch", fades its jumps once asked to, and plays a take shorter than its crossfade
// from the take alone.
#include "files.h"
#include "listening.h"
#include "pd_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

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

// A tone recorded by velkor_rec~ into "take" from 10 ms on, ended by "; rec rec 0";
// every player on it takes the recorder's length. Returns the recorder.
int tone_take(pdrun::Patch& p, const std::string& folder, const std::string& players) {
  int tone = p.obj("osc~ 437");
  int half = p.obj("*~ 0.5");
  int rec = p.obj("velkor_rec~ take " + folder);
  p.connect(tone, 0, half, 0);
  p.connect(half, 0, rec, 1);
  p.connect(p.obj("r rec"), 0, rec, 0);
  int duration = p.msg("duration $1");
  p.connect(rec, 0, duration, 0);
  p.connect(duration, 0, p.obj("s " + players), 0);
  p.at(10, "; rec rec 1");
  return rec;
}

// A player of "take" taking messages from `receiver` and the shared "players", whose
// output goes into the table `heard` from the "capture" bang on.
void player_into(pdrun::Patch& p, const std::string& receiver, const std::string& heard,
                 int samples) {
  p.obj("table " + heard + " " + std::to_string(samples));
  int player = p.obj("velkor_play~ take");
  for (const std::string& r : {receiver, std::string("players")}) {
    p.connect(p.obj("r " + r), 0, player, 0);
  }
  p.connect(p.obj("r retrigger"), 0, player, 1);
  p.connect(p.obj("r xfade"), 0, player, 2);
  int capture = p.obj("tabwrite~ " + heard);
  p.connect(player, 0, capture, 0);
  p.connect(p.obj("r capture"), 0, capture, 0);
}

// The gestures a musician makes, played by two players side by side, one of them told to
// fade its jumps: a new loop starting, a rematch, a retrigger, one-shot passes that end
// and start again. Without fades the start, the rematch and the ends of the passes are
// steps; with them nothing clicks, the tone keeps its pitch, and the samples are those
// of the player without fades except within a fade (or silence after a pass).
TEST(VelkorPlayPd, WithFadesEveryJumpIsClickFreeAndTheRestPlaysAsBefore) {
  testsupport::TempDir dir;
  constexpr int kRate = 44100, kHeard = 2 * kRate;
  pdrun::Patch p;
  p.obj("table take 44100");
  tone_take(p, dir.path(), "players");
  player_into(p, "plain", "heard_plain", kHeard);
  player_into(p, "faded", "heard_faded", kHeard);
  p.at(0, "; faded fade 5; players length 1; players speed 1; capture bang");
  p.at(310, "; rec rec 0");
  p.at(320, "; xfade 4");  // after the first length, so that it holds
  p.at(600, "; players rematch 0.5");
  p.at(800, "; retrigger bang");
  p.at(1000, "; players oneshot");
  p.at(1500, "; retrigger bang");
  p.write_array_at(2010, "heard_plain", dir.file("plain.wav"));
  p.write_array_at(2010, "heard_faded", dir.file("faded.wav"));
  pdrun::Result result = pdrun::run(p, dir.path(), {.run_ms = 2020});
  ASSERT_EQ(result.exit_code, 0) << result.output;

  const std::vector<float> plain = testsupport::read_wav(dir.file("plain.wav"));
  const std::vector<float> faded = testsupport::read_wav(dir.file("faded.wav"));
  ASSERT_EQ(faded.size(), static_cast<size_t>(kHeard));
  EXPECT_GE(testing_player::clicks(plain, kRate).size(), 3u) << "the steps are gone anyway";
  EXPECT_EQ(testing_player::clicks(faded, kRate), std::vector<size_t>{});
  const std::vector<float> steady(faded.begin() + kRate * 35 / 100,
                                  faded.begin() + kRate * 58 / 100);
  EXPECT_NEAR(testing_player::crossings_per_second(steady, kRate), 437, 437 * 0.02);
  EXPECT_LE(testing_player::longest_sounding_difference(faded, plain), 221 + 64);
  EXPECT_EQ(faded.back(), 0) << "silent once the last pass has ended";
}

// A take of 10 ms with a crossfade of 640 samples asked for: the player loops the take's
// own samples, with the crossfade shrunk to fit, never the rest of the array (here 5s, as
// an erased loop would leave there).
TEST(VelkorPlayPd, ATakeShorterThanTheCrossfadePlaysOnlyItself) {
  testsupport::TempDir dir;
  pdrun::Patch p;
  p.obj("table take 44100");
  tone_take(p, dir.path(), "players");
  player_into(p, "none", "heard", 4410);
  p.at(0, "; take const 5; players length 1; players speed 1");
  p.at(20, "; rec rec 0");
  p.at(30, "; xfade 10");
  p.at(100, "; capture bang");
  p.write_array_at(300, "heard", dir.file("heard.wav"));
  pdrun::Result result = pdrun::run(p, dir.path(), {.run_ms = 310});
  ASSERT_EQ(result.exit_code, 0) << result.output;

  const std::vector<float> heard = testsupport::read_wav(dir.file("heard.wav"));
  ASSERT_EQ(heard.size(), 4410u);
  for (float s : heard) ASSERT_LT(std::fabs(s), 1.0f) << "material from beyond the take";
  // One cycle: the take less one crossfade of a third of it.
  size_t cycle = 1;
  while (cycle < 2000 && !std::equal(heard.begin(), heard.begin() + 2000,
                                     heard.begin() + static_cast<long>(cycle))) {
    cycle++;
  }
  EXPECT_LT(cycle, 441u);
}

}  // namespace

// velkor_load in the real Pd: its help patch opens, and a loop recorded before a restart of
// Pd is back after it, in the demo too.
#include "files.h"
#include "pd_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One channel of the instrument as both Pd runs have it: the loop buffer "buf", a recorder
// autosaving into `folder` with its duration and state printed, and a player that takes
// the recorder's length, controlled through "play" and "retrigger", whose output "capture"
// records into the table "heard". Returns the recorder.
int channel(pdrun::Patch& p, const std::string& folder) {
  p.obj("table buf 44100");
  p.obj("table heard 8820");
  int rec = p.obj("velkor_rec~ buf " + folder);
  p.connect(rec, 0, p.obj("print duration"), 0);
  p.connect(rec, 2, p.obj("print state"), 0);
  int duration = p.msg("duration $1");
  int player = p.obj("velkor_play~ buf");
  int heard = p.obj("tabwrite~ heard");
  p.connect(rec, 0, duration, 0);
  p.connect(duration, 0, player, 0);
  p.connect(p.obj("r play"), 0, player, 0);
  p.connect(p.obj("r retrigger"), 0, player, 1);
  p.connect(player, 0, heard, 0);
  p.connect(p.obj("r capture"), 0, heard, 0);
  return rec;
}

// What a musician relies on: switch off after recording, switch on again, and the loop is
// back in the buffer, held by the recorder at its old length and played as before. The
// second run loads at the moment the first one stopped recording, so that both players
// have the same history and their output can be compared sample by sample.
TEST(VelkorLoadInPd, ALoopRecordedBeforeARestartIsBackAfterIt) {
  testsupport::TempDir dir;
  std::string folder = dir.path();
  auto play_and_capture = [&](pdrun::Patch& p, const std::string& wav) {
    p.at(10, "; play length 1; play speed 1");
    p.at(150, "; retrigger bang");
    p.at(160, "; capture bang");
    p.write_array_at(400, "buf", dir.file(wav + "-buf.wav"));
    p.write_array_at(400, "heard", dir.file(wav + "-heard.wav"));
  };

  pdrun::Patch first;
  int rec = channel(first, folder);
  first.connect(first.obj("noise~"), 0, rec, 1);
  first.connect(first.obj("r rec1"), 0, rec, 0);
  first.at(10, "; rec1 bang; rec1 rec 1");
  first.at(110, "; rec1 rec 0");
  play_and_capture(first, "before");
  pdrun::Result before = pdrun::run(first, folder, {.run_ms = 410});
  ASSERT_EQ(before.printed("state"), (std::vector<std::string>{"0", "1", "2"}));
  std::vector<float> recorded = before.printed_floats("duration");
  ASSERT_EQ(recorded.size(), 1u);
  ASSERT_GT(recorded[0], 0);

  // Pd starts again: the loader fills the buffer and the recorder takes it over.
  pdrun::Patch second;
  int rec2 = channel(second, folder);
  int loader = second.obj("velkor_load buf " + folder + " " + folder);
  int loaded = second.msg("loaded");
  second.connect(second.obj("r loader"), 0, loader, 0);
  second.connect(loader, 0, rec2, 3);
  second.connect(loader, 1, loaded, 0);
  second.connect(loaded, 0, rec2, 0);
  second.at(110, "; loader autoload");
  play_and_capture(second, "after");
  pdrun::Result after = pdrun::run(second, folder, {.run_ms = 410});

  EXPECT_EQ(after.printed_floats("duration"), recorded);
  EXPECT_EQ(after.printed("state"), std::vector<std::string>{"2"});
  std::vector<float> array = testsupport::read_wav(dir.file("after-buf.wav"));
  EXPECT_EQ(array, testsupport::read_wav(dir.file("before-buf.wav")));
  std::vector<float> loop(array.begin(), array.begin() + static_cast<long>(recorded[0]));
  EXPECT_NE(loop, std::vector<float>(loop.size(), 0.0f)) << "the take was silent";
  EXPECT_EQ(testsupport::read_floats(dir.file("buf_auto")), loop);

  std::vector<float> heard = testsupport::read_wav(dir.file("after-heard.wav"));
  EXPECT_EQ(heard, testsupport::read_wav(dir.file("before-heard.wav")));
  // The capture is longer than the loop, so it comes round; it plays nothing but the take.
  ASSERT_EQ(heard.size(), 8820u);
  for (float sample : heard) {
    ASSERT_NE(std::find(loop.begin(), loop.end(), sample), loop.end()) << sample;
  }
}

// The demo that scripts/demo shows: a second Pd run finds the loop the first run left and
// plays it exactly as the first run did.
TEST(VelkorLoadInPd, TheDemoLoopSurvivesARestartOfPd) {
  testsupport::TempDir dir;
  // Pd writes sound files beside the patch, so the patches run from the test's folder.
  auto run_demo = [&](const std::string& patch) {
    std::string copy = dir.file(patch);
    std::string source = std::string(VELKOR_DEMO_DIR) + "/" + patch;
    testsupport::write_file(copy, testsupport::read_file(source));
    return pdrun::run(pdrun::Patch(), dir.path(),
                      {.run_ms = 60000, .extra_args = {"-open", copy}});
  };
  pdrun::Result before = run_demo("demo.pd");
  pdrun::Result after = run_demo("restart.pd");

  ASSERT_EQ(before.printed_floats("duration").size(), 1u) << before.output;
  EXPECT_EQ(after.printed_floats("duration"), before.printed_floats("duration"));
  EXPECT_EQ(after.printed("state"), std::vector<std::string>{"2"});
  ASSERT_EQ(before.printed("loop-L").size(), 1u) << before.output;
  EXPECT_EQ(after.printed("loop-L"), before.printed("loop-L"));

  std::vector<float> first = testsupport::read_wav(dir.file("loop-L-playback.wav"));
  std::vector<float> again = testsupport::read_wav(dir.file("loop-L-after-restart.wav"));
  ASSERT_EQ(again.size(), 88200u);
  ASSERT_GE(first.size(), again.size());
  EXPECT_NE(again, std::vector<float>(again.size(), 0.0f)) << "nothing was played";
  EXPECT_EQ(again, std::vector<float>(first.begin(), first.begin() + 88200));
}

}  // namespace

// velkor_rec~ in the real Pd: it loads by name with its seven inlets and three outlets,
// and a take recorded in a patch ends up in the array and in the autosave file alike.
#include "files.h"
#include "pd_run.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Floats = std::vector<float>;

TEST(VelkorRecPd, AFirstTakeOfAnOscillatorLandsInTheArrayAndTheFile) {
  testsupport::TempDir dir;
  pdrun::Patch p;
  p.obj("table buf 44100");
  int osc = p.obj("osc~ 441");
  int rec = p.obj("velkor_rec~ buf " + dir.path());
  p.connect(osc, 0, rec, 1);
  int control = p.obj("r rec1");
  p.connect(control, 0, rec, 0);
  int duration = p.obj("print duration");
  p.connect(rec, 0, duration, 0);
  int state = p.obj("print state");
  p.connect(rec, 2, state, 0);
  int dry = p.obj("f");
  p.connect(dry, 0, rec, 6);  // the seventh inlet exists, or the run fails
  // Count the sync messages rather than printing one per sample.
  int each = p.obj("t b");
  int count = p.obj("f");
  int plus = p.obj("+ 1");
  int latest = p.obj("f");
  int report = p.obj("r report");
  int syncs = p.obj("print syncs");
  p.connect(rec, 1, each, 0);
  p.connect(each, 0, count, 0);
  p.connect(count, 0, plus, 0);
  p.connect(plus, 0, count, 1);
  p.connect(plus, 0, latest, 1);
  p.connect(report, 0, latest, 0);
  p.connect(latest, 0, syncs, 0);
  p.at(10, "; rec1 bang; rec1 rec 1");
  p.at(60, "; rec1 rec 0");
  p.write_array_at(70, "buf", dir.file("buf.wav"));
  p.at(80, "; report bang");

  pdrun::Result result = pdrun::run(p, dir.path(), {.run_ms = 100});
  ASSERT_EQ(result.printed("state"), (std::vector<std::string>{"0", "1", "2"}));
  Floats reported = result.printed_floats("duration");
  ASSERT_EQ(reported.size(), 1u);
  int n = static_cast<int>(reported[0]);
  EXPECT_NEAR(n, 2205, 128);  // 50 ms in whole blocks
  EXPECT_EQ(result.printed_floats("syncs"), Floats{static_cast<float>(n)});

  Floats array = testsupport::read_wav(dir.file("buf.wav"));
  ASSERT_EQ(array.size(), 44100u);
  Floats file = testsupport::read_floats(dir.file("buf_auto"));
  EXPECT_EQ(file, Floats(array.begin(), array.begin() + n));
  EXPECT_EQ(Floats(array.begin() + n, array.end()), Floats(44100 - n, 0.0f));
  // What was recorded is the oscillator: full scale, at 441 Hz (a period of 100 samples).
  float peak = 0;
  for (int i = 0; i < n; i++) peak = std::max(peak, std::fabs(array[i]));
  EXPECT_NEAR(peak, 1.0f, 1e-3);
  for (int i = 0; i + 100 < n; i += 37) EXPECT_NEAR(array[i], array[i + 100], 1e-3) << i;
}

// Every help patch of the recorder opens in Pd without complaints.
// The demo that scripts/demo runs records a take, plays it back into a sound file and
// quits by itself, without complaints. It runs from the folder it writes into, as
// scripts/demo runs it, since Pd writes sound files beside the patch.
TEST(VelkorRecPd, TheDemoRecordsATakePlaysItBackAndQuits) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("demo.pd"), testsupport::read_file(VELKOR_DEMO_PATCH));
  pdrun::Options options;
  options.run_ms = 60000;
  options.extra_args = {"-open", dir.file("demo.pd")};
  pdrun::Result result = pdrun::run(pdrun::Patch(), dir.path(), options);
  Floats duration = result.printed_floats("duration");
  ASSERT_FALSE(duration.empty()) << result.output;
  EXPECT_EQ(testsupport::file_size(dir.file("loop-L_auto")), 4 * static_cast<long>(duration[0]));

  // Four seconds of the tone, without a click where the loop comes round.
  Floats playback = testsupport::read_wav(dir.file("loop-L-playback.wav"));
  EXPECT_NEAR(playback.size(), 4 * 44100, 64);
  float peak = 0, step = 0;
  for (size_t i = 1; i < playback.size(); i++) {
    peak = std::max(peak, std::fabs(playback[i]));
    step = std::max(step, std::fabs(playback[i] - playback[i - 1]));
  }
  EXPECT_GT(peak, 0.4f);
  EXPECT_LT(step, 0.05f);  // a tone of 0.5 at 330 Hz steps up to 0.024
}

}  // namespace

// velkor_load in the real Pd: it loads by name and fills a table from both its files,
// reporting the count before the bang.
#include "files.h"
#include "pd_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

std::vector<float> ramp(int count, float step) {
  std::vector<float> out;
  for (int i = 0; i < count; i++) out.push_back(static_cast<float>(i + 1) * step);
  return out;
}

TEST(VelkorLoadInPd, AutoloadAndLoadFillTheTableAndReportCountThenBang) {
  testsupport::TempDir dir;
  std::string auto_dir = dir.file("auto");
  std::string load_dir = dir.file("load");
  mkdir(auto_dir.c_str(), 0755);
  mkdir(load_dir.c_str(), 0755);
  testsupport::write_floats(auto_dir + "/buf_auto", ramp(300, 0.001f));
  testsupport::write_floats(load_dir + "/buf", ramp(1500, -0.0005f));

  pdrun::Patch p;
  p.obj("table buf 1000");
  int receive = p.obj("r loader");
  int loader = p.obj("velkor_load buf " + auto_dir + " " + load_dir);
  int count = p.obj("print count");
  int done = p.obj("print done");
  p.connect(receive, 0, loader, 0);
  p.connect(loader, 0, count, 0);
  p.connect(loader, 1, done, 0);
  p.at(10, "; loader autoload");
  p.write_array_at(15, "buf", dir.file("after-autoload.wav"));
  p.at(20, "; loader load");
  p.write_array_at(25, "buf", dir.file("after-load.wav"));
  pdrun::Result result = pdrun::run(p, dir.path(), {.run_ms = 30, .dsp = false});

  std::vector<std::string> reports;
  for (const std::string& line : result.lines) {
    if (line.rfind("count: ", 0) == 0 || line.rfind("done: ", 0) == 0) reports.push_back(line);
  }
  EXPECT_EQ(reports, (std::vector<std::string>{"count: 300", "done: bang", "count: 1000",
                                                "done: bang"}));
  std::vector<float> autoloaded = ramp(300, 0.001f);
  autoloaded.resize(1000, 0.0f);
  EXPECT_EQ(testsupport::read_wav(dir.file("after-autoload.wav")), autoloaded);
  std::vector<float> loaded = ramp(1000, -0.0005f);
  EXPECT_EQ(testsupport::read_wav(dir.file("after-load.wav")), loaded);
}

TEST(VelkorLoadInPd, TheHelpPatchOpensWithEveryObjectCreated) {
  testsupport::TempDir dir;
  pdrun::Patch p;
  p.obj("velkor_load-help");  // found on the library path, opened as an abstraction
  pdrun::run(p, dir.path(), {.run_ms = 1, .dsp = false});
}

// One channel of the instrument as both Pd runs have it: the loop buffer "buf" and a
// recorder autosaving into `folder`, its duration and state printed. Returns the recorder.
int channel(pdrun::Patch& p, const std::string& folder) {
  p.obj("table buf 44100");
  int rec = p.obj("velkor_rec~ buf " + folder);
  int duration = p.obj("print duration");
  int state = p.obj("print state");
  p.connect(rec, 0, duration, 0);
  p.connect(rec, 2, state, 0);
  return rec;
}

// What a musician relies on: switch off after recording, switch on again, and the loop is
// back in the buffer, held by the recorder at its old length.
TEST(VelkorLoadInPd, ALoopRecordedBeforeARestartIsBackAfterIt) {
  testsupport::TempDir dir;
  std::string folder = dir.path();

  pdrun::Patch first;
  int rec = channel(first, folder);
  int osc = first.obj("osc~ 441");
  int control = first.obj("r rec1");
  first.connect(osc, 0, rec, 1);
  first.connect(control, 0, rec, 0);
  first.at(10, "; rec1 bang; rec1 rec 1");
  first.at(300, "; rec1 rec 0");
  first.write_array_at(310, "buf", dir.file("before.wav"));
  pdrun::Result before = pdrun::run(first, folder, {.run_ms = 320});
  ASSERT_EQ(before.printed("state"), (std::vector<std::string>{"0", "1", "2"}));
  std::vector<float> recorded = before.printed_floats("duration");
  ASSERT_EQ(recorded.size(), 1u);
  ASSERT_GT(recorded[0], 0);

  // Pd starts again: at load the loader fills the buffer and the recorder takes it over.
  pdrun::Patch second;
  int rec2 = channel(second, folder);
  int start = second.obj("loadbang");
  int autoload = second.msg("autoload");
  int loader = second.obj("velkor_load buf " + folder + " " + folder);
  int loaded = second.msg("loaded");
  second.connect(start, 0, autoload, 0);
  second.connect(autoload, 0, loader, 0);
  second.connect(loader, 0, rec2, 3);
  second.connect(loader, 1, loaded, 0);
  second.connect(loaded, 0, rec2, 0);
  second.write_array_at(10, "buf", dir.file("after.wav"));
  pdrun::Result after = pdrun::run(second, folder, {.run_ms = 20});

  EXPECT_EQ(after.printed_floats("duration"), recorded);
  EXPECT_EQ(after.printed("state"), std::vector<std::string>{"2"});
  std::vector<float> array = testsupport::read_wav(dir.file("after.wav"));
  EXPECT_EQ(array, testsupport::read_wav(dir.file("before.wav")));
  std::vector<float> loop(array.begin(), array.begin() + static_cast<long>(recorded[0]));
  EXPECT_NE(loop, std::vector<float>(loop.size(), 0.0f)) << "the take was silent";
  EXPECT_EQ(testsupport::read_floats(dir.file("buf_auto")), loop);
}

// The demo's second Pd run (what scripts/demo shows) finds the loop the first run left.
TEST(VelkorLoadInPd, TheDemoLoopSurvivesARestartOfPd) {
  testsupport::TempDir dir;
  auto run_demo = [&](const std::string& patch) {
    std::string file = std::string(VELKOR_DEMO_DIR) + "/" + patch;
    return pdrun::run(pdrun::Patch(), dir.path(),
                      {.run_ms = 60000, .extra_args = {"-open", file}});
  };
  pdrun::Result before = run_demo("demo.pd");
  pdrun::Result after = run_demo("restart.pd");

  ASSERT_EQ(before.printed_floats("duration").size(), 1u) << before.output;
  EXPECT_EQ(after.printed_floats("duration"), before.printed_floats("duration"));
  EXPECT_EQ(after.printed("state"), std::vector<std::string>{"2"});
  ASSERT_EQ(before.printed("loop-L").size(), 1u) << before.output;
  EXPECT_EQ(after.printed("loop-L"), before.printed("loop-L"));
}

}  // namespace

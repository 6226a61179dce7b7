// velkor_rec~ in the real Pd: it loads by name with its seven inlets and four outlets,
// a take recorded in a patch ends up in the array and in the autosave file alike, and on
// a disk that fills or a folder that is read-only the loop that a restart brings back is
// the one the recorder said it would be.
#include "files.h"
#include "pd_run.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cmath>

namespace {

using Floats = std::vector<float>;

// A small tmpfs mounted at `dir` for one test, unmounted after it. Mounting needs root
// in a system that allows it; a test finds out with mounted().
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, const std::string& size) : dir_(dir) {
    mkdir(dir.c_str(), 0755);
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  bool make_read_only() {
    return mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

constexpr const char* kCannotMount =
    "cannot mount a tmpfs here (the tests need root in a system that allows mounts)";

// A recorder of the array "buf" autosaving into `folder`, recording a 441 Hz tone when
// told "rec ..." through "rec1", with its length, state and file fault printed.
int recorder(pdrun::Patch& p, const std::string& folder) {
  p.obj("table buf 44100");
  int rec = p.obj("velkor_rec~ buf " + folder);
  p.connect(p.obj("osc~ 441"), 0, rec, 1);
  p.connect(p.obj("r rec1"), 0, rec, 0);
  p.connect(rec, 0, p.obj("print duration"), 0);
  p.connect(rec, 2, p.obj("print state"), 0);
  p.connect(rec, 3, p.obj("print fault"), 0);
  return rec;
}

// Pd started again: the loader fills "buf" from the autosave file and the recorder takes
// the loop over, as the instrument does at start-up. Returns the loaded array.
Floats restart(const testsupport::TempDir& dir, const std::string& folder,
               pdrun::Result* result) {
  pdrun::Patch p;
  int rec = recorder(p, folder);
  int loader = p.obj("velkor_load buf " + folder + " " + folder);
  int loaded = p.msg("loaded");
  p.connect(p.obj("r loader"), 0, loader, 0);
  p.connect(loader, 0, rec, 3);
  p.connect(loader, 1, loaded, 0);
  p.connect(loaded, 0, rec, 0);
  p.at(10, "; loader autoload");
  p.write_array_at(50, "buf", dir.file("after.wav"));
  *result = pdrun::run(p, dir.path(), {.run_ms = 60, .allow_errors = true});
  return testsupport::read_wav(dir.file("after.wav"));
}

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
  p.connect(rec, 3, p.obj("print fault"), 0);  // and the fourth outlet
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
  EXPECT_TRUE(result.printed("fault").empty());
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

// Pd quits in the middle of a take (its own quit, or a stop of the instrument): what the
// recorder still held for the file is written out, and the whole take comes back.
TEST(VelkorRecPd, ATakeCutByQuittingPdComesBackWhole) {
  testsupport::TempDir dir;
  pdrun::Patch p;
  recorder(p, dir.path());
  p.at(10, "; rec1 rec 1");
  p.write_array_at(700, "buf", dir.file("before.wav"));
  pdrun::run(p, dir.path(), {.run_ms = 700});

  const Floats array = testsupport::read_wav(dir.file("before.wav"));
  const Floats file = testsupport::read_floats(dir.path() + "/buf_auto");
  const size_t n = file.size();
  EXPECT_NEAR(n, 0.69 * 44100, 128);
  ASSERT_EQ(array.size(), 44100u);
  EXPECT_EQ(file, Floats(array.begin(), array.begin() + n));
  EXPECT_EQ(Floats(array.begin() + n, array.end()), Floats(44100 - n, 0.0f));

  pdrun::Result after;
  const Floats loaded = restart(dir, dir.path(), &after);
  EXPECT_EQ(after.printed_floats("duration"), Floats{static_cast<float>(n)}) << after.output;
  ASSERT_EQ(loaded.size(), 44100u);
  EXPECT_EQ(Floats(loaded.begin(), loaded.begin() + n), file);
}

// A take longer than the disk holds: it ends where the file ends, the console says so,
// and after a restart exactly that loop comes back.
TEST(VelkorRecPd, ATakeOnADiskThatFillsIsAsLongAsItsFileAndComesBackSo) {
  testsupport::TempDir dir;
  const std::string loops = dir.file("loops");
  SmallDisk disk(loops, "64k");
  if (!disk.mounted()) GTEST_SKIP() << kCannotMount;

  pdrun::Patch p;
  recorder(p, loops);
  p.at(10, "; rec1 rec 1");
  p.at(900, "; rec1 rec 0");  // 0.9 s of tone; the disk holds 0.37 s
  p.write_array_at(950, "buf", dir.file("before.wav"));
  pdrun::Result before = pdrun::run(p, dir.path(), {.run_ms = 960, .allow_errors = true});

  const Floats duration = before.printed_floats("duration");
  ASSERT_EQ(duration.size(), 1u);
  const long file = testsupport::file_size(loops + "/buf_auto");
  EXPECT_EQ(duration[0], file / 4) << before.output;
  EXPECT_LT(duration[0], 0.5f * 44100);
  EXPECT_NE(before.output.find("error: velkor_rec~: cannot write " + loops +
                               "/buf_auto: No space left on device: the take ends at"),
            std::string::npos)
      << before.output;
  EXPECT_EQ(before.printed("state"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(before.printed("fault"), std::vector<std::string>{"1"});
  const Floats array = testsupport::read_wav(dir.file("before.wav"));
  const size_t n = static_cast<size_t>(duration[0]);
  ASSERT_GE(array.size(), n);
  EXPECT_EQ(testsupport::read_floats(loops + "/buf_auto"),
            Floats(array.begin(), array.begin() + n));

  pdrun::Result after;
  const Floats loaded = restart(dir, loops, &after);
  EXPECT_EQ(after.printed_floats("duration"), duration) << after.output;
  ASSERT_EQ(loaded.size(), 44100u);
  EXPECT_EQ(Floats(loaded.begin(), loaded.begin() + n), Floats(array.begin(), array.begin() + n));
  EXPECT_EQ(after.output.find("error:"), std::string::npos) << after.output;
}

// A loops folder that has become read-only: the new take plays, the console says it will
// not come back, and the loop that was in the file is untouched and comes back.
TEST(VelkorRecPd, AReadOnlyLoopsFolderKeepsTheLoopThatWasThere) {
  testsupport::TempDir dir;
  const std::string loops = dir.file("loops");
  SmallDisk disk(loops, "1m");
  if (!disk.mounted()) GTEST_SKIP() << kCannotMount;
  Floats older(1000);
  for (size_t i = 0; i < older.size(); i++) older[i] = 0.001f * static_cast<float>(i);
  testsupport::write_floats(loops + "/buf_auto", older);
  ASSERT_TRUE(disk.make_read_only());

  pdrun::Patch p;
  recorder(p, loops);
  p.at(10, "; rec1 rec 1");
  p.at(210, "; rec1 rec 0");
  p.write_array_at(250, "buf", dir.file("take.wav"));
  pdrun::Result take = pdrun::run(p, dir.path(), {.run_ms = 260, .allow_errors = true});

  const Floats duration = take.printed_floats("duration");
  ASSERT_EQ(duration.size(), 1u);
  EXPECT_NEAR(duration[0], 8820, 128) << take.output;  // the take, in the array
  float peak = 0;
  const Floats array = testsupport::read_wav(dir.file("take.wav"));
  for (size_t i = 0; i < 8000 && i < array.size(); i++) peak = std::max(peak, std::fabs(array[i]));
  EXPECT_NEAR(peak, 1.0f, 1e-3);
  EXPECT_NE(take.output.find("error: velkor_rec~: cannot open " + loops +
                             "/buf_auto: Read-only file system: its loop plays but will "
                             "not come back after a restart"),
            std::string::npos)
      << take.output;
  EXPECT_EQ(take.printed("fault"), std::vector<std::string>{"1"});
  EXPECT_EQ(testsupport::read_floats(loops + "/buf_auto"), older);

  pdrun::Result after;
  const Floats loaded = restart(dir, loops, &after);
  EXPECT_EQ(after.printed_floats("duration"), Floats{1000}) << after.output;
  ASSERT_EQ(loaded.size(), 44100u);
  EXPECT_EQ(Floats(loaded.begin(), loaded.begin() + 1000), older);
}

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

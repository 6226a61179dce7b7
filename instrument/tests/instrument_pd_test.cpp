// The instrument in the real Pd: every patch opens cleanly, a short performance rendered
// offline sounds as the score says, and the installed copy plays on its own.
#include "files.h"
#include "pd_run.h"
#include "process.h"
#include "stereo_wav.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

constexpr int kRate = 44100;
const std::string kSource = VELKOR_SOURCE_DIR;

std::vector<std::string> files_in(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        found.push_back(dir + "/" + name);
      }
    }
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Renders a score with demo/render against a library folder (the environment's extra
// "NAME=value" settings passed on).
testsupport::ProcessResult render_with(const std::string& score, const std::string& out,
                                       const std::string& library,
                                       std::vector<std::string> env = {}) {
  std::vector<std::string> argv = {"/usr/bin/env", std::string("PD=") + VELKOR_PD_EXECUTABLE};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.insert(argv.end(), {kSource + "/demo/render", score, out, library});
  return testsupport::run_process(argv, "", 300);
}

// The same; fails the test if the render fails or Pd reports an error.
void render(const std::string& score, const std::string& out, const std::string& library) {
  testsupport::ProcessResult r = render_with(score, out, library);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_EQ(r.err.find("error"), std::string::npos) << r.err;
}

// A tmpfs of `size` mounted on a folder for as long as it lives (mounted() false where
// mounting is not permitted).
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, const std::string& size) : folder_(folder) {
    testsupport::ProcessResult r = testsupport::run_process(
        {"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder}, "", 30);
    mounted_ = r.exit_code == 0;
  }
  ~SmallDisk() {
    if (mounted_) testsupport::run_process({"umount", folder_}, "", 30);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

std::vector<float> span(const std::vector<float>& s, double from_s, double to_s) {
  auto from = std::min(s.size(), static_cast<size_t>(from_s * kRate));
  auto to = std::min(s.size(), static_cast<size_t>(to_s * kRate));
  return {s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to)};
}

float peak(const std::vector<float>& s) {
  float p = 0;
  for (float v : s) p = std::max(p, std::fabs(v));
  return p;
}

// The largest difference between the signal from `from_s` to `to_s` and the same stretch
// `period` samples later.
float repeat_error(const std::vector<float>& s, double from_s, double to_s, size_t period) {
  auto from = static_cast<size_t>(from_s * kRate), to = static_cast<size_t>(to_s * kRate);
  if (to + period > s.size()) return INFINITY;
  float worst = 0;
  for (size_t i = from; i < to; ++i) worst = std::max(worst, std::fabs(s[i] - s[i + period]));
  return worst;
}

// The log line of the event at `time` (for example "   3.60 s  rec-L  1  | L: ...").
std::string log_line(const std::string& log, const std::string& time) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t text = line.find_first_not_of(' ');
    if (text != std::string::npos && line.compare(text, time.size() + 4, time + " s  ") == 0 &&
        line.find('|') != std::string::npos) {
      return line;
    }
  }
  return "";
}

// The playhead positions "at x.xx" of L and R in a log line (not the recorder's "rec at").
std::pair<float, float> positions(const std::string& line) {
  auto l = line.find(" s at "), r = line.find(" s at ", l + 1);
  if (l == std::string::npos || r == std::string::npos) return {-1, -1};
  return {std::stof(line.substr(l + 6)), std::stof(line.substr(r + 6))};
}

TEST(InstrumentInPd, EveryInstrumentPatchAndHelpPatchOpensWithoutAnError) {
  std::vector<std::string> patches = files_in(pdrun::library_dir() + "/instrument", ".pd");
  ASSERT_GE(patches.size(), 12u);
  for (const std::string& help : files_in(pdrun::library_dir(), "-help.pd")) patches.push_back(help);
  for (const std::string& patch : patches) {
    SCOPED_TRACE(patch);
    testsupport::TempDir dir;
    pdrun::run(pdrun::Patch(), dir.path(),
               {.run_ms = 200,
                .extra_args = {"-path", pdrun::library_dir() + "/instrument", "-open", patch}});
  }
}

// What a listener notices in a short performance (instrument/tests/short.score): a take on
// L from 0.3 s to 1.3 s, a linked take (L overdubs, R records its first take) from 3.6 s to
// 4.6 s, R erased at 5.6 s and taken again from 6.5 s to 7.3 s, a restart of Pd at 16 s.
TEST(InstrumentInPd, AShortPerformanceSoundsAndShowsWhatItsScoreSays) {
  testsupport::TempDir dir;
  render(kSource + "/instrument/tests/short.score", dir.path(), pdrun::library_dir());
  const StereoWav wav = read_stereo_wav(dir.file("performance.wav"));
  const std::string log = testsupport::read_file(dir.file("performance-log.txt"));
  auto loops = [&](const std::string& name) { return dir.file("run/velkor-loops/" + name); };
  // A loop comes round every recorded length less the crossfade where its end meets its
  // start (the instrument's default: 10 units of 64 samples).
  auto period = [&](const std::string& side) {
    return static_cast<size_t>(testsupport::file_size(loops("loop-" + side + "_auto")) / 4 - 640);
  };
  ASSERT_EQ(wav.left.size(), static_cast<size_t>(18 * kRate));

  // Silence until the first take ends, then the loop repeats.
  EXPECT_EQ(peak(span(wav.left, 0, 1.3)), 0.0f);
  EXPECT_EQ(peak(span(wav.right, 0, 3.6)), 0.0f);
  EXPECT_GT(peak(span(wav.left, 1.4, 3.5)), 0.1f);
  EXPECT_NEAR(static_cast<double>(period("L")), 1.0 * kRate, 1000);
  EXPECT_EQ(repeat_error(wav.left, 1.4, 2.4, period("L")), 0.0f);

  // Linked, R follows L: the linked take gives R L's length and L's playhead.
  auto [l, r] = positions(log_line(log, "4.70"));
  EXPECT_NEAR(l, r, 0.03) << log_line(log, "4.70");
  EXPECT_GT(peak(span(wav.right, 4.7, 5.5)), 0.1f);

  // R is silent from its erase to the end of its next take, then loops again.
  EXPECT_EQ(peak(span(wav.right, 5.62, 7.3)), 0.0f);
  EXPECT_GT(peak(span(wav.right, 7.4, 16)), 0.1f);
  EXPECT_EQ(repeat_error(wav.right, 7.5, 8.5, period("R")), 0.0f);

  // The save jobs left durable copies equal to the buffers.
  for (const char* side : {"L", "R"}) {
    SCOPED_TRACE(side);
    std::vector<float> loop = testsupport::read_floats(loops(std::string("loop-") + side + "_auto"));
    ASSERT_FALSE(loop.empty());
    EXPECT_EQ(testsupport::read_floats(loops(std::string("saved/loop-") + side)), loop);
  }

  // After the restart (16 s) both loops are back and repeat with their own periods.
  EXPECT_GT(peak(span(wav.left, 16.1, 18)), 0.1f);
  EXPECT_GT(peak(span(wav.right, 16.1, 18)), 0.1f);
  EXPECT_EQ(repeat_error(wav.left, 16.1, 16.8, period("L")), 0.0f);
  EXPECT_EQ(repeat_error(wav.right, 16.1, 16.8, period("R")), 0.0f);

  // The log shows the states and LED codes.
  struct Expected {
    const char* time;
    const char* text;
  };
  for (const Expected& e : std::initializer_list<Expected>{
           {"0.30", "L: first take LED 2/red"},
           {"1.40", "L: loop       LED 1/green"},
           {"3.60", "L: overdub    LED 2/red"},
           {"3.60", "R: first take LED 2/red"},
           {"3.60", "link 1"},
           {"4.70", "R: loop       LED 1/green"},
           {"5.60", "R: empty"},
           {"7.40", "R: loop"},
           {"16.50", "L: loop"},
           {"16.50", "R: loop"}}) {
    EXPECT_NE(log_line(log, e.time).find(e.text), std::string::npos)
        << e.time << " should show " << e.text << "\n" << log;
  }
  EXPECT_NE(log.find("job save started"), std::string::npos) << log;
}

// The loops folder on a 32 KiB disk: a take of L fills it after 0.19 s, which the recorder
// finds when it writes its first batch (0.37 s into the take). The take ends where the
// file ends: the panel and the log say the disk failed, the loop plays exactly what the
// file holds, an overdub (1.5 s to 2.3 s) works in place, and after a restart the loop
// comes back as long as before.
TEST(InstrumentInPd, ATakeOnAFullDiskKeepsWhatTheFileHoldsAndSaysSo) {
  testsupport::TempDir dir;
  const std::string loops = dir.file("loops");
  ASSERT_EQ(mkdir(loops.c_str(), 0755), 0);
  SmallDisk disk(loops, "32k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  testsupport::write_file(dir.file("full.score"),
                          "0.30 rec-L 1\n0.40 rec-L 0\n1.00 recjack-R 0\n1.50 rec-L 1\n1.60 rec-L 0\n"
                          "2.30 rec-L 1\n2.40 rec-L 0\n3.00 restart\n4.00 end\n");
  testsupport::ProcessResult r =
      render_with(dir.file("full.score"), dir.file("out"), pdrun::library_dir(), {"VELKOR_LOOPS=" + loops});
  // The recorder and the save job say why on the console, and the render counts them.
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  const StereoWav wav = read_stereo_wav(dir.file("out/performance.wav"));
  const std::string log = testsupport::read_file(dir.file("out/performance-log.txt"));
  ASSERT_EQ(wav.left.size(), static_cast<size_t>(4 * kRate)) << r.out << r.err;
  EXPECT_NE(log.find("L: disk fault"), std::string::npos) << log;

  // The file holds whole samples up to where the disk filled, and nothing after that.
  const long bytes = testsupport::file_size(loops + "/loop-L_auto");
  ASSERT_GT(bytes, 0);
  EXPECT_LE(bytes, 32 * 1024);
  EXPECT_EQ(bytes % 4, 0);
  const std::vector<float> file = testsupport::read_floats(loops + "/loop-L_auto");
  const std::vector<float> tail(file.end() - kRate / 100, file.end());
  EXPECT_GT(peak(tail), 0.01f) << "the file's last 10 ms are silent: padding, not the take";

  // The loop is as long as the file and plays it round (less the crossfade), before the
  // overdub and after the restart.
  char seconds[32];
  snprintf(seconds, sizeof seconds, "%.2f s", static_cast<double>(file.size()) / kRate);
  for (const char* time : {"1.00", "2.40", "3.50"}) {
    EXPECT_NE(log_line(log, time).find(std::string("L: loop       LED 1/green   rec 0 play 1 mode 0  ") + seconds),
              std::string::npos) << time << "\n" << log;
  }
  const size_t period = file.size() - 640;
  EXPECT_GT(peak(span(wav.left, 1.0, 2.3)), 0.1f);
  EXPECT_EQ(repeat_error(wav.left, 1.0, 1.1, period), 0.0f);
  EXPECT_GT(peak(span(wav.left, 3.1, 4.0)), 0.1f);
  EXPECT_EQ(repeat_error(wav.left, 3.1, 3.5, period), 0.0f);
}

// R's loop mode differs from L's (set with both retriggers held); a record press while
// linked copies L's into R, which R shows as it did while linked: after unlinking and a
// restart R still has L's loop mode.
TEST(InstrumentInPd, SettingsTheLinkCopiedIntoRComeBackAfterARestart) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("link.score"),
                          "0.30 retrig-L 1\n0.35 retrig-R 1\n0.40 rec-L 1\n0.45 rec-L 0\n"
                          "0.50 retrig-R 0\n0.55 retrig-L 0\n1.00 link 1\n1.30 rec-L 1\n"
                          "1.40 rec-L 0\n3.00 link 0\n3.50 restart\n4.20 retrig-R 0\n4.50 end\n");
  render(dir.file("link.score"), dir.file("out"), pdrun::library_dir());
  const std::string log = testsupport::read_file(dir.file("out/performance-log.txt"));
  const std::string before = log_line(log, "0.55"), after = log_line(log, "4.20");
  ASSERT_NE(before.find("| R: empty      LED 1/green   rec 0 play 1 mode 0"), std::string::npos)
      << log;
  EXPECT_NE(after.find("mode 1", after.find("| R: ")), std::string::npos) << log;
}

TEST(InstalledInstrument, PlaysAndSavesAgainstTheInstalledLibraryAndRunner) {
  testsupport::TempDir dir;
  const std::string prefix = dir.file("prefix");
  testsupport::ProcessResult install = testsupport::run_process(
      {VELKOR_CMAKE, "--install", VELKOR_BUILD_DIR, "--prefix", prefix}, "", 120);
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  const std::string library = prefix + "/lib/pd-externals/velkor";
  // The installed instrument finds the installed runner from its own folder.
  std::string runner = testsupport::read_file(library + "/instrument/velkor_runner.sh");
  EXPECT_NE(runner.find("\"../../../../bin\""), std::string::npos) << runner;

  testsupport::write_file(dir.file("take.score"),
                          "0.3 rec-L 1\n0.4 rec-L 0\n1.3 rec-L 1\n1.4 rec-L 0\n2.0 end\n");
  render(dir.file("take.score"), dir.file("out"), library);
  StereoWav wav = read_stereo_wav(dir.file("out/performance.wav"));
  EXPECT_GT(peak(span(wav.left, 1.4, 2.0)), 0.1f);
  // The save job ran through the installed runner and stowfile.
  std::vector<float> loop = testsupport::read_floats(dir.file("out/run/velkor-loops/loop-L_auto"));
  ASSERT_FALSE(loop.empty());
  EXPECT_EQ(testsupport::read_floats(dir.file("out/run/velkor-loops/saved/loop-L")), loop);
}

}  // namespace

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
  pdrun::Options options;
  options.run_ms = 30;
  options.dsp = false;
  pdrun::Result result = pdrun::run(p, dir.path(), options);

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
  pdrun::Options options;
  options.run_ms = 1;
  options.dsp = false;
  pdrun::run(p, dir.path(), options);
}

}  // namespace

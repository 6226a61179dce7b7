// velkor_cmd in the real Pd with the real runner. Pd's batch mode runs logical time far
// faster than real time, so where a test needs the runner to have got somewhere first,
// the patch waits on a FIFO: [file handle] blocks Pd until the runner (or the test) writes.
#include "files.h"
#include "pd_run.h"
#include "process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using testsupport::TempDir;

const std::string kRunner = VELKOR_BINDIR "/velkor_slave";
// Logical time for a patch that quits once the runner has done its work. Pd in batch mode
// runs through an hour of it in a fraction of a second, while the runner, which works at a
// lower priority than Pd, may wait that long for the processor.
constexpr double kLongEnough = 1e8;

class VelkorCmdInPd : public ::testing::Test {
 protected:
  std::string configure(const std::string& text) {
    std::string path = dir.file("velkor_slave.conf");
    testsupport::write_file(path, text);
    return path;
  }

  // [velkor_cmd] fed by [r bridge], its outlets printed as "other", "sox_left" and
  // "sox_right" (only their changes, when `changes_only`).
  int bridge(const std::string& args, bool changes_only) {
    int cmd = patch.obj("velkor_cmd " + args);
    patch.connect(patch.obj("r bridge"), 0, cmd, 0);
    const char* names[] = {"other", "sox_left", "sox_right"};
    for (int outlet = 0; outlet < 3; outlet++) {
      int print = patch.obj(std::string("print ") + names[outlet]);
      if (changes_only) {
        int change = patch.obj("change");
        patch.connect(cmd, outlet, change, 0);
        patch.connect(change, 0, print, 0);
      } else {
        patch.connect(cmd, outlet, print, 0);
      }
    }
    return cmd;
  }

  // A FIFO that the patch reads one byte from at `ms`, which holds Pd until someone
  // writes to it.
  std::string gate_at(double ms) {
    std::string fifo = dir.file("gate");
    mkfifo(fifo.c_str(), 0600);
    patch.connect(patch.obj("r gate"), 0, patch.obj("file handle"), 0);
    patch.at(ms, "; gate open " + fifo + "; gate 1; gate close");
    return fifo;
  }

  // Quits as soon as `outlet` of `cmd` goes from 1 back to 0, listing the commands first.
  void quit_when_done(int cmd, int outlet) {
    int change = patch.obj("change");
    int zero = patch.obj("sel 0");
    int quit = patch.msg("; bridge cmd debug; pd quit");
    patch.connect(cmd, outlet, change, 0);
    patch.connect(change, 0, zero, 0);
    patch.connect(zero, 0, quit, 0);
  }

  pdrun::Result run(double ms) {
    pdrun::Options options;
    options.run_ms = ms;
    options.dsp = false;
    options.allow_errors = true;  // "cmd debug" prints with pd_error
    pdrun::Result result = pdrun::run(patch, dir.path(), options);
    for (const std::string& line : result.lines) {
      EXPECT_EQ(line.find("connection failed"), std::string::npos) << result.output;
    }
    return result;
  }

  // The lines "cmd debug" printed, without Pd's "error: " prefix.
  static std::vector<std::string> debug_lines(const pdrun::Result& result) {
    std::vector<std::string> lines;
    for (const std::string& line : result.lines) {
      if (line.rfind("error: ", 0) == 0) lines.push_back(line.substr(7));
      if (line.rfind("autosave_right = ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  // A command line that waits until the patch creates `flag` with [text define].
  std::string wait_for(const std::string& flag) {
    // It gives up when the test's folder is gone, so that no runner outlives its test.
    return "while [ ! -e " + dir.file(flag) + " ]; do [ -d " + dir.path() +
           " ] || exit 1; sleep 0.01; done";
  }

  void release_at(double ms, const std::string& flag) {
    if (!has_releaser) {
      patch.connect(patch.obj("r release"), 0, patch.obj("text define released"), 0);
      has_releaser = true;
    }
    patch.at(ms, "; release set go; release write " + dir.file(flag));
  }

  TempDir dir;
  pdrun::Patch patch;
  bool has_releaser = false;
};

TEST_F(VelkorCmdInPd, ASecondSoxLeftBeforeTheReplyIsNotSentAndTheMiddleOutletHoldsUntilIt) {
  std::string log = dir.file("log");
  std::string command = wait_for("go") + "; echo ran >> " + log;
  int cmd = bridge(kRunner + " " + configure("sox_left:" + command + "\n"), false);
  quit_when_done(cmd, 1);
  patch.at(10, "; bridge cmd sox_left");
  patch.at(20, "; bridge cmd sox_left");
  release_at(1000, "go");
  pdrun::Result result = run(kLongEnough);

  std::vector<float> middle = result.printed_floats("sox_left");
  ASSERT_GE(middle.size(), 21u) << result.output;  // every tick from 50 ms to past 1000 ms
  EXPECT_EQ(std::vector<float>(middle.begin(), middle.end() - 1),
            std::vector<float>(middle.size() - 1, 1));
  EXPECT_EQ(middle.back(), 0);
  EXPECT_EQ(result.printed_floats("other"), std::vector<float>(middle.size(), 0));
  EXPECT_EQ(testsupport::read_file(log), "ran\n");  // one request reached the runner
  EXPECT_EQ(debug_lines(result),
            (std::vector<std::string>{"[1] sox_left : " + command + " : Last error=0 - idle",
                                      "autosave = 0", "autosave_right = 0"}));
}

TEST_F(VelkorCmdInPd, EachOutletReportsItsKindOfCommand) {
  int cmd = bridge(kRunner + " " + configure("sox_right_take:" + wait_for("right") + "\n" +
                                             "sox_left_take:" + wait_for("left") + "\n" +
                                             "copy:" + wait_for("copy") + "\n"),
                   true);
  quit_when_done(cmd, 0);
  patch.at(10, "; bridge cmd sox_right_take; bridge cmd sox_left_take; bridge cmd copy");
  release_at(1000, "right");
  release_at(1000, "left");
  release_at(1000, "copy");
  pdrun::Result result = run(kLongEnough);
  for (const char* outlet : {"other", "sox_left", "sox_right"}) {
    EXPECT_EQ(result.printed_floats(outlet), (std::vector<float>{1, 0})) << outlet;
  }
}

TEST_F(VelkorCmdInPd, ThreeAutosavesWithinTenSecondsSendOneAtOnceAndOneWhenTheHoldEnds) {
  std::string log = dir.file("log");
  std::string fifo = dir.file("gate");
  bridge(kRunner + " " + configure("autosave:echo save >> " + log + "\n" +
                                   "sync:echo x > " + fifo + "\n"),
         true);
  patch.at(10, "; bridge cmd autosave");
  patch.at(20, "; bridge cmd autosave");
  patch.at(30, "; bridge cmd autosave");
  // The runner reaches "sync" only after answering the first save: once Pd has read the
  // gate, that answer waits in the pipe for the next tick.
  patch.at(100, "; bridge cmd sync");
  gate_at(200);
  patch.at(9875, "; bridge cmd debug");   // 197 ticks have passed
  patch.at(10010, "; bridge cmd debug");  // the 200th has sent the pending save
  pdrun::Result result = run(10100);
  std::vector<std::string> lines = debug_lines(result);
  ASSERT_EQ(lines.size(), 8u) << result.output;
  EXPECT_EQ(lines[0], "[1] autosave : echo save >> " + log + " : Last error=0 - idle");
  EXPECT_EQ(lines[2], "autosave = 3");
  // Sent by the 200th tick; whether its answer has come back yet is up to the runner.
  EXPECT_EQ(lines[4].rfind("[2] autosave : echo save >> " + log + " : Last error=0 - ", 0), 0u)
      << lines[4];
  EXPECT_EQ(lines[6], "autosave = 200");
}

TEST_F(VelkorCmdInPd, ARunnerThatCannotStartIsNamedOnTheConsoleAndNothingRuns) {
  std::string missing = dir.file("no-such-runner");
  bridge(missing + " " + configure("x:true\n"), false);
  patch.at(20, "; bridge cmd x; bridge cmd debug");
  pdrun::Result result = run(500);
  EXPECT_EQ(result.printed_floats("other"), std::vector<float>{});
  EXPECT_EQ(debug_lines(result),
            (std::vector<std::string>{
                "velkor_cmd: cannot start the command runner " + missing +
                    ": No such file or directory",
                "velkor_cmd: no command runner (" + missing + "): 'x' cannot run",
                "[0] x : NULL : Last error=0 - idle", "autosave = 0", "autosave_right = 0"}));
}

TEST_F(VelkorCmdInPd, ARunnerKilledWhileARequestIsPendingStopsShowingItAsRunning) {
  std::string fifo = dir.file("gate");
  bridge(kRunner + " " + configure("die:exec > /dev/null; kill -9 $PPID; sleep 0.2; echo x > " +
                                    fifo + "\n"),
         true);
  patch.at(10, "; bridge cmd die");
  gate_at(20);  // the runner is dead when the gate opens, and its output pipe closed
  patch.at(500, "; bridge cmd sox_left; bridge cmd debug");
  pdrun::Result result = run(1000);
  // The first tick already finds the runner gone: nothing ever shows as running.
  EXPECT_EQ(result.printed_floats("other"), std::vector<float>{});
  EXPECT_EQ(result.printed_floats("sox_left"), std::vector<float>{});
  EXPECT_EQ(debug_lines(result),
            (std::vector<std::string>{
                "velkor_cmd: the command runner " + kRunner + " has ended (killed by signal 9)",
                "velkor_cmd: the command runner " + kRunner + " has ended: 'sox_left' cannot run",
                "[1] die : NULL : Last error=0 - idle",
                "[0] sox_left : NULL : Last error=0 - idle", "autosave = 0",
                "autosave_right = 0"}));
}

TEST_F(VelkorCmdInPd, AnAutosaveCommandStowsTheLoopFile) {
  std::string loop = dir.file("loopL_auto"), saved = dir.file("saved");
  testsupport::write_file(loop, std::string(100000, 'L'));
  mkdir(saved.c_str(), 0755);
  int cmd = bridge(kRunner + " " + configure("autosave:" VELKOR_BINDIR "/stowfile -q " + loop +
                                             " " + saved + "/\n"),
                   true);
  quit_when_done(cmd, 0);
  patch.at(10, "; bridge cmd autosave");
  pdrun::Result result = run(kLongEnough);
  EXPECT_EQ(testsupport::read_file(saved + "/loopL_auto"), testsupport::read_file(loop));
  EXPECT_EQ(debug_lines(result)[0].substr(debug_lines(result)[0].size() - 21),
            ": Last error=0 - idle");
}

}  // namespace

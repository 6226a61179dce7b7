// The real-Pd harness must report what a patch did and fail on what Pd complains about,
// and the patch writer behind it (also the benchmark's and the demo's) must keep time.
#include "files.h"
#include "pd_run.h"
#include "process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// The two messages in one box arrive in the order given. The write at 10 ms runs after the const
// at 10 ms because ties keep the order in which they were added.
TEST(PdRun, TimedMessagesArriveInOrderAndArraysCanBeRead) {
  testsupport::TempDir dir;
  pdrun::Patch p;
  p.obj("table t 100");
  int r = p.obj("r go");
  int print = p.obj("print got");
  p.connect(r, 0, print, 0);
  p.at(5, "; go 1; go 2");
  p.at(10, "; t const 0.25");
  p.write_array_at(10, "t", dir.file("t.wav"));
  pdrun::Result result = pdrun::run(p, dir.path(), {.run_ms = 20});
  EXPECT_EQ(result.printed_floats("got"), (std::vector<float>{1, 2}));
  // 0.25 is exactly representable, so plain equality works on the samples read back.
  EXPECT_EQ(testsupport::read_wav(dir.file("t.wav")), std::vector<float>(100, 0.25f));
}

TEST(PdRun, AnObjectThatCannotBeCreatedFailsTheTest) {
  testsupport::TempDir dir;
  pdrun::Patch p;
  p.obj("no_such_object_anywhere");
  // Passes only if run() adds a non-fatal failure whose message contains "couldn't create".
  EXPECT_NONFATAL_FAILURE(pdrun::run(p, dir.path(), {.run_ms = 1}), "couldn't create");
}

TEST(PdRun, AConnectionToAMissingInletFailsTheTest) {
  testsupport::TempDir dir;
  pdrun::Patch p;
  int a = p.obj("f");
  int b = p.obj("f");
  // Inlet 5 lies past the inlets of [f].
  p.connect(a, 0, b, 5);
  EXPECT_NONFATAL_FAILURE(pdrun::run(p, dir.path(), {.run_ms = 1}), "connection failed");
}

// Runs the patch writer directly, with the given flags and the description on stdin, allowing 30
// s.
testsupport::ProcessResult write(const std::vector<std::string>& args,
                                 const std::string& description) {
  std::vector<std::string> argv{VELKOR_PATCH_WRITER};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run_process(argv, description, 30);
}

TEST(PatchWriter, AMessageListWaitsInTimeOrderAndKeepsTheGivenOrderOfTies) {
  testsupport::ProcessResult r = write({"--qlist"},
                                       "load length 300\n"
                                       "at 100 a 1\n"
                                       "at 50.5 b 2\n"
                                       "# a comment\n"
                                       "at 100 c 3; d $1, 4\n"
                                       "at 100 ; e 5\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Times become waits since the previous message: 50.5 first, then 100 - 50.5 = 49.5, then 0 for
  // each tie. The comment line is dropped, and "d $1, 4" stays a message of its own.
  EXPECT_EQ(r.out, "length 300;\n50.5 b 2;\n49.5 a 1;\n0 c 3;\nd $1, 4;\n0 e 5;\n");
}

TEST(PatchWriter, RefusesWhatItCannotWrite) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    const char* description;
  };
  // Each bad input must fail with a nonzero exit, nothing on stdout and a message on stderr, so no
  // half-written patch comes out.
  for (const Case& c : std::initializer_list<Case>{
           {"a connection to a box that does not exist", {}, "obj a f\nconnect a 0 b 0\n"},
           {"two boxes of one name", {}, "obj a f\nobj a f\n"},
           {"a message without a time", {}, "at x a 1\n"},
           {"a time without a message", {}, "at 10 ;\n"},
           {"an item it does not know", {}, "box a f\n"},
           {"a box in a message list", {"--qlist"}, "obj a f\n"},
           {"an option it does not know", {"--list"}, ""}}) {
    testsupport::ProcessResult r = write(c.args, c.description);
    EXPECT_NE(r.exit_code, 0) << c.why;
    EXPECT_EQ(r.out, "") << c.why;
    EXPECT_NE(r.err, "") << c.why;
  }
}

}  // namespace

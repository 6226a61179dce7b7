// The real-Pd harness must report what a patch did and fail on what Pd complains about.
#include "files.h"
#include "pd_run.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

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
  EXPECT_EQ(testsupport::read_wav(dir.file("t.wav")), std::vector<float>(100, 0.25f));
}

TEST(PdRun, AnObjectThatCannotBeCreatedFailsTheTest) {
  testsupport::TempDir dir;
  pdrun::Patch p;
  p.obj("no_such_object_anywhere");
  EXPECT_NONFATAL_FAILURE(pdrun::run(p, dir.path(), {.run_ms = 1}), "couldn't create");
}

TEST(PdRun, AConnectionToAMissingInletFailsTheTest) {
  testsupport::TempDir dir;
  pdrun::Patch p;
  int a = p.obj("f");
  int b = p.obj("f");
  p.connect(a, 0, b, 5);
  EXPECT_NONFATAL_FAILURE(pdrun::run(p, dir.path(), {.run_ms = 1}), "connection failed");
}

}  // namespace

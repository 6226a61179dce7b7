// velkor_rec~ driven through its registered methods in the Pd host double: that its
// inlets and outlets reach the core, and how it finds, follows and loses its array. What
// a take or an overdub records is tested through the core (loop_record_test.cpp).
#include "recorder_fixture.h"

#include "degrade_filter.h"
#include "faulty_disk.h"

#include <sys/stat.h>

#include <cmath>

namespace {

using testsupport::file_size;
using testsupport::read_floats;

TEST_F(RecorderTest, ATakeReportsItsLengthSyncAndStateOnTheThreeOutlets) {
  make(44100);
  start_dsp(counting, 16);
  send("rec", {1});
  pdhost::run_blocks(625);  // 10000 samples
  send("rec", {0});

  EXPECT_EQ(out(kDuration), Floats{10000});
  EXPECT_EQ(out(kState), (Floats{0, 1, 2}));
  EXPECT_EQ(out(kSync), Floats(10000, 1.0f));
  EXPECT_EQ(array()[9999], 10000);
  EXPECT_EQ(file(), head(array(), 10000));
}

// The entry, drive and dry inlets write what an overdub reads: it begins half-way
// through the window and passes the old content through the degrade filter.
TEST_F(RecorderTest, TheFloatInletsSetTheEntryAndTheDegradeFilter) {
  make(5000);
  load(5000, [](int i) { return std::sin(i * 0.05f); });
  Floats old = array();
  send("length", {1});
  send("degfilt", {1});
  send("dub", {0.8});
  pdhost::float_to_inlet(obj(), kEntry, 0.5f);
  pdhost::float_to_inlet(obj(), kDrive, 1.5f);
  pdhost::float_to_inlet(obj(), kDry, 0.25f);
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(4);

  velkor::DegradeFilter f{};
  velkor::degrade_filter_set_rate(&f, 44100);
  Floats a = array();
  EXPECT_EQ(a[2499], old[2499]);
  for (int i = 2500; i < 2756; i++) {
    float expected = 1 + velkor::degrade_filter_process(&f, old[i], 0.25f, 1.5f) * 0.8f;
    ASSERT_FLOAT_EQ(a[i], expected) << i;
  }
  EXPECT_EQ(a[2756], old[2756]);
}

// "loaded" takes the count last sent to the fourth inlet, whole samples of it, within
// the array.
TEST_F(RecorderTest, LoadedTakesTheCountOfTheFourthInlet) {
  const struct {
    float count;
    Floats duration, state;
  } cases[] = {
      {500, {500}, {2}},
      {0, {}, {0}},
      {-20, {}, {0}},
      {5000.7f, {1000}, {2}},
      {NAN, {}, {0}},
  };
  make(1000);
  for (const auto& c : cases) {
    pdhost::clear_emissions();
    pdhost::float_to_inlet(obj(), kLoadedLength, c.count);
    send("loaded");
    EXPECT_EQ(out(kDuration), c.duration) << c.count;
    EXPECT_EQ(out(kState), c.state) << c.count;
  }
  send("bang");  // the reset inlet does the same as a bang
  pdhost::clear_emissions();
  pdhost::bang_to_inlet(obj(), kReset);
  EXPECT_EQ(out(kState), Floats{0});
}

TEST_F(RecorderTest, SetBindsOnlyWhileUnbound) {
  make(100);
  pdhost::make_array("other", 200);
  send("set", {"other"});
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(1);
  send("rec", {0});
  EXPECT_EQ(out(kDuration), Floats{64});
  EXPECT_EQ(array()[63], 1);
  EXPECT_EQ(pdhost::array_floats("other"), Floats(200, 0.0f));
  destroy();
  pdhost::clear_emissions();

  pdhost::delete_array("buf");
  make(0);
  send("set", {"missing"});
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(1);
  EXPECT_TRUE(out(kSync).empty());
  send("set", {"other"});
  start_dsp(ones);
  pdhost::run_blocks(1);
  EXPECT_EQ(out(kSync).size(), 64u);
  EXPECT_EQ(pdhost::array_floats("other")[63], 1);
}

// The fault outlet follows the file of the array named last: a fault of the old one is
// not kept for the new one, nor a fault of the new one passed over.
TEST_F(RecorderTest, SetTellsTheFaultOfTheNewArraysFile) {
  testing_recorder::FaultyDisk disk;
  disk.open_error = EROFS;
  make(100);
  start_dsp(ones);
  pdhost::advance_ms(0);
  EXPECT_EQ(out(kFault), Floats{1});
  pdhost::delete_array("buf");
  disk.open_error = 0;
  pdhost::make_array("other", 200);
  send("set", {"other"});
  pdhost::advance_ms(0);
  EXPECT_EQ(out(kFault), (Floats{1, 0}));
  EXPECT_TRUE(testsupport::file_exists(folder.file("other_auto")));

  pdhost::delete_array("other");
  disk.open_error = EROFS;
  pdhost::make_array("third", 200);
  send("set", {"third"});
  pdhost::advance_ms(0);
  EXPECT_EQ(out(kFault), (Floats{1, 0, 1}));
}

// A resized or deleted array is looked up again, so no stale pointer is ever used.
TEST_F(RecorderTest, ADeletedArrayLeavesTheRecorderSilentAndUnbound) {
  make(1000);
  start_dsp(counting);
  send("rec", {1});
  pdhost::run_blocks(2);
  pdhost::delete_array("buf");  // Pd restarts DSP
  pdhost::clear_emissions();
  pdhost::run_blocks(5);
  EXPECT_TRUE(out(kSync).empty());

  // An array of that name appearing later is bound by the next "dsp".
  pdhost::make_array("buf", 500);
  start_dsp(counting);
  pdhost::run_blocks(1);
  EXPECT_EQ(out(kSync).size(), 64u);
  EXPECT_EQ(array()[191], 64);  // the take goes on where it stood
}

TEST_F(RecorderTest, AResizedArrayIsFollowedAndTheLoopPulledInsideIt) {
  make(1000);
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(12);  // a first take at index 768
  pdhost::resize_array("buf", 700);
  pdhost::run_blocks(1);  // the take goes on at the array's last sample and fills it
  EXPECT_EQ(out(kDuration), Floats{700});
  EXPECT_EQ(out(kSync).size(), 769u);
  // The file keeps the samples the longer take had written beyond the new array.
  EXPECT_EQ(head(file(), 700), array());

  // An overdub across the whole loop, then the array shrinks under it.
  send("length", {1});
  pdhost::run_blocks(5);
  pdhost::resize_array("buf", 300);
  pdhost::clear_emissions();
  pdhost::run_blocks(20);
  for (float s : out(kSync)) ASSERT_LE(s, 1);
  send("rec", {0});
  EXPECT_EQ(head(file(), 300), array());
  // The loop is now the array's 300 samples.
  send("rec", {1});
  pdhost::clear_emissions();
  pdhost::run_blocks(5);
  EXPECT_FLOAT_EQ(out(kSync)[0], 1.0f / 299);
}

TEST_F(RecorderTest, LoadedFindsAnArrayCreatedAfterTheRecorder) {
  make(0);
  pdhost::make_array("buf", 800);
  load(600, tenths);
  EXPECT_EQ(out(kDuration), Floats{600});
  EXPECT_EQ(read_floats(autosave_path()), head(array(), 600));
}

TEST_F(RecorderTest, WithoutAnyArrayLoadedWritesNothingAndResetOnlyRecomputesTheWindow) {
  make(0);
  pdhost::float_to_inlet(obj(), kLoadedLength, 600);
  send("loaded");  // the loop length is taken on trust
  EXPECT_EQ(out(kState), (Floats{0, 2}));
  EXPECT_EQ(out(kDuration), Floats{600});
  EXPECT_EQ(file_size(autosave_path()), 0);

  pdhost::clear_emissions();
  send("bang");
  EXPECT_TRUE(out(kState).empty());
  // Still a loop of 600 samples once an array appears.
  pdhost::make_array("buf", 1000);
  send("length", {1});
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(1);
  EXPECT_EQ(out(kState), Floats{3});
  EXPECT_FLOAT_EQ(out(kSync)[63], 64.0f / 599);
}

// Without its folder the recorder still records into the array; the console says once
// that the loop will not come back after a restart, the fault outlet says 1 until the
// folder exists and the next "dsp" writes the loop into the file.
TEST_F(RecorderTest, AMissingAutosaveFolderIsToldOnceAndTheTakeKeptInTheArray) {
  std::string missing = folder.file("no-such-folder");
  make(1000, missing);
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(5);
  send("rec", {0});
  EXPECT_EQ(out(kDuration), Floats{320});
  EXPECT_EQ(head(array(), 320), Floats(320, 1.0f));
  start_dsp(ones);  // told once, however often DSP restarts
  pdhost::run_blocks(1);
  EXPECT_EQ(pdhost::errors(), std::vector<std::string>{"velkor_rec~: no autosave folder " +
                                                       missing +
                                                       ": its loop plays but will not come "
                                                       "back after a restart"});
  EXPECT_EQ(out(kFault), Floats{1});
  EXPECT_FALSE(testsupport::file_exists(missing));

  ASSERT_EQ(mkdir(missing.c_str(), 0755), 0);
  start_dsp(ones);
  pdhost::run_blocks(1);
  EXPECT_EQ(out(kFault), (Floats{1, 0}));
  EXPECT_EQ(pdhost::posts().back(), "velkor_rec~: " + missing + "/buf_auto keeps the loop again");
  EXPECT_EQ(read_floats(missing + "/buf_auto"), Floats(320, 1.0f));
  EXPECT_EQ(pdhost::errors().size(), 1u);
}

// A second recorder of the same array and folder leaves the first one's file alone, says
// so once, and records into the array all the same.
TEST_F(RecorderTest, ASecondRecorderOfTheSameFileIsToldToLeaveItAlone) {
  make(1000);
  load(1000, tenths);
  t_object* second = pdhost::create("velkor_rec~", {"buf", folder.path()});
  pdhost::dsp(second, 44100, 64);
  pdhost::send(second, "bang");  // a reset must not empty the first one's file
  pdhost::run_blocks(1);
  EXPECT_EQ(pdhost::errors(),
            std::vector<std::string>{"velkor_rec~: " + autosave_path() +
                                     " is kept by another recorder (in this Pd or another "
                                     "program), so this one leaves it alone: its loop plays "
                                     "but will not come back after a restart"});
  EXPECT_EQ(pdhost::floats(second, kFault), Floats{1});
  EXPECT_TRUE(out(kFault).empty());
  EXPECT_EQ(read_floats(autosave_path()), head(array(), 1000));
  pdhost::destroy(second);
}

// A file removed while a take is recorded is written anew when the take stops; the
// console says so, and the fault outlet has nothing to say.
TEST_F(RecorderTest, AFileRemovedWhileRecordingIsToldAndWrittenAnew) {
  make(44100);
  start_dsp(counting);
  send("rec", {1});
  pdhost::run_blocks(40);
  testing_recorder::FaultyDisk::remove(autosave_path());
  pdhost::run_blocks(40);
  send("rec", {0});
  pdhost::run_blocks(1);
  EXPECT_EQ(pdhost::errors(),
            std::vector<std::string>{"velkor_rec~: " + autosave_path() +
                                     " was removed or replaced while it kept the loop: the "
                                     "loop is written anew"});
  EXPECT_EQ(read_floats(autosave_path()), head(array(), 5120));
  EXPECT_TRUE(out(kFault).empty());
}

// Samples still on their way to the file when the recorder is deleted (Pd quits during
// an overdub) are written then, and a disk that refuses them is named on the console.
TEST_F(RecorderTest, AWriteThatFailsAsTheRecorderIsDeletedIsTold) {
  make(44100);
  load(44100, tenths);
  const Floats before = read_floats(autosave_path());
  start_dsp(ones);
  send("length", {1});
  send("rec", {1});
  pdhost::run_blocks(4);
  testing_recorder::FaultyDisk disk;
  disk.space = 0;
  pdhost::clear_console();
  destroy();
  ASSERT_EQ(pdhost::errors().size(), 1u);
  EXPECT_EQ(pdhost::errors()[0].rfind("velkor_rec~: cannot write " + autosave_path(), 0), 0u)
      << pdhost::errors()[0];
  EXPECT_EQ(read_floats(autosave_path()), before);
}

// Like Pd's own table objects, the recorder says when its array does not exist: once
// for each time it goes missing.
TEST_F(RecorderTest, AMissingArrayIsToldOnce) {
  make(0);
  start_dsp(ones);
  start_dsp(ones);
  send("set", {"buf"});
  pdhost::run_blocks(1);
  EXPECT_EQ(pdhost::errors(), std::vector<std::string>{"velkor_rec~: buf: no such array"});
  pdhost::make_array("buf", 100);
  start_dsp(ones);
  pdhost::delete_array("buf");
  pdhost::run_blocks(1);
  EXPECT_EQ(pdhost::errors().size(), 2u);
  EXPECT_TRUE(out(kFault).empty());
}

}  // namespace

// What a musician still has when the autosave file fails: the loop in the array plays
// on, the file keeps what it held (never lengthened with zeros that claim to be audio),
// a first take is as long as its file, and the fault says what happened.
#include "faulty_disk.h"
#include "recorder_driver.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>

namespace {

using namespace testing_recorder;
using testsupport::file_size;
using velkor::FileFault;
using velkor::kLoopHeld;
using velkor::kOverdub;

class FileFaults : public RecorderCoreTest {};

// An overdub whose input turns NaN or infinite treats it as silence: the old material
// stays at the dub level, in the array and in the file.
TEST_F(FileFaults, BadInputInAnOverdubKeepsTheOldMaterial) {
  const float kInf = std::numeric_limits<float>::infinity();
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf}) {
    SCOPED_TRACE(bad);
    RecorderDriver& d = make(3000);
    d.load(3000, [](int i) { return 0.001f * static_cast<float>(i % 1000); });
    velkor::request_length(d.get(), 1);
    velkor::request_dub(d.get(), 0.5f);
    d.rec(1);
    static float input;
    input = bad;
    d.run(256, [](long n) { return n % 2 ? input : 0.25f; });
    d.rec(0);
    Floats a = d.array();
    for (int i = 0; i < 256; i++) {
      const float kept = 0.001f * static_cast<float>(i) * 0.5f;
      ASSERT_EQ(a[i], i % 2 ? kept : 0.25f + kept) << i;
    }
    EXPECT_EQ(d.file(), a);
  }
}

// A disk that fills during a first take: the take ends where the file ends, so that the
// loop that plays is the loop a restart brings back.
TEST_F(FileFaults, AFirstTakeOnAFillingDiskEndsWhereTheFileEnds) {
  constexpr int kBatch = velkor::PendingSamples::kCapacity;
  const struct {
    const char* what;
    int array;
    long space;      // bytes the disk takes
    int played;      // samples played into the take
    bool stopped;    // ended by "rec 0" (else by the disk or the array)
    int loop;        // the take's length
    size_t syncs;
  } cases[] = {
      {"the disk fills within a batch", 3 * kBatch, 4002, 5 * kBatch / 2, false, 1000, kBatch},
      {"the disk fills between batches", 3 * kBatch, 4L * kBatch, 5 * kBatch / 2, false, kBatch,
       2 * kBatch},
      {"the disk fills in the last batch, found at rec 0", 44100, 4000, 1536, true, 1000, 1536},
      {"the disk fills in an array-filling take", 1500, 4000, 1600, false, 1000, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyDisk disk;
    disk.space = c.space;
    RecorderDriver& d = make(c.array);
    d.rec(1);
    d.run(c.played, counting);
    if (c.stopped) d.rec(0);

    EXPECT_EQ(d.report().durations, Floats{static_cast<float>(c.loop)});
    EXPECT_EQ(d.report().states.back(), kLoopHeld);
    EXPECT_EQ(d.report().syncs.size(), c.syncs);
    EXPECT_EQ(d->duration, c.loop);
    EXPECT_EQ(file_size(path()), 4L * c.loop);
    EXPECT_EQ(d.file(), head(d.array(), static_cast<size_t>(c.loop)));
    EXPECT_EQ(d->file.fault, FileFault::kTakeCut);
    EXPECT_EQ(d->file.news.what, FileFault::kTakeCut);
    EXPECT_EQ(d->file.news.index, c.loop);
    driver_.reset();
    unlink(path().c_str());
  }
}

// Writes that fail in an overdub or a load leave the file as it was where they failed:
// the loop's length, its older material, and never zeros beyond what was written.
TEST_F(FileFaults, FailedWritesLeaveTheFileAsItWas) {
  {
    SCOPED_TRACE("an overdub");
    RecorderDriver& d = make(3000);
    d.load(3000, tenths);
    const Floats before = d.file();
    FaultyDisk disk;
    disk.space = 0;
    velkor::request_length(d.get(), 1);
    d.rec(1);
    d.run(640, ones);
    d.rec(0);
    EXPECT_EQ(d.array()[0], 1);  // the overdub plays
    EXPECT_EQ(d.file(), before);
    EXPECT_EQ(d->duration, 3000);
    EXPECT_EQ(d->file.fault, FileFault::kWrite);
    EXPECT_EQ(d->file.news.index, 0);
  }
  {
    SCOPED_TRACE("a load");
    unlink(path().c_str());
    FaultyDisk disk;
    disk.space = 2000;
    RecorderDriver& d = make(3000);
    d.load(1000, tenths);
    EXPECT_EQ(d->duration, 1000);  // the loaded loop plays
    EXPECT_EQ(file_size(path()), 2000);  // not lengthened to 4000 with zeros
    EXPECT_EQ(d->file.fault, FileFault::kWrite);
    EXPECT_EQ(d->file.news.index, 500);
  }
}

// A file shorter than the loop (cut by another program) is never padded with zeros by
// an overdub beyond its end: the write is refused and told, and the next "dsp" writes
// the whole loop again.
TEST_F(FileFaults, AFileShorterThanTheLoopIsNotPaddedWithZeros) {
  RecorderDriver& d = make(3000);
  d.load(3000, tenths);
  ASSERT_EQ(truncate(path().c_str(), 4000), 0);
  velkor::request_start(d.get(), 0.5f);
  velkor::request_length(d.get(), 0.5f);
  d.rec(1);
  d.run(640, ones);
  d.rec(0);
  EXPECT_EQ(file_size(path()), 4000);
  EXPECT_EQ(d->file.fault, FileFault::kWrite);
  EXPECT_EQ(d->file.news.index, d->window.win_start);  // where the overdub began
  velkor::prepare_file(d.get());  // as "dsp" does
  EXPECT_EQ(d->file.fault, FileFault::kNone);
  EXPECT_EQ(d.file(), head(d.array(), 3000));
}

// A reset or a take that cannot cut the file keeps what it holds, and says so.
TEST_F(FileFaults, AFileThatCannotBeCutKeepsWhatItHolds) {
  RecorderDriver& d = make(3000);
  d.load(3000, tenths);
  FaultyDisk disk;
  disk.truncate_error = EIO;
  d.reset();
  EXPECT_EQ(d->file.fault, FileFault::kEmpty);
  EXPECT_EQ(d.file(), head(d.array(), 3000));  // the erased loop is still there
  d.rec(1);
  d.run(640, ones);
  d.rec(0);
  EXPECT_EQ(d->file.fault, FileFault::kCut);
  EXPECT_EQ(d->file.news.index, 640);
  EXPECT_EQ(d.file().size(), 3000u);
  EXPECT_EQ(head(d.file(), 640), Floats(640, 1.0f));

  // Once the file can be cut again, the next reset leaves it empty and kept.
  disk.truncate_error = 0;
  d.reset();
  EXPECT_EQ(d->file.fault, FileFault::kNone);
  EXPECT_EQ(file_size(path()), 0);

  // An erase the disk refused is finished by the next "dsp" that can: until then the
  // fault stays, for a restart would bring the erased loop back.
  d.load(3000, tenths);
  disk.truncate_error = EIO;
  d.reset();
  velkor::prepare_file(d.get());
  EXPECT_NE(d->file.fault, FileFault::kNone);
  EXPECT_EQ(file_size(path()), 12000);
  disk.truncate_error = 0;
  velkor::prepare_file(d.get());
  EXPECT_EQ(d->file.fault, FileFault::kNone);
  EXPECT_EQ(file_size(path()), 0);
}

// A file that cannot be opened leaves the take in the array alone, and once it can be,
// the next "dsp" writes the loop into it.
TEST_F(FileFaults, WithoutAFileTheTakeIsRecordedInTheArray) {
  const struct {
    const char* what;
    FileFault fault;
  } cases[] = {
      {"a read-only disk", FileFault::kCannotOpen},
      {"a FIFO bearing the name", FileFault::kNotAFile},
      {"no folder", FileFault::kNoFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path().c_str());
    std::string dir = folder_.path();
    auto disk = std::make_unique<FaultyDisk>();
    if (c.fault == FileFault::kCannotOpen) disk->open_error = EROFS;
    if (c.fault == FileFault::kNotAFile) {
      ASSERT_EQ(mkfifo(path().c_str(), 0644), 0);
    }
    if (c.fault == FileFault::kNoFolder) dir = folder_.file("later");
    RecorderDriver d(1000, dir);
    EXPECT_FALSE(d.start_dsp());
    EXPECT_EQ(d->file.fault, c.fault);
    d.rec(1);
    d.run(640, counting);
    d.rec(0);
    EXPECT_EQ(d.report().durations, Floats{640});
    EXPECT_EQ(d.array()[639], 640);

    disk.reset();
    unlink(path().c_str());
    if (c.fault == FileFault::kNoFolder) {
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    }
    EXPECT_TRUE(velkor::prepare_file(d.get()));
    EXPECT_EQ(d->file.fault, FileFault::kNone);
    EXPECT_EQ(testsupport::read_floats(dir + "/buf_auto"), head(d.array(), 640));
  }
}

// One autosave file has one writer: a second recorder of the same array and folder is
// refused, and its reset does not empty the first one's file.
TEST_F(FileFaults, ASecondRecorderOfTheSameFileIsRefused) {
  RecorderDriver& first = make(1000);
  first.load(1000, tenths);
  RecorderDriver second(1000, folder_.path());
  EXPECT_FALSE(second.start_dsp());
  EXPECT_EQ(second->file.fault, FileFault::kLocked);
  second.reset();
  EXPECT_EQ(file_size(path()), 4000);

  driver_.reset();  // the first one goes: the file is free
  EXPECT_TRUE(velkor::prepare_file(second.get()));
  EXPECT_EQ(second->file.fault, FileFault::kNone);
}

// A file removed or replaced while a take is recorded is written anew once the take
// stops: a restart brings the whole loop back.
TEST_F(FileFaults, AFileRemovedOrReplacedWhileRecordingIsWrittenAnew) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    RecorderDriver& d = make(44100);
    d.rec(1);
    d.run(3000, counting);
    replaced ? FaultyDisk::replace(path()) : FaultyDisk::remove(path());
    d.run(3000, counting);
    d.rec(0);
    ASSERT_TRUE(d->file.upkeep_due);
    velkor::keep_file(d.get());
    EXPECT_EQ(d->file.news.what, FileFault::kGone);
    EXPECT_EQ(d->file.fault, FileFault::kNone);
    EXPECT_EQ(d.file(), head(d.array(), 6016));
  }
  // A take stopped before it recorded a sample holds an empty loop: the file put in place
  // must not come back with a restart.
  RecorderDriver& d = make(44100);
  d.rec(1);
  FaultyDisk::replace(path());
  testsupport::write_floats(path(), std::vector<float>(10, 0.5f));
  d.rec(0);
  velkor::keep_file(d.get());
  EXPECT_EQ(d->file.fault, FileFault::kNone);
  EXPECT_EQ(file_size(path()), 0);
}

}  // namespace

// The recorder's core driven directly: what a take, an overdub and a one-shot pass write
// into the array and the file, what they report and when, and what an answer to a report
// finds.
#include "recorder_driver.h"

#include <cmath>

namespace {

using namespace testing_recorder;
using velkor::kFirstTake;
using velkor::kLoopHeld;
using velkor::kNoLoop;
using velkor::kOverdub;
using States = std::vector<unsigned>;

// Each test gets its recorder from make, which also discards any recorder made earlier in the same
// test, so loops and lambdas below can call it again for a fresh array and file.
class Recorder : public RecorderCoreTest {};

// The counting input gives 1..10000 over 625 blocks of 16, so index i holds i + 1 and index 10000
// is still 0; a first take reports a sync of 1 for every sample, and the file holds exactly the
// recorded samples.
TEST_F(Recorder, AFirstTakeStoppedByRec0ReportsItsLengthThenState2) {
  RecorderDriver& d = make(44100);
  d.rec(1);
  d.run(10000, counting, 16);
  d.rec(0);

  EXPECT_EQ(d.report().durations, Floats{10000});
  EXPECT_EQ(d.report().states, (States{kFirstTake, kLoopHeld}));
  EXPECT_EQ(d->write_pos, 10000);
  Floats a = d.array();
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[9999], 10000);
  EXPECT_EQ(a[10000], 0);
  EXPECT_EQ(d.report().syncs, Floats(10000, 1.0f));
  EXPECT_EQ(d.file(), head(a, 10000));

  // The buffer now holds a loop and no window was asked for: overdubs write nothing.
  d.report() = {};
  d.rec(1);
  d.run(640, ones);
  EXPECT_EQ(d.array(), a);
  EXPECT_TRUE(d.report().syncs.empty());
}

// Because length 1 was asked for before the take, filling the array turns the take into an overdub
// of all 1000 samples: one duration, then kOverdub, with one sync per written sample.
TEST_F(Recorder, AFirstTakeThatFillsTheArrayGoesOnAsAnOverdubFromIndexZero) {
  RecorderDriver& d = make(1000);
  velkor::request_length(d.get(), 1);
  d.rec(1);
  d.run(1024, ones);  // the array fills 40 samples into the 16th block

  EXPECT_EQ(d.report().durations, Floats{1000});
  EXPECT_EQ(d.report().states, (States{kFirstTake, kOverdub}));
  EXPECT_EQ(d->duration, 1000);
  EXPECT_EQ(d->state, kOverdub);
  EXPECT_EQ(d.array(), Floats(1000, 1.0f));
  // The rest of the block in which the array filled is skipped.
  EXPECT_EQ(d->write_pos, 0);
  EXPECT_EQ(d.report().syncs.size(), 1000u);

  // The next block adds its ones to the held ones, so 0..63 hold 2 while 64 keeps 1; after 64
  // writes the sync is 64 over the window's 999 steps.
  d.run(64, ones);
  Floats a = d.array();
  EXPECT_EQ(a[0], 2);
  EXPECT_EQ(a[63], 2);
  EXPECT_EQ(a[64], 1);
  EXPECT_EQ(d->write_pos, 64);
  EXPECT_FLOAT_EQ(d.report().syncs.back(), 64.0f / 999);
}

// With one-shot on, the full array ends the take instead: kLoopHeld follows the duration rather
// than kOverdub, and of the 1280 samples fed only 1000 land.
TEST_F(Recorder, AOneShotFirstTakeThatFillsTheArrayStopsWithTheFileFull) {
  RecorderDriver& d = make(1000);
  velkor::request_oneshot(d.get(), 1);
  d.rec(1);
  d.run(1280, ones);

  EXPECT_EQ(d.report().durations, Floats{1000});
  EXPECT_EQ(d.report().states, (States{kFirstTake, kLoopHeld}));
  EXPECT_EQ(d.array(), Floats(1000, 1.0f));
  EXPECT_EQ(d.file(), d.array());
}

// The load leaves i at index i, and with dub 0.5 each write is input plus half the old value, e.g.
// index 10 becomes 1 + 5 = 6. rec 1 on a held loop with a window reports kOverdub at once. The
// first sync is 1 over the 4999 steps of the 5000-sample window.
TEST_F(Recorder, AnOverdubMixesTheInputWithTheOldContentAtTheDubLevel) {
  RecorderDriver& d = make(5000);
  d.load(5000, [](int i) { return static_cast<float>(i); });
  velkor::request_length(d.get(), 1);
  velkor::request_dub(d.get(), 0.5f);
  d.rec(1);
  EXPECT_EQ(d.report().states, (States{kLoopHeld, kOverdub}));
  d.run(128, ones);

  Floats a = d.array();
  for (int i = 0; i < 128; i++) ASSERT_EQ(a[i], 1 + 0.5f * i) << i;
  EXPECT_EQ(a[128], 128);
  ASSERT_EQ(d.report().syncs.size(), 128u);
  EXPECT_FLOAT_EQ(d.report().syncs[0], 1.0f / 4999);
  EXPECT_FLOAT_EQ(d.report().syncs[127], 128.0f / 4999);
  EXPECT_EQ(d->write_pos, 128);
}

// The window shrinks away from where an overdub writes (and, with fades, from where its
// fade-out writes): nothing outside the new window changes, and the writing goes on from
// the window's start.
TEST_F(Recorder, AWindowMovedAwayFromAnOverdubIsEnteredWithoutAWriteOutsideIt) {
  // Each pass writes 94 blocks of ones over zeros, optionally stopping into a fade-out, then
  // halves the length: indices 5000 on keep what the first pass left, and index 0 must change
  // because writing resumes at the window's start.
  for (bool fading_out : {false, true}) {
    SCOPED_TRACE(fading_out ? "fading out" : "overdubbing");
    RecorderDriver& d = make(10000);
    d.load(10000, [](int) { return 0.0f; });
    velkor::request_length(d.get(), 1);
    if (fading_out) velkor::request_fade(d.get(), 10);
    d.rec(1);
    d.run(6016, ones);
    if (fading_out) d.rec(0);
    const float first_pass = d.array()[0];
    velkor::request_length(d.get(), 0.5f);
    d.run(64, ones);

    const Floats a = d.array();
    for (int i = 5000; i < 10000; i++) ASSERT_EQ(a[i], i < 6016 ? 1.0f : 0.0f) << i;
    EXPECT_NE(a[0], first_pass);
    EXPECT_EQ(d.file(), a);
  }
}

// Start 0.5 gives 4999, and the 8000 samples run 4999..9999 then 0..2998; entry 0.25 is 2000 in,
// at 6999. Of 8320 samples fed, only 8000 are written, after which kLoopHeld is reported and the
// position is back at the entry.
TEST_F(Recorder, AOneShotOverdubWritesExactlyOnePassAroundAWrappedWindow) {
  RecorderDriver& d = make(10000);
  d.load(10000, [](int) { return 0.0f; });
  velkor::request_start(d.get(), 0.5f);
  velkor::request_length(d.get(), 0.8f);
  d->entry = 0.25f;
  velkor::request_oneshot(d.get(), 1);
  d.rec(1);
  EXPECT_EQ(d->window.win_start, 4999);
  EXPECT_EQ(d->window.win_end, 2998);
  EXPECT_EQ(d->write_pos, 6999);
  d.run(130 * 64, ones);

  Floats a = d.array();
  for (int i = 0; i < 10000; i++) {
    bool in_window = i <= 2998 || i >= 4999;
    ASSERT_EQ(a[i], in_window ? 1.0f : 0.0f) << i;
  }
  EXPECT_EQ(d.report().syncs.size(), 8000u);
  EXPECT_EQ(d.report().states, (States{kLoopHeld, kOverdub, kLoopHeld}));
  EXPECT_EQ(d->write_pos, 6999);
  EXPECT_EQ(d.file(), a);
}

// A repeated rec 1 neither moves the position nor reports, while rec 2 reports its state again and
// restarts. After the 6400-sample take, entry 0.5 of the whole-loop window is index 3200.
TEST_F(Recorder, Rec2RestartsARecordingAtItsEntryPointAndRec1ChangesNothing) {
  RecorderDriver& d = make(10000);
  d.rec(1);
  d.run(192, ones);
  d.rec(1);
  EXPECT_EQ(d->write_pos, 192);
  d.rec(2);  // a first take starts again at 0
  EXPECT_EQ(d->write_pos, 0);
  EXPECT_EQ(d.report().states, (States{kFirstTake, kFirstTake}));

  d.run(6400, ones);
  d.rec(0);
  velkor::request_length(d.get(), 1);
  d->entry = 0.5f;
  d.rec(1);
  d.run(192, ones);
  EXPECT_EQ(d->write_pos, 3200 + 192);
  d.rec(2);
  EXPECT_EQ(d->write_pos, 3200);
  EXPECT_EQ(d.report().states,
            (States{kFirstTake, kFirstTake, kLoopHeld, kOverdub, kOverdub}));
}

// rec 1 and a cleared report come before each step, so only the load or reset decides what is
// reported. A load of 0 reports kNoLoop with no duration, and 5000 on a 1000-sample array is kept
// as 1000.
TEST_F(Recorder, ResetAndLoadFollowTheStateRules) {
  struct Step {
    const char* what;
    bool reset;  // else a load of `loaded` samples
    int loaded;
    States states;
    Floats durations;
    velkor::RecorderState state;
    int duration;
  };
  const Step steps[] = {
      {"a load of samples", false, 500, {kLoopHeld}, {500}, kLoopHeld, 500},
      {"reset", true, 0, {kNoLoop}, {}, kNoLoop, 0},
      {"a load of nothing", false, 0, {kNoLoop}, {}, kNoLoop, 0},
      {"a load of more than the array holds", false, 5000, {kLoopHeld}, {1000}, kLoopHeld,
       1000},
  };
  RecorderDriver& d = make(1000);
  velkor::request_length(d.get(), 1);
  for (const Step& s : steps) {
    d.rec(1);
    d.report() = {};
    if (s.reset) {
      d.reset();
    } else {
      d.load(s.loaded, tenths);
    }
    EXPECT_EQ(d.report().states, s.states) << s.what;
    EXPECT_EQ(d.report().durations, s.durations) << s.what;
    EXPECT_EQ(d->state, s.state) << s.what;
    EXPECT_EQ(d->duration, s.duration) << s.what;
    EXPECT_EQ(d->window.win_length, s.duration) << s.what;
  }
}

// Start and dub are clamped to 0..1, and length as well, with a floor of 4096 samples: 0.05 of
// 44100 is 2205 samples, so it is stored as 4096/44100. Any nonzero degrade turns it on.
TEST_F(Recorder, RequestsClampWhatTheyStore) {
  RecorderDriver& d = make(44100);
  d.load(44100, [](int) { return 0.0f; });
  using Request = void (*)(velkor::LoopRecorder*, float);
  const struct {
    const char* what;
    Request request;
    float value;
    float velkor::LoopRecorder::*field;
    float expected;
  } cases[] = {
      {"start", velkor::request_start, 2, &velkor::LoopRecorder::start, 1},
      {"start", velkor::request_start, -1, &velkor::LoopRecorder::start, 0},
      {"start", velkor::request_start, 0.25f, &velkor::LoopRecorder::start, 0.25f},
      {"dub", velkor::request_dub, 1.5f, &velkor::LoopRecorder::dub, 1},
      {"dub", velkor::request_dub, -1, &velkor::LoopRecorder::dub, 0},
      {"dub", velkor::request_dub, 0.7f, &velkor::LoopRecorder::dub, 0.7f},
      {"length", velkor::request_length, 0.05f, &velkor::LoopRecorder::length, 4096.0f / 44100},
      {"length", velkor::request_length, 3, &velkor::LoopRecorder::length, 1},
      {"length", velkor::request_length, 0.5f, &velkor::LoopRecorder::length, 0.5f},
  };
  for (const auto& c : cases) {
    c.request(d.get(), c.value);
    EXPECT_FLOAT_EQ(d.get()->*c.field, c.expected) << c.what << " " << c.value;
  }
  velkor::request_length(d.get(), 0.05f);
  EXPECT_EQ(d->window.win_length, 4096);
  velkor::request_degrade(d.get(), 3);
  EXPECT_TRUE(d->degrade);
  velkor::request_degrade(d.get(), 0);
  EXPECT_FALSE(d->degrade);
}

// The expected values run a fresh DegradeFilter at 44100 over the old samples in index order,
// scale by the dub level 0.8 and add the input 1; they match only if the recorder's filter also
// starts empty and sees the old content sample by sample.
TEST_F(Recorder, ADegradedOverdubFiltersTheOldContent) {
  RecorderDriver& d = make(5000);
  d.load(5000, [](int i) { return std::sin(i * 0.05f); });
  Floats old = d.array();
  velkor::request_length(d.get(), 1);
  velkor::request_degrade(d.get(), 1);
  d->drive = 1.5f;
  d->dry = 0.25f;
  velkor::request_dub(d.get(), 0.8f);
  d.rec(1);
  d.run(256, ones);

  velkor::DegradeFilter f{};
  velkor::degrade_filter_set_rate(&f, 44100);
  Floats a = d.array();
  for (int i = 0; i < 256; i++) {
    float expected = 1 + velkor::degrade_filter_process(&f, old[i], 0.25f, 1.5f) * 0.8f;
    ASSERT_FLOAT_EQ(a[i], expected) << i;
  }
  EXPECT_EQ(a[256], old[256]);
}

// A loaded count of 1 makes a one-sample window, so every sync is 0; index 1 is outside the loop
// and stays 0.
TEST_F(Recorder, AOneSampleWindowReportsSyncZero) {
  RecorderDriver& d = make(100);
  d.load(1, [](int) { return 0.0f; });
  velkor::request_length(d.get(), 1);
  d.rec(1);
  d.run(64, ones);
  EXPECT_EQ(d.report().syncs, Floats(64, 0.0f));
  EXPECT_EQ(d.array()[0], 64);  // every sample of the block lands on the one sample
  EXPECT_EQ(d.array()[1], 0);
}

// A recording split into blocks of any length ends up the same as in Pd's usual 64.
TEST_F(Recorder, AnyBlockLengthRecordsTheSameAsBlocksOf64) {
  // Each call returns the array followed by every sync, so one comparison covers both. Length 0.5
  // of the 1920-sample take rises to the 4096 floor, making the window the whole loop, wrapped
  // from start 0.3, and 3840 samples are two passes. Every block length tried divides 1920, so run
  // feeds exactly the samples asked for.
  auto record = [this](int block) {
    RecorderDriver& d = make(3000);
    velkor::request_start(d.get(), 0.3f);
    d.rec(1);
    d.run(1920, counting, block);  // a first take of 1920 samples
    d.rec(0);
    velkor::request_length(d.get(), 0.5f);  // at least 4096 samples: the whole loop, wrapped
    d->entry = 0.3f;
    d.rec(1);
    d.run(3840, counting, block);
    d.rec(0);
    EXPECT_GT(d->window.win_start, d->window.win_end);
    Floats result = d.array();
    const Floats& sync = d.report().syncs;
    result.insert(result.end(), sync.begin(), sync.end());
    Floats file = d.file();
    EXPECT_EQ(file, head(d.array(), 1920)) << "block " << block;
    return result;
  };
  Floats at64 = record(64);
  for (int block : {1, 16, 128, 640}) EXPECT_EQ(record(block), at64) << "block " << block;
}

}  // namespace

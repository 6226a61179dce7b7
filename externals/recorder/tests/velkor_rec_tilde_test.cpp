// velkor_rec~ driven through its registered methods in the Pd host double: what it
// writes into the array, what it reports, and that it never leaves the array.
#include "recorder_fixture.h"

#include "degrade_filter.h"

#include <cmath>

namespace {

using testsupport::file_size;
using testsupport::read_floats;

TEST_F(RecorderTest, AFirstTakeStoppedByRec0ReportsItsLengthThenState2) {
  t_velkor_rec_tilde* x = make(44100);
  start_dsp(counting, 16);
  send("rec", {1});
  pdhost::run_blocks(625);  // 10000 samples
  send("rec", {0});

  EXPECT_EQ(out(kDuration), Floats{10000});
  EXPECT_EQ(out(kState), (Floats{0, 1, 2}));
  EXPECT_EQ(x->write_pos, 10000);
  EXPECT_EQ(x->first_take, 0);
  Floats a = array();
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[9999], 10000);
  EXPECT_EQ(a[10000], 0);
  EXPECT_EQ(out(kSync), Floats(10000, 1.0f));

  // The buffer now holds a loop and no window was asked for: overdubs write nothing.
  pdhost::clear_emissions();
  send("rec", {1});
  pdhost::run_blocks(10);
  EXPECT_EQ(array(), a);
  EXPECT_TRUE(out(kSync).empty());
}

TEST_F(RecorderTest, AFirstTakeThatFillsTheArrayGoesOnAsAnOverdubFromIndexZero) {
  t_velkor_rec_tilde* x = make(1000);
  send("length", {1});
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(16);  // the array fills 40 samples into the 16th block

  EXPECT_EQ(out(kDuration), Floats{1000});
  EXPECT_EQ(out(kState), (Floats{0, 1, 3}));
  EXPECT_EQ(x->duration, 1000);
  EXPECT_EQ(x->recording, 1);
  EXPECT_EQ(array(), Floats(1000, 1.0f));
  // The rest of the block in which the array filled is skipped.
  EXPECT_EQ(x->write_pos, 0);
  EXPECT_EQ(out(kSync).size(), 1000u);

  pdhost::run_blocks(1);
  Floats a = array();
  EXPECT_EQ(a[0], 2);
  EXPECT_EQ(a[63], 2);
  EXPECT_EQ(a[64], 1);
  EXPECT_EQ(x->write_pos, 64);
  EXPECT_FLOAT_EQ(out(kSync).back(), 64.0f / 999);
}

TEST_F(RecorderTest, AOneShotFirstTakeThatFillsTheArrayStopsWithTheFileFull) {
  t_velkor_rec_tilde* x = make(1000);
  send("oneshot", {1});
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(20);

  EXPECT_EQ(out(kDuration), Floats{1000});
  EXPECT_EQ(out(kState), (Floats{0, 1, 2}));
  EXPECT_EQ(x->recording, 0);
  EXPECT_EQ(array(), Floats(1000, 1.0f));
  EXPECT_EQ(testsupport::read_floats(autosave_path()), array());
}

TEST_F(RecorderTest, AnOverdubMixesTheInputWithTheOldContentAtTheDubLevel) {
  t_velkor_rec_tilde* x = make(5000);
  load(5000, [](int i) { return static_cast<float>(i); });
  send("length", {1});
  send("dub", {0.5});
  start_dsp(ones);
  send("rec", {1});
  EXPECT_EQ(out(kState), (Floats{0, 2, 3}));
  pdhost::run_blocks(2);

  Floats a = array();
  for (int i = 0; i < 128; i++) ASSERT_EQ(a[i], 1 + 0.5f * i) << i;
  EXPECT_EQ(a[128], 128);
  ASSERT_EQ(out(kSync).size(), 128u);
  EXPECT_FLOAT_EQ(out(kSync)[0], 1.0f / 4999);
  EXPECT_FLOAT_EQ(out(kSync)[127], 128.0f / 4999);
  EXPECT_EQ(x->write_pos, 128);
}

TEST_F(RecorderTest, AOneShotOverdubWritesExactlyOnePassAroundAWrappedWindow) {
  t_velkor_rec_tilde* x = make(10000);
  load(10000, [](int) { return 0.0f; });
  send("start", {0.5});
  send("length", {0.8});
  pdhost::float_to_inlet(obj(), kEntry, 0.25f);
  send("oneshot", {1});
  start_dsp(ones);
  send("rec", {1});
  EXPECT_EQ(x->win_start, 4999);
  EXPECT_EQ(x->win_end, 2998);
  EXPECT_EQ(x->write_pos, 6999);
  pdhost::run_blocks(130);

  Floats a = array();
  for (int i = 0; i < 10000; i++) {
    bool in_window = i <= 2998 || i >= 4999;
    ASSERT_EQ(a[i], in_window ? 1.0f : 0.0f) << i;
  }
  EXPECT_EQ(out(kSync).size(), 8000u);
  EXPECT_EQ(out(kState), (Floats{0, 2, 3, 2}));
  EXPECT_EQ(x->recording, 0);
  EXPECT_EQ(x->write_pos, 6999);
}

TEST_F(RecorderTest, Rec2RestartsARecordingAtItsEntryPointAndRec1ChangesNothing) {
  t_velkor_rec_tilde* x = make(10000);
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(3);
  send("rec", {1});
  EXPECT_EQ(x->write_pos, 192);
  send("rec", {2});  // a first take starts again at 0
  EXPECT_EQ(x->write_pos, 0);
  EXPECT_EQ(out(kState), (Floats{0, 1, 1}));

  pdhost::run_blocks(100);
  send("rec", {0});
  send("length", {1});
  pdhost::float_to_inlet(obj(), kEntry, 0.5f);
  send("rec", {1});
  pdhost::run_blocks(3);
  EXPECT_EQ(x->write_pos, 3200 + 192);
  send("rec", {2});
  EXPECT_EQ(x->write_pos, 3200);
  EXPECT_EQ(out(kState), (Floats{0, 1, 1, 2, 3, 3}));
}

TEST_F(RecorderTest, ResetAndLoadedFollowTheStateRules) {
  struct Step {
    const char* what;
    bool reset;      // else "loaded" with `loaded`
    float loaded;
    Floats state, duration;
    int first_take, expected_duration;
  };
  const Step steps[] = {
      {"loaded with a count", false, 500, {2}, {500}, 0, 500},
      {"reset", true, 0, {0}, {}, 1, 0},
      {"loaded with nothing", false, 0, {0}, {}, 1, 0},
      {"loaded with a negative count is nothing", false, -20, {0}, {}, 1, 0},
      {"loaded with more than the array holds", false, 5000.7f, {2}, {1000}, 0, 1000},
  };
  t_velkor_rec_tilde* x = make(1000);
  send("length", {1});
  for (const Step& s : steps) {
    send("rec", {1});
    pdhost::clear_emissions();
    if (s.reset) {
      pdhost::bang_to_inlet(obj(), kReset);
    } else {
      pdhost::float_to_inlet(obj(), kLoadedLength, s.loaded);
      send("loaded");
    }
    EXPECT_EQ(out(kState), s.state) << s.what;
    EXPECT_EQ(out(kDuration), s.duration) << s.what;
    EXPECT_EQ(x->first_take, s.first_take) << s.what;
    EXPECT_EQ(x->duration, s.expected_duration) << s.what;
    EXPECT_EQ(x->recording, 0) << s.what;
    EXPECT_EQ(x->win_length, s.expected_duration) << s.what;
  }
}

TEST_F(RecorderTest, HandlersClampWhatTheyStore) {
  t_velkor_rec_tilde* x = make(44100);
  load(44100, [](int) { return 0.0f; });
  const struct {
    const char* selector;
    float value;
    t_float t_velkor_rec_tilde::*field;
    float expected;
  } cases[] = {
      {"start", 2, &t_velkor_rec_tilde::start, 1},
      {"start", -1, &t_velkor_rec_tilde::start, 0},
      {"start", 0.25f, &t_velkor_rec_tilde::start, 0.25f},
      {"dub", 1.5f, &t_velkor_rec_tilde::dub, 1},
      {"dub", -1, &t_velkor_rec_tilde::dub, 0},
      {"dub", 0.7f, &t_velkor_rec_tilde::dub, 0.7f},
      {"length", 0.05f, &t_velkor_rec_tilde::length, 4096.0f / 44100},
      {"length", 3, &t_velkor_rec_tilde::length, 1},
      {"length", 0.5f, &t_velkor_rec_tilde::length, 0.5f},
  };
  for (const auto& c : cases) {
    send(c.selector, {c.value});
    EXPECT_FLOAT_EQ(x->*c.field, c.expected) << c.selector << " " << c.value;
  }
  send("length", {0.05});
  EXPECT_EQ(x->win_length, 4096);
  send("degfilt", {3});
  EXPECT_EQ(x->degrade, 1);
  send("degfilt", {0});
  EXPECT_EQ(x->degrade, 0);
}

TEST_F(RecorderTest, SetBindsOnlyWhileUnbound) {
  t_velkor_rec_tilde* x = make(100);
  pdhost::make_array("other", 200);
  send("set", {"other"});
  EXPECT_EQ(x->array_data, pdhost::array_words("buf"));
  EXPECT_STREQ(x->array_name->s_name, "buf");
  destroy();

  pdhost::delete_array("buf");
  x = make(0);
  send("set", {"missing"});
  EXPECT_EQ(x->array_data, nullptr);
  send("set", {"other"});
  EXPECT_EQ(x->array_data, pdhost::array_words("other"));
  EXPECT_EQ(x->array_size, 200);
}

TEST_F(RecorderTest, ADegradedOverdubFiltersTheOldContent) {
  make(5000);
  load(5000, [](int i) { return std::sin(i * 0.05f); });
  Floats old = array();
  send("length", {1});
  send("degfilt", {1});
  pdhost::float_to_inlet(obj(), kDrive, 1.5f);
  pdhost::float_to_inlet(obj(), kDry, 0.25f);
  send("dub", {0.8});
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(4);

  velkor::DegradeFilter f{};
  velkor::degrade_filter_set_rate(&f, 44100);
  Floats a = array();
  for (int i = 0; i < 256; i++) {
    float expected = 1 + velkor::degrade_filter_process(&f, old[i], 0.25f, 1.5f) * 0.8f;
    ASSERT_FLOAT_EQ(a[i], expected) << i;
  }
  EXPECT_EQ(a[256], old[256]);
}

TEST_F(RecorderTest, AOneSampleWindowReportsSyncZero) {
  make(100);
  load(1, [](int) { return 0.0f; });
  send("length", {1});
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(1);
  EXPECT_EQ(out(kSync), Floats(64, 0.0f));
  EXPECT_EQ(array()[0], 64);  // every sample of the block lands on the one sample
  EXPECT_EQ(array()[1], 0);
}

// A recording split into blocks of any length ends up the same as in Pd's usual 64.
TEST_F(RecorderTest, AnyBlockLengthRecordsTheSameAsBlocksOf64) {
  auto record = [this](int block) {
    t_velkor_rec_tilde* x = make(3000);
    send("start", {0.3});
    start_dsp(counting, block);
    send("rec", {1});
    pdhost::run_blocks(1920 / block);  // first take of 1920 samples
    send("rec", {0});
    send("length", {0.5});  // at least 4096 samples: the whole loop, wrapped
    pdhost::float_to_inlet(obj(), kEntry, 0.3f);
    send("rec", {1});
    pdhost::run_blocks(3840 / block);
    send("rec", {0});
    EXPECT_GT(x->win_start, x->win_end);
    Floats result = array();
    Floats sync = out(kSync);
    result.insert(result.end(), sync.begin(), sync.end());
    Floats file = testsupport::read_floats(autosave_path());
    EXPECT_EQ(file, Floats(result.begin(), result.begin() + 1920)) << "block " << block;
    result.insert(result.end(), file.begin(), file.end());
    destroy();
    pdhost::clear_emissions();
    return result;
  };
  Floats at64 = record(64);
  for (int block : {1, 16, 128, 640}) EXPECT_EQ(record(block), at64) << "block " << block;
}

// A resized or deleted array is looked up again, so no stale pointer is ever used.
TEST_F(RecorderTest, ADeletedArrayLeavesTheRecorderSilentAndUnbound) {
  t_velkor_rec_tilde* x = make(1000);
  start_dsp(counting);
  send("rec", {1});
  pdhost::run_blocks(2);
  pdhost::delete_array("buf");  // Pd restarts DSP
  EXPECT_EQ(x->array_data, nullptr);
  EXPECT_EQ(x->array_size, 0);
  pdhost::clear_emissions();
  pdhost::run_blocks(5);
  EXPECT_TRUE(out(kSync).empty());

  // An array of that name appearing later is bound by the next "dsp".
  pdhost::make_array("buf", 500);
  start_dsp(counting);
  EXPECT_EQ(x->array_data, pdhost::array_words("buf"));
  EXPECT_EQ(x->array_size, 500);
}

TEST_F(RecorderTest, AResizedArrayIsFollowedAndTheLoopPulledInsideIt) {
  t_velkor_rec_tilde* x = make(1000);
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(12);  // a first take at index 768
  pdhost::resize_array("buf", 700);
  EXPECT_EQ(x->array_data, pdhost::array_words("buf"));
  EXPECT_EQ(x->write_pos, 699);

  pdhost::run_blocks(1);  // the take fills the smaller array
  EXPECT_EQ(x->duration, 700);
  EXPECT_EQ(out(kDuration), Floats{700});
  // The file keeps the samples the longer take had written beyond the new array.
  EXPECT_EQ(head(read_floats(autosave_path()), 700), array());

  // An overdub across the whole loop, then the array shrinks under it.
  send("length", {1});
  pdhost::run_blocks(5);
  pdhost::resize_array("buf", 300);
  EXPECT_EQ(x->duration, 300);
  EXPECT_LE(x->win_end, 299);
  pdhost::run_blocks(20);
  EXPECT_LE(x->write_pos, 299);
  send("rec", {0});
  EXPECT_EQ(head(read_floats(autosave_path()), 300), array());
}

TEST_F(RecorderTest, LoadedFindsAnArrayCreatedAfterTheRecorder) {
  t_velkor_rec_tilde* x = make(0);
  pdhost::make_array("buf", 800);
  load(600, tenths);
  EXPECT_EQ(x->array_data, pdhost::array_words("buf"));
  EXPECT_EQ(out(kDuration), Floats{600});
  EXPECT_EQ(read_floats(autosave_path()), head(array(), 600));
}

TEST_F(RecorderTest, WithoutAnyArrayLoadedWritesNothingAndResetOnlyRecomputesTheWindow) {
  t_velkor_rec_tilde* x = make(0);
  pdhost::float_to_inlet(obj(), kLoadedLength, 600);
  send("loaded");  // the loop length is taken on trust
  EXPECT_EQ(x->state, 2u);
  EXPECT_EQ(out(kDuration), Floats{600});
  EXPECT_EQ(file_size(autosave_path()), 0);

  send("length", {1});
  pdhost::clear_emissions();
  send("bang");
  EXPECT_TRUE(out(kState).empty());
  EXPECT_EQ(x->duration, 600);
  EXPECT_EQ(x->win_length, 600);
}

}  // namespace

// The player's core driven directly: how its control tick lays the loop out, serves
// requests and builds transitions, and what its sample loop then plays.
#include "layout_driver.h"
#include "indexed_samples.h"
#include "reference_crossfade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace velkor;
using namespace testing_player;

// The crossfade from v(out_first)... into v(in_first)... (with an `in_step` of 0, into
// v(in_first) held), mixed as the player must mix it.
Samples fade(int n, int out_first, int in_first, int in_step = 1) {
  std::vector<t_word> out(n), in(n), mixed(n);
  for (int i = 0; i < n; i++) {
    out[i].w_float = v(out_first + i);
    in[i].w_float = v(in_first + in_step * i);
  }
  reference::mix_crossfade_per_sample(n, out.data(), in.data(), mixed.data());
  Samples result;
  for (const t_word& w : mixed) result.push_back(w.w_float);
  return result;
}

Samples join(std::initializer_list<Samples> parts) {
  Samples out;
  for (const Samples& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Samples reversed(Samples s) {
  std::reverse(s.begin(), s.end());
  return s;
}

class Layout : public testing::Test {
 protected:
  // A layout of an array of `size` samples v(0), v(1)..., given its whole length as
  // the recording's duration and, if any, a window {start, length}.
  LayoutDriver& layout_of(int size, std::vector<float> window = {}) {
    array_.resize(static_cast<size_t>(size));
    for (int i = 0; i < size; i++) array_[static_cast<size_t>(i)].w_float = v(i);
    driver_ = std::make_unique<LayoutDriver>(array_);
    LoopLayout* x = driver_->get();
    request_duration(x, static_cast<float>(size));
    if (!window.empty()) {
      request_start(x, window[0]);
      request_length(x, window[1]);
    }
    return *driver_;
  }

  // A 1000-sample plain window, indices 500..1499, of a 4008-sample recording.
  LayoutDriver& window_500_1499() { return layout_of(4008, {0.125f, 1000.5f / 4008}); }

  // Starts playing at `speed` and lets the tick lay the window out, without playing yet.
  // The crossfade size (units of 64 samples) follows the first duration, as it must.
  void start(float speed, int units = 0, int block = 64) {
    LayoutDriver& d = *driver_;
    request_speed(d.get(), speed);
    d.start_dsp(44100, block);
    d.advance_ms(2.5);
    if (units != 0) {
      d->xfade_size = static_cast<float>(units);
      d.advance_ms(2);
    }
    d.clear_report();
  }

  Samples played() { return driver_->report().out; }

  void run_until_current(const Segment* segment, int most_blocks = 400) {
    for (int i = 0; i < most_blocks && (*driver_)->current != segment; i++) {
      driver_->run_block();
    }
    ASSERT_EQ((*driver_)->current, segment);
  }

  std::vector<t_word> array_;
  std::unique_ptr<LayoutDriver> driver_;
};

TEST_F(Layout, RequestsOnlyStoreClampedValues) {
  LoopLayout* x = layout_of(44100).get();
  const struct {
    void (*request)(LoopLayout*, float);
    float value;
    const float* field;
    float stored;
  } cases[] = {
      {request_speed, 7, &x->speed, 4},          {request_speed, -9, &x->speed, -4},
      {request_speed, NAN, &x->speed, 0},        {request_start, 1.5, &x->req_start, 1},
      {request_start, -1, &x->req_start, 0},     {request_start, NAN, &x->req_start, 0},
      {request_duration, 100, &x->req_duration, 100},
      {request_duration, 1e7, &x->req_duration, 44100},
      {request_duration, NAN, &x->req_duration, 1},
      {request_duration, -3, &x->req_duration, 1},
      {request_length, 2, &x->req_length, 1},    {request_length, -1, &x->req_length, 0},
  };
  for (const auto& c : cases) {
    c.request(x, c.value);
    EXPECT_EQ(*c.field, c.stored) << c.value;
  }
  request_duration(x, 44100);
  start(1, 10);  // once a recording plays, no length is below three crossfades
  request_length(x, 0.001f);
  EXPECT_FLOAT_EQ(x->req_length, 1920.0f / 44100);

  follow_storage(x, array_.data(), 1000);
  request_duration(x, 5000);
  EXPECT_EQ(x->req_duration, 1000) << "no longer than the array";
}

TEST_F(Layout, CrossfadeSizeIsWholeUnitsAndShrinksToFitAShortRecording) {
  LayoutDriver& d = layout_of(44100);
  start(1);
  for (auto [size, units] : {std::pair{2.7f, 2}, {NAN, 0}, {-5.0f, 0}, {200.0f, 128}}) {
    d->xfade_size = size;
    d.run_blocks(6);  // past the transition into the new window
    EXPECT_EQ(d->xfade_units, units) << size;
  }
  LoopLayout* x = layout_of(10000).get();
  start(1, 128);
  EXPECT_EQ(x->min_window, 10000);
  EXPECT_EQ(x->xfade_units, 52);
  EXPECT_EQ(x->xfade_len, 3333);
  EXPECT_EQ(x->xfade_size, 52) << "written back to the third inlet";
  EXPECT_EQ(x->length, 1) << "the whole recording is now the shortest window";
}

// A 10 ms take with a 640-sample crossfade asked for: the crossfade shrinks to a third of
// the take and the loop plays the take's own samples, never what lies beyond it in the
// array (an erased, longer loop).
TEST_F(Layout, ATakeShorterThanTheCrossfadePlaysOnlyItsOwnSamples) {
  LayoutDriver& d = layout_of(4008, {0, 1});
  request_duration(d.get(), 441);
  start(1, 10);
  d.run_blocks(40);
  EXPECT_EQ(d->xfade_len, 147);
  expect_cycles(played(), join({range(147, 293), fade(147, 294, 0)}));
}

// Samples far beyond audio, written into the buffer by something other than the recorder
// or the loader, overflow the cubic; at every speed (each renders its own way) they play
// as silence, never as infinities or NaNs.
TEST_F(Layout, SamplesBeyondAudioNeverPlayNonFinite) {
  for (float speed : {1.0f, -1.0f, 1.37f, -2.5f, 0.3f, 4.0f}) {
    SCOPED_TRACE(speed);
    LayoutDriver& d = layout_of(4000, {0, 1});
    for (size_t i = 0; i < array_.size(); i++) array_[i].w_float = i % 2 ? 3e38f : -3e38f;
    start(speed, 1);
    d.run_blocks(40);
    for (float s : played()) ASSERT_TRUE(std::isfinite(s)) << s;
  }
}

TEST_F(Layout, PlainWindowLoopsThroughOneCrossfadeInBothDirections) {
  for (float speed : {1.0f, -1.0f}) {
    SCOPED_TRACE(speed);
    LayoutDriver& d = window_500_1499();
    start(speed, 1);
    d.run_blocks(60);
    EXPECT_EQ(d->seg_low.offset, 564);
    EXPECT_EQ(d->seg_low.len, 872);
    const Samples out = played();
    // The playhead stood at index 0, outside the window: a transition carries it from
    // the samples after (or before) it into the window start (or end). Before index 0
    // there is nothing: the edge sample stands in.
    const Samples transition = speed > 0 ? fade(64, 1, 500) : reversed(fade(64, 1436, 0, 0));
    EXPECT_EQ(Samples(out.begin(), out.begin() + 64), transition);
    const Samples cycle = join({range(564, 1435), fade(64, 1436, 500)});
    expect_cycles(Samples(out.begin() + 64, out.end()), speed > 0 ? cycle : reversed(cycle));

    // No position while the transition plays (the position leads the sound by one
    // sample); then one per sample, 0 at the trimmed window start, wrapping every 936.
    const Samples& position = d.report().positions;
    EXPECT_EQ(position.size(), out.size() - 63);
    if (speed > 0) {
      EXPECT_EQ(position[0], 0);
    }
    EXPECT_EQ(position[1000], position[1000 + 936]);
    EXPECT_NE(position[1000], position[1000 + 935]);
    request_rematch(d.get(), 0.5);
    EXPECT_EQ(d->rematch_target, 564 + 500);
  }
}

TEST_F(Layout, WrappedWindowCrossesTheJunctionAndTheLoopPointInBothDirections) {
  for (float speed : {1.0f, -1.0f}) {
    SCOPED_TRACE(speed);
    LayoutDriver& d = layout_of(4000, {0.75, 0.5});  // indices 2999..3999, then 0..998
    start(speed, 1);
    d.run_blocks(100);
    const Samples cycle = join({range(3063, 3935), fade(64, 3936, 0), range(64, 934),
                                fade(64, 935, 2999)});
    ASSERT_EQ(cycle.size(), 2000u - 128);
    expect_cycles(played(), speed > 0 ? cycle : reversed(cycle));
  }
}

TEST_F(Layout, InterpolatesBetweenSamplesAndHoldsTheValueAtSpeedZero) {
  LayoutDriver& d = layout_of(44100, {0, 1});
  for (size_t i = 0; i < array_.size(); i++) array_[i].w_float = std::sin(0.05f * i);
  start(0.37f);
  d.run_blocks(10);
  request_speed(d.get(), 0);
  d.clear_report();
  d.run_blocks(2);
  const Samples held = played();
  EXPECT_NEAR(held[0], std::sin(0.05 * (d->playhead + static_cast<double>(d->frac))), 1e-4);
  EXPECT_NE(d->frac, 0) << "between samples, not on one";
  EXPECT_EQ(held, Samples(128, held[0]));
  const Samples& position = d.report().positions;
  EXPECT_EQ(position, Samples(128, position[0]));
  EXPECT_EQ(d.report().playing, (std::vector<bool>{false, false}));
}

TEST_F(Layout, RetriggerAndRematchWaitUntilTheCrossfadeHasPlayed) {
  LayoutDriver& d = window_500_1499();
  start(1, 1);
  run_until_current(&d->fade_to_low);
  request_retrigger(d.get());
  request_rematch(d.get(), 0.5);
  d.advance_ms(2);
  EXPECT_EQ(d->retrigger_pending, 1);

  run_until_current(&d->seg_low);
  d.advance_ms(1);
  EXPECT_EQ(d->current, &d->transition) << "the retrigger comes first";
  EXPECT_EQ(d->rematch_target, 1064);
  run_until_current(&d->seg_low);
  d.advance_ms(1);
  EXPECT_EQ(d->rematch_target, -1);
  EXPECT_EQ(d->playhead, 1064);
}

TEST_F(Layout, TransitionsBeyondTheArrayEndRepeatItsLastSampleAtTheLargestCrossfade) {
  LayoutDriver& d = layout_of(44100, {0, 1});
  start(1, 128);
  d.run_blocks(200);
  request_rematch(d.get(), 0.99f);  // far into the end crossfade, past the array
  run_until_current(&d->transition);
  EXPECT_EQ(d->transition.len, 8192);
  EXPECT_EQ(d->snapshot.len, 8193);
  for (int i = 0; i < 8193; i++) ASSERT_EQ(d->snapshot.data[i].w_float, v(44099)) << i;
}

TEST_F(Layout, NewStorageLaysTheWindowOutAnewAndNoStorageSilences) {
  LayoutDriver& d = layout_of(44100, {0.5, 0.25});
  start(1, 2);
  d.run_blocks(5);
  for (size_t i = 3000; i < array_.size(); i++) array_[i].w_float = 1e6f;
  follow_storage(d.get(), array_.data(), 3000);
  d.clear_report();
  d.run_blocks(20);
  EXPECT_EQ(d->duration, 3000);
  EXPECT_EQ(d->xfade_units, 2) << "the crossfade size survives";
  EXPECT_EQ(d->win_start, 1499);
  EXPECT_EQ(d->win_end, 2248);
  // Nothing from beyond the new end; crossfades of alike material rise up to sqrt(2).
  const Samples out = played();
  for (size_t i = 0; i < out.size(); i++) ASSERT_LT(out[i], 1.5f * v(3000)) << i;

  follow_storage(d.get(), nullptr, 0);
  d.clear_report();
  d.run_blocks(5);
  EXPECT_EQ(played(), Samples(5 * 64, 0.0f));
}

TEST_F(Layout, ARejectedWindowLeavesThePlayingLayoutAndItsCrossfadesAlone) {
  // A wrapped window whose low part is 2001 samples: long enough for three crossfades
  // of 640 samples, too short for other starts or for crossfades of 8192.
  LayoutDriver& d = layout_of(44100, {0.9f, 0.1454f});
  start(1, 10);
  ASSERT_EQ(d->seg_low.base_len, 2001);
  request_start(d.get(), 0.99f);
  d.run_blocks(20);
  EXPECT_EQ(d->start, 0.99f);
  EXPECT_EQ(d->win_start, 39689) << "the previous window plays on";

  d->xfade_size = 128;
  d.run_blocks(20);
  EXPECT_EQ(d->xfade_len, 8192);
  EXPECT_EQ(d->fade_to_high.len, 640);
  request_retrigger(d.get());
  run_until_current(&d->transition);
  EXPECT_EQ(d->transition.len, 640);
}

TEST_F(Layout, OneshotPlayerLeftInAPartThatVanishedPlaysOnFromTheWindow) {
  LayoutDriver& d = layout_of(4000, {0.75, 0.5});
  start(1);
  run_until_current(&d->seg_high);
  toggle_oneshot(d.get());  // a pass from here, in a plain window without high part
  request_start(d.get(), 0.25);
  d.advance_ms(2);
  ASSERT_EQ(d->current, &d->seg_high);
  ASSERT_EQ(d->seg_high.len, 0);
  d.clear_report();
  d.run_blocks(1);
  EXPECT_EQ(played(), range(999, 1062));
}

// While nothing changes and the playhead is far from both crossfades, the tick leaves
// them alone; it remixes them, with what was overdubbed, before the playhead gets there.
TEST_F(Layout, CrossfadesAreRemixedOnlyWhenThePlayheadCanReachThem) {
  LayoutDriver& d = layout_of(44100, {0, 1});
  start(1, 10);
  run_until_current(&d->seg_low);
  d.run_blocks(100);  // some 6000 samples from either crossfade
  const float before = d->fade_to_low.data[0].w_float;
  array_[44100 - 640].w_float = -1;  // the first sample the crossfade fades out
  d.run_blocks(100);
  EXPECT_EQ(d->fade_to_low.data[0].w_float, before) << "far from the crossfade";
  run_until_current(&d->fade_to_low, 1000);
  EXPECT_EQ(d->fade_to_low.data[0].w_float, -1) << "remixed before it played";
}

// A jump can land right before a crossfade that was left for later: it is remixed then,
// with what was overdubbed since, not played as it was last mixed.
TEST_F(Layout, AJumpNextToACrossfadeLeftForLaterGetsItRemixed) {
  LayoutDriver& d = layout_of(44100, {0, 1});
  start(1, 10);
  run_until_current(&d->seg_low);
  d.run_blocks(100);  // far from the crossfade, which is left as it was mixed
  array_[44100 - 640].w_float = -1;  // the first sample the crossfade fades out
  d.run_blocks(4);
  ASSERT_NE(d->fade_to_low.data[0].w_float, -1);
  const float along = static_cast<float>(d->seg_low.len - 5) + 0.5f;
  request_rematch(d.get(), along / static_cast<float>(d->win_length));
  run_until_current(&d->fade_to_low, 4);
  EXPECT_EQ(d->fade_to_low.data[0].w_float, -1);
}

}  // namespace

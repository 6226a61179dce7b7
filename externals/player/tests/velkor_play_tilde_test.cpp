// velkor_play~ driven through its registered methods with the host double: what it
// plays, sample by sample, and how its control tick lays the loop out.
#include "pdhost.h"
#include "reference_crossfade.h"
#include "velkor_play_tilde.h"

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" void velkor_play_tilde_setup(void);

namespace {

using velkor::t_velkor_play_tilde;
using Samples = std::vector<float>;

// Sample i of the test array holds v(i), so that the output names the indices played.
float v(int index) { return 10000 + static_cast<float>(index); }

Samples range(int first, int last) {  // v(first) .. v(last), either direction
  Samples out;
  const int step = first <= last ? 1 : -1;
  for (int i = first; i != last + step; i += step) out.push_back(v(i));
  return out;
}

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

// Expects `played` to repeat `cycle` twice from the first place where it starts.
void expect_cycles(const Samples& played, const Samples& cycle) {
  const auto at = static_cast<size_t>(std::find(played.begin(), played.end(), cycle[0]) -
                                      played.begin());
  ASSERT_GE(played.size(), at + 2 * cycle.size()) << "the cycle never comes round twice";
  for (size_t i = 0; i < 2 * cycle.size(); i++) {
    ASSERT_EQ(played[at + i], cycle[i % cycle.size()]) << "sample " << i << " of the cycle";
  }
}

class Player : public pdhost::Test {
 protected:
  void SetUp() override {
    pdhost::Test::SetUp();
    velkor_play_tilde_setup();
  }

  // A player of the array "loop", which holds `size` samples v(0), v(1)...
  t_object* player_of(int size, const pdhost::Args& window = {}) {
    pdhost::make_array("loop", size);
    pdhost::fill_array("loop", v);
    t_object* p = pdhost::create("velkor_play~", {"loop"});
    pdhost::send(p, "duration", {size});
    if (!window.empty()) {
      pdhost::send(p, "start", {window[0]});
      pdhost::send(p, "length", {window[1]});
    }
    return p;
  }

  // A 1000-sample plain window, indices 500..1499, of a 4008-sample recording.
  t_object* player_of_window_500_1499() { return player_of(4008, {0.125, 1000.5 / 4008}); }

  // Starts DSP at `speed` and lets the control tick lay the window out, without playing
  // yet. The crossfade size (units of 64 samples) follows the first duration, as it must.
  void start(t_object* p, float speed, int units = 0, int block = 64) {
    pdhost::send(p, "speed", {speed});
    pdhost::dsp(p, 44100, block);
    pdhost::advance_ms(2.5);
    if (units != 0) {
      pdhost::float_to_inlet(p, 2, units);
      pdhost::advance_ms(2);
    }
    pdhost::clear_emissions();
  }

  static velkor::LoopLayout* state(t_object* p) {
    return &reinterpret_cast<t_velkor_play_tilde*>(p)->layout;
  }

  static Samples played(t_object* p) {
    const auto& out = pdhost::output(p, 0);
    return Samples(out.begin(), out.end());
  }

  static void run_until_current(t_object* p, const velkor::Segment* segment) {
    for (int i = 0; i < 400 && state(p)->current != segment; i++) pdhost::run_blocks(1);
    ASSERT_EQ(state(p)->current, segment);
  }
};

TEST_F(Player, IsSilentWithoutAWindowAndReportsMovementOnlyOnceItHasASpeed) {
  pdhost::make_array("loop", 44100);
  t_object* p = pdhost::create("velkor_play~", {"loop"});
  EXPECT_TRUE(pdhost::array_used_in_dsp("loop"));
  pdhost::dsp(p);
  pdhost::run_blocks(3);
  pdhost::send(p, "speed", {1});
  pdhost::run_blocks(2);
  EXPECT_EQ(played(p), Samples(5 * 64, 0.0f));
  EXPECT_EQ(pdhost::floats(p, 3), (Samples{0, 0, 0, 1, 1}));
}

TEST_F(Player, HandlersOnlyStoreClampedRequests) {
  t_object* p = player_of(44100);
  velkor::LoopLayout* x = state(p);
  const struct {
    const char* selector;
    float value;
    const t_float* field;
    float stored;
  } cases[] = {
      {"speed", 7, &x->speed, 4},          {"speed", -9, &x->speed, -4},
      {"start", 1.5, &x->req_start, 1},    {"start", -1, &x->req_start, 0},
      {"duration", 100, &x->req_duration, 2112},
      {"duration", 1e7, &x->req_duration, 44100},
      {"length", 2, &x->req_length, 1},    {"length", -1, &x->req_length, 0},
  };
  for (const auto& c : cases) {
    pdhost::send(p, c.selector, {c.value});
    EXPECT_EQ(*c.field, c.stored) << c.selector << " " << c.value;
  }
  start(p, 1, 10);  // once a recording plays, no length is below three crossfades
  pdhost::send(p, "length", {0.001});
  EXPECT_FLOAT_EQ(x->req_length, 1920.0f / 44100);

  pdhost::make_array("other", 1000);
  pdhost::send(p, "set", {"other"});
  EXPECT_EQ(x->array_data, pdhost::array_words("loop")) << "a bound player keeps its array";
  t_object* unbound = pdhost::create("velkor_play~", {"missing"});
  pdhost::send(unbound, "set", {"other"});
  pdhost::send(unbound, "duration", {100});
  EXPECT_EQ(state(unbound)->req_duration, 1000) << "no longer than the array";
}

TEST_F(Player, CrossfadeSizeIsWholeUnitsAndShrinksToFitAShortRecording) {
  t_object* p = player_of(44100);
  start(p, 1);
  for (auto [size, units] : {std::pair{2.7f, 2}, {-5.0f, 0}, {200.0f, 128}}) {
    pdhost::float_to_inlet(p, 2, size);
    pdhost::run_blocks(6);  // past the transition into the new window
    EXPECT_EQ(state(p)->xfade_units, units) << size;
  }
  t_object* q = player_of(10000);
  velkor::LoopLayout* x = state(q);
  start(q, 1, 128);
  EXPECT_EQ(x->min_window, 10000);
  EXPECT_EQ(x->xfade_units, 52);
  EXPECT_EQ(x->xfade_len, 3333);
  EXPECT_EQ(x->xfade_size, 52) << "written back to the third inlet";
  EXPECT_EQ(x->length, 1) << "the whole recording is now the shortest window";
}

TEST_F(Player, PlainWindowLoopsThroughOneCrossfadeInBothDirections) {
  for (float speed : {1.0f, -1.0f}) {
    SCOPED_TRACE(speed);
    t_object* p = player_of_window_500_1499();
    velkor::LoopLayout* x = state(p);
    start(p, speed, 1);
    pdhost::run_blocks(60);
    EXPECT_EQ(x->seg_low.offset, 564);
    EXPECT_EQ(x->seg_low.len, 872);
    const Samples out = played(p);
    // The playhead stood at index 0, outside the window: a transition carries it from
    // the samples after (or before) it into the window start (or end). Before index 0
    // there is nothing: the edge sample stands in.
    const Samples transition = speed > 0 ? fade(64, 1, 500) : reversed(fade(64, 1436, 0, 0));
    EXPECT_EQ(Samples(out.begin(), out.begin() + 64), transition);
    const Samples cycle = join({range(564, 1435), fade(64, 1436, 500)});
    expect_cycles(Samples(out.begin() + 64, out.end()), speed > 0 ? cycle : reversed(cycle));

    // No position while the transition plays (the position leads the sound by one
    // sample); then one per sample, 0 at the trimmed window start, wrapping every 936.
    const Samples position = pdhost::floats(p, 1);
    EXPECT_EQ(position.size(), out.size() - 63);
    if (speed > 0) {
      EXPECT_EQ(position[0], 0);
    }
    EXPECT_EQ(position[1000], position[1000 + 936]);
    EXPECT_NE(position[1000], position[1000 + 935]);
    pdhost::send(p, "rematch", {0.5});
    EXPECT_EQ(x->rematch_target, 564 + 500);
    pdhost::destroy(p);
  }
}

TEST_F(Player, WrappedWindowCrossesTheJunctionAndTheLoopPointInBothDirections) {
  for (float speed : {1.0f, -1.0f}) {
    SCOPED_TRACE(speed);
    t_object* p = player_of(4000, {0.75, 0.5});  // indices 2999..3999, then 0..998
    start(p, speed, 1);
    pdhost::run_blocks(100);
    const Samples cycle = join({range(3063, 3935), fade(64, 3936, 0), range(64, 934),
                                fade(64, 935, 2999)});
    ASSERT_EQ(cycle.size(), 2000u - 128);
    expect_cycles(played(p), speed > 0 ? cycle : reversed(cycle));
    pdhost::destroy(p);
  }
}

TEST_F(Player, InterpolatesBetweenSamplesAndHoldsTheValueAtSpeedZero) {
  t_object* p = player_of(44100, {0, 1});
  pdhost::fill_array("loop", [](int i) { return std::sin(0.05f * i); });
  start(p, 0.37f);
  pdhost::run_blocks(10);
  pdhost::send(p, "speed", {0});
  pdhost::clear_emissions();
  pdhost::run_blocks(2);
  const Samples out = played(p);
  const Samples held(out.end() - 128, out.end());
  const velkor::LoopLayout* x = state(p);
  EXPECT_NEAR(held[0], std::sin(0.05 * (x->playhead + static_cast<double>(x->frac))), 1e-4);
  EXPECT_NE(x->frac, 0) << "between samples, not on one";
  EXPECT_EQ(held, Samples(128, held[0]));
  const Samples position = pdhost::floats(p, 1);
  EXPECT_EQ(position, Samples(128, position[0]));
  EXPECT_EQ(pdhost::floats(p, 3), (Samples{0, 0}));
}

TEST_F(Player, OneshotPassEndsAtTheWrapAndARetriggerStartsAnother) {
  t_object* p = player_of_window_500_1499();
  pdhost::send(p, "clkdiv", {1});
  pdhost::send(p, "oneshot");
  start(p, 1);
  pdhost::run_blocks(20);
  Samples out = played(p);
  EXPECT_EQ(Samples(out.begin(), out.begin() + 1000), range(500, 1499));
  EXPECT_EQ(Samples(out.begin() + 1000, out.end()), Samples(out.size() - 1000, v(500)));
  EXPECT_EQ(pdhost::bangs(p, 2), 1) << "the wrap that ends the pass still divides";
  EXPECT_EQ(pdhost::floats(p, 3).back(), 0);

  pdhost::send(p, "speed", {-1});  // backward, a pass runs from the window end
  pdhost::send(p, "bang");
  pdhost::run_blocks(20);
  out = played(p);
  EXPECT_EQ(Samples(out.begin() + 1280, out.begin() + 2280), range(1499, 500));
  EXPECT_EQ(out.back(), v(1499));
}

TEST_F(Player, ClockDivisionsBangAtEachDivisionOfTheCycle) {
  const struct {
    float clkdiv, speed;
    int bangs;
  } cases[] = {{1, 1, 5}, {1, -1, 5}, {4, 1, 21}, {2.9f, 1, 10}, {0.5f, 1, 0}, {-3, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "clkdiv " << c.clkdiv << " speed " << c.speed);
    t_object* p = player_of_window_500_1499();  // a cycle of 936 samples
    pdhost::send(p, "clkdiv", {c.clkdiv});
    start(p, c.speed, 1);
    pdhost::run_blocks(80);  // 5057 positions: five wraps and 40% of a cycle
    EXPECT_EQ(pdhost::bangs(p, 2), c.bangs);
    pdhost::destroy(p);
  }
}

TEST_F(Player, RetriggerAndRematchWaitUntilTheCrossfadeHasPlayed) {
  t_object* p = player_of_window_500_1499();
  velkor::LoopLayout* x = state(p);
  start(p, 1, 1);
  run_until_current(p, &x->fade_to_low);
  pdhost::send(p, "bang");
  pdhost::send(p, "rematch", {0.5});
  pdhost::advance_ms(2);
  EXPECT_EQ(x->retrigger_pending, 1);

  run_until_current(p, &x->seg_low);
  pdhost::advance_ms(1);
  EXPECT_EQ(x->current, &x->transition) << "the retrigger comes first";
  EXPECT_EQ(x->rematch_target, 1064);
  run_until_current(p, &x->seg_low);
  pdhost::advance_ms(1);
  EXPECT_EQ(x->rematch_target, -1);
  EXPECT_EQ(x->playhead, 1064);

  // Two bangs within a millisecond: one transition, 63 positions fewer than samples.
  pdhost::clear_emissions();
  pdhost::send(p, "bang");
  pdhost::bang_to_inlet(p, 1);
  pdhost::run_blocks(20);
  EXPECT_EQ(pdhost::floats(p, 1).size(), 20u * 64 - 63);
}

// A sine whose period does not divide the window: every loop point and every jump of the
// playhead lands at another phase.
class ClickFree : public Player {
 protected:
  static constexpr double kPeriod = 100.7;
  static constexpr size_t kSettled = 1280;  // past the first transition into the window
  const float sine_step = static_cast<float>(2 * M_PI / kPeriod);

  // The largest step between output samples over some three cycles of the window.
  float largest_step(int units, bool retrigger) {
    t_object* p = player_of(44100, {0.1, 0.1});
    pdhost::fill_array("loop", [](int i) { return float(std::sin(2 * M_PI * i / kPeriod)); });
    start(p, 1, units);
    for (int i = 0; i < 12; i++) {
      if (retrigger) pdhost::send(p, "bang");
      pdhost::run_blocks(17);
    }
    const Samples s = played(p);
    pdhost::destroy(p);
    float step = 0;
    for (size_t i = kSettled + 1; i < s.size(); i++) {
      step = std::max(step, std::fabs(s[i] - s[i - 1]));
    }
    return step;
  }
};

TEST_F(ClickFree, LoopPointsAreSmoothWithACrossfadeAndJumpWithout) {
  EXPECT_LT(largest_step(10, false), 1.5f * sine_step);
  EXPECT_GT(largest_step(0, false), 5 * sine_step);
}

// A transition starts with the sample after the playhead's, which doubles one step.
TEST_F(ClickFree, RetriggersAreSmoothWithACrossfadeAndJumpWithout) {
  EXPECT_LT(largest_step(10, true), 2.5f * sine_step);
  EXPECT_GT(largest_step(0, true), 5 * sine_step);
}

TEST_F(Player, RendersTheVectorLengthPdHandsOver) {
  for (int block : {1, 32, 128}) {
    SCOPED_TRACE(block);
    t_object* p = player_of_window_500_1499();
    start(p, 1, 0, block);
    pdhost::run_blocks(3000 / block);
    expect_cycles(played(p), range(500, 1499));
    pdhost::destroy(p);
  }
}

TEST_F(Player, TransitionsBeyondTheArrayEndRepeatItsLastSampleAtTheLargestCrossfade) {
  t_object* p = player_of(44100, {0, 1});
  velkor::LoopLayout* x = state(p);
  start(p, 1, 128);
  pdhost::run_blocks(200);
  pdhost::send(p, "rematch", {0.99});  // far into the end crossfade, past the array
  run_until_current(p, &x->transition);
  EXPECT_EQ(x->transition.len, 8192);
  EXPECT_EQ(x->snapshot.len, 8193);
  for (int i = 0; i < 8193; i++) ASSERT_EQ(x->snapshot.data[i].w_float, v(44099)) << i;
}

// Pd calls "dsp" again when an array used in DSP is resized or deleted.
TEST_F(Player, AResizedArrayGetsItsWindowAnewAndADeletedOneSilencesThePlayer) {
  t_object* p = player_of(44100, {0.5, 0.25});
  velkor::LoopLayout* x = state(p);
  start(p, 1, 2);
  pdhost::run_blocks(5);
  pdhost::fill_array("loop", [](int i) { return i < 3000 ? v(i) : 1e6f; });
  pdhost::resize_array("loop", 3000);
  pdhost::run_blocks(20);
  EXPECT_EQ(x->duration, 3000);
  EXPECT_EQ(x->xfade_units, 2) << "the crossfade size survives";
  EXPECT_EQ(x->win_start, 1499);
  EXPECT_EQ(x->win_end, 2248);
  // Nothing from beyond the new end; crossfades of alike material rise up to sqrt(2).
  for (float s : played(p)) ASSERT_LT(s, 1.5f * v(3000));

  pdhost::delete_array("loop");
  EXPECT_EQ(x->array_data, nullptr);
  pdhost::run_blocks(5);
  EXPECT_EQ(played(p), Samples(5 * 64, 0.0f));
}

// With DSP off Pd calls no "dsp" on a resize or delete, but the control tick runs on:
// it must not rebuild crossfades or take snapshots from the freed storage.
TEST_F(Player, WithDspOffTheTickFollowsAResizedOrDeletedArray) {
  t_object* p = player_of(10000);
  velkor::LoopLayout* x = state(p);
  pdhost::send(p, "duration", {5000});
  start(p, 1, 4);
  pdhost::send(p, "length", {0.9});
  pdhost::run_blocks(340);  // about half a second
  pdhost::dsp_off();
  pdhost::resize_array("loop", 3000);
  pdhost::send(p, "bang");
  pdhost::advance_ms(10);
  EXPECT_EQ(x->array_data, pdhost::array_words("loop"));
  EXPECT_EQ(x->duration, 3000) << "the window is laid out anew on the new storage";
  EXPECT_LE(x->win_end, 2999);

  pdhost::delete_array("loop");
  pdhost::send(p, "rematch", {0.5});
  pdhost::advance_ms(10);
  EXPECT_EQ(x->array_data, nullptr);
  pdhost::dsp_on();
  pdhost::clear_emissions();
  pdhost::run_blocks(3);
  EXPECT_EQ(played(p), Samples(3 * 64, 0.0f));
}

TEST_F(Player, ARejectedWindowLeavesThePlayingLayoutAndItsCrossfadesAlone) {
  // A wrapped window whose low part is 2001 samples: long enough for three crossfades
  // of 640 samples, too short for other starts or for crossfades of 8192.
  t_object* p = player_of(44100, {0.9, 0.1454});
  velkor::LoopLayout* x = state(p);
  start(p, 1, 10);
  ASSERT_EQ(x->seg_low.base_len, 2001);
  pdhost::send(p, "start", {0.99});
  pdhost::run_blocks(20);
  EXPECT_EQ(x->start, 0.99f);
  EXPECT_EQ(x->win_start, 39689) << "the previous window plays on";

  pdhost::float_to_inlet(p, 2, 128);
  pdhost::run_blocks(20);
  EXPECT_EQ(x->xfade_len, 8192);
  EXPECT_EQ(x->fade_to_high.len, 640);
  pdhost::send(p, "bang");
  run_until_current(p, &x->transition);
  EXPECT_EQ(x->transition.len, 640);
}

TEST_F(Player, OneshotPlayerLeftInAPartThatVanishedPlaysOnFromTheWindow) {
  t_object* p = player_of(4000, {0.75, 0.5});
  velkor::LoopLayout* x = state(p);
  start(p, 1);
  run_until_current(p, &x->seg_high);
  pdhost::send(p, "oneshot");  // a pass from here, in a plain window without high part
  pdhost::send(p, "start", {0.25});
  pdhost::advance_ms(2);
  ASSERT_EQ(x->current, &x->seg_high);
  ASSERT_EQ(x->seg_high.len, 0);
  pdhost::clear_emissions();
  pdhost::run_blocks(1);
  const Samples out = played(p);
  EXPECT_EQ(Samples(out.end() - 64, out.end()), range(999, 1062));
}

}  // namespace

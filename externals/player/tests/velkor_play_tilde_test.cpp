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

constexpr float kBase = 10000;  // sample i of the test array holds kBase + i
float v(int index) { return kBase + static_cast<float>(index); }

Samples range(int first, int last) {  // v(first) .. v(last), either direction
  Samples out;
  for (int i = first;; i += first <= last ? 1 : -1) {
    out.push_back(v(i));
    if (i == last) break;
  }
  return out;
}

// The crossfade from v(out_first)... into v(in_first)..., as the player must build it
// (an `in_step` of 0 fades into v(in_first) held).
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
  auto start = std::find(played.begin(), played.end(), cycle[0]);
  ASSERT_NE(start, played.end()) << "the cycle never starts";
  size_t at = static_cast<size_t>(start - played.begin());
  ASSERT_GE(played.size(), at + 2 * cycle.size()) << "too little output";
  for (size_t i = 0; i < 2 * cycle.size(); i++) {
    ASSERT_EQ(played[at + i], cycle[i % cycle.size()]) << "sample " << i << " of the cycle";
  }
}

float largest_step(const Samples& s, size_t from) {
  float step = 0;
  for (size_t i = from + 1; i < s.size(); i++) step = std::max(step, std::fabs(s[i] - s[i - 1]));
  return step;
}

class Player : public pdhost::Test {
 protected:
  void SetUp() override {
    pdhost::Test::SetUp();
    velkor_play_tilde_setup();
  }

  // A player of the array "loop", which holds `size` samples v(0), v(1)...
  t_object* player_of(int size) {
    pdhost::make_array("loop", size);
    pdhost::fill_array("loop", v);
    return pdhost::create("velkor_play~", {"loop"});
  }

  // A player of a 4008-sample recording looping indices 500..1499 (start 0.125 of the
  // recording, 1000 samples long).
  t_object* player_of_window_500_1499() {
    t_object* p = player_of(4008);
    pdhost::send(p, "duration", {4008});
    pdhost::send(p, "start", {0.125});
    pdhost::send(p, "length", {1000.5 / 4008});
    return p;
  }

  // Starts DSP and lets the control tick lay the window out, without playing yet. The
  // crossfade size (in units of 64 samples) follows the first duration, as it must.
  void start(t_object* p, int units = 0, int block = 64) {
    pdhost::dsp(p, 44100, block);
    pdhost::advance_ms(2.5);
    if (units != 0) {
      pdhost::float_to_inlet(p, 2, units);
      pdhost::advance_ms(2);
    }
    pdhost::clear_emissions();
  }

  static t_velkor_play_tilde* state(t_object* p) {
    return reinterpret_cast<t_velkor_play_tilde*>(p);
  }

  static Samples played(t_object* p) {
    const auto& out = pdhost::output(p, 0);
    return Samples(out.begin(), out.end());
  }

  // Runs blocks until the player's current segment is `segment` at a block's end.
  static void run_until_current(t_object* p, const velkor::Segment* segment) {
    for (int i = 0; i < 400 && state(p)->current != segment; i++) pdhost::run_blocks(1);
    ASSERT_EQ(state(p)->current, segment);
  }
};

TEST_F(Player, HasThreeInletsAndASignalOutletBeforeThreeControlOutlets) {
  t_object* p = player_of(100);
  EXPECT_EQ(pdhost::inlet_count(p), 3);
  EXPECT_EQ(pdhost::outlet_count(p), 4);
  EXPECT_TRUE(pdhost::outlet_is_signal(p, 0));
  for (int i = 1; i < 4; i++) EXPECT_FALSE(pdhost::outlet_is_signal(p, i));
  EXPECT_TRUE(pdhost::array_used_in_dsp("loop"));
}

TEST_F(Player, IsSilentWithoutADurationAndReportsMovementOnlyOnceItHasASpeed) {
  t_object* p = player_of(44100);
  pdhost::dsp(p);
  pdhost::run_blocks(3);
  pdhost::send(p, "speed", {1});
  pdhost::run_blocks(2);
  EXPECT_EQ(played(p), Samples(5 * 64, 0.0f));
  EXPECT_EQ(pdhost::floats(p, 3), (Samples{0, 0, 0, 1, 1}));
}

TEST_F(Player, HandlersClampWhatTheyStore) {
  t_object* p = player_of(44100);
  t_velkor_play_tilde* x = state(p);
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
  // Once a recording is applied, a length never goes below the shortest window.
  start(p, 10);
  pdhost::send(p, "length", {0.001});
  EXPECT_FLOAT_EQ(x->req_length, 1920.0f / 44100.0f);

  // An array shorter than the shortest recording sets the duration.
  t_object* small = pdhost::create("velkor_play~", {"small"});
  pdhost::make_array("small", 1000);
  pdhost::send(small, "duration", {100});
  EXPECT_EQ(state(small)->req_duration, 1000);
}

TEST_F(Player, SetOnlyBindsAnUnboundPlayerAndOneshotToggles) {
  t_object* p = player_of(100);
  pdhost::make_array("other", 100);
  pdhost::send(p, "set", {"other"});
  EXPECT_STREQ(state(p)->array_name->s_name, "loop");
  EXPECT_EQ(state(p)->array_data, pdhost::array_words("loop"));

  t_object* unbound = pdhost::create("velkor_play~", {"missing"});
  EXPECT_EQ(state(unbound)->array_data, nullptr);
  pdhost::send(unbound, "set", {"other"});
  EXPECT_EQ(state(unbound)->array_data, pdhost::array_words("other"));

  pdhost::send(p, "oneshot");
  EXPECT_EQ(state(p)->armed, 1);
  pdhost::send(p, "oneshot");
  EXPECT_EQ(state(p)->oneshot, 0);
  EXPECT_EQ(state(p)->armed, 0);
}

TEST_F(Player, ControlTickAppliesWindowsAndRejectsOnesTooShortForTheCrossfade) {
  t_object* p = player_of(44100);
  t_velkor_play_tilde* x = state(p);
  pdhost::send(p, "duration", {44100});
  pdhost::send(p, "start", {0.5});
  pdhost::send(p, "length", {0.25});
  pdhost::send(p, "speed", {1});
  start(p);
  EXPECT_EQ(x->win_start, 22049);
  EXPECT_EQ(x->win_length, 11025);
  EXPECT_EQ(x->win_end, 33073);

  // Layout changes wait until the transition into the new window has played.
  pdhost::float_to_inlet(p, 2, 10);
  pdhost::send(p, "start", {0.9});
  pdhost::send(p, "length", {0.5});
  pdhost::run_blocks(20);
  EXPECT_EQ(x->win_start, 39689);
  EXPECT_EQ(x->win_end, 17638);
  EXPECT_EQ(x->seg_high.base_len, 4411);
  EXPECT_EQ(x->seg_low.base_len, 17639);
  EXPECT_EQ(x->fade_to_high.len, 640);

  pdhost::send(p, "start", {0.99});
  pdhost::run_blocks(4);
  EXPECT_EQ(x->start, 0.99f);
  EXPECT_EQ(x->win_start, 39689) << "the previous window plays on";
  EXPECT_EQ(x->win_end, 17638);
}

TEST_F(Player, CrossfadeSizeIsWholeUnitsAndShrinksToFitAShortRecording) {
  t_object* p = player_of(44100);
  pdhost::send(p, "duration", {44100});
  pdhost::send(p, "speed", {1});
  start(p);
  for (auto [size, units] : {std::pair{2.7f, 2}, {-5.0f, 0}, {200.0f, 128}}) {
    pdhost::float_to_inlet(p, 2, size);
    pdhost::run_blocks(6);
    EXPECT_EQ(state(p)->xfade_units, units) << size;
  }

  t_object* q = pdhost::create("velkor_play~", {"loop"});
  t_velkor_play_tilde* x = state(q);
  pdhost::send(q, "duration", {10000});
  start(q);
  pdhost::float_to_inlet(q, 2, 128);
  pdhost::advance_ms(2);
  EXPECT_EQ(x->min_window, 10000);
  EXPECT_EQ(x->xfade_units, 52);
  EXPECT_EQ(x->xfade_len, 3333);
  EXPECT_EQ(x->xfade_size, 52) << "written back to the third inlet";
  EXPECT_EQ(x->length, 1) << "the whole recording is now the shortest window";
}

TEST_F(Player, PlainWindowPlaysItsStretchThenOneCrossfadeBackToItsStart) {
  t_object* p = player_of_window_500_1499();
  t_velkor_play_tilde* x = state(p);
  pdhost::send(p, "speed", {1});
  start(p, 1);
  pdhost::run_blocks(40);
  EXPECT_EQ(x->seg_low.offset, 564);
  EXPECT_EQ(x->seg_low.len, 872);
  EXPECT_EQ(x->fade_to_low.len, 64);
  pdhost::send(p, "rematch", {0.5});
  EXPECT_EQ(x->rematch_target, 1064);

  const Samples out = played(p);
  // The playhead started at index 0, outside the window: a transition carries it from
  // the samples after it into the window start.
  const Samples transition = fade(64, 1, 500);
  EXPECT_EQ(Samples(out.begin(), out.begin() + 64), transition);
  const Samples cycle = join({range(564, 1435), fade(64, 1436, 500)});
  ASSERT_EQ(cycle.size(), 936u);
  expect_cycles(Samples(out.begin() + 64, out.end()), cycle);

  // No position while the transition plays (the position leads the sound by a sample);
  // then one per sample, wrapping every 936.
  const Samples position = pdhost::floats(p, 1);
  EXPECT_EQ(position.size(), out.size() - 63);
  EXPECT_EQ(position[0], 0.0f);
  EXPECT_EQ(position[936], 0.0f);
  EXPECT_FLOAT_EQ(position[935], 935.0f / 936);
}

TEST_F(Player, PlainWindowPlaysBackwardThroughTheSameCrossfade) {
  t_object* p = player_of_window_500_1499();
  pdhost::send(p, "speed", {-1});
  start(p, 1);
  pdhost::run_blocks(60);
  const Samples out = played(p);
  // Backward from index 0 the snapshot reaches before the array: it repeats sample 0.
  EXPECT_EQ(Samples(out.begin(), out.begin() + 64), reversed(fade(64, 1436, 0, 0)));
  expect_cycles(Samples(out.begin() + 64, out.end()),
                reversed(join({range(564, 1435), fade(64, 1436, 500)})));
}

TEST_F(Player, WrappedWindowCrossesTheJunctionAndTheLoopPointInBothDirections) {
  for (float speed : {1.0f, -1.0f}) {
    SCOPED_TRACE(speed);
    t_object* p = player_of(4000);
    pdhost::send(p, "duration", {4000});
    pdhost::send(p, "start", {0.75});  // indices 2999..3999, then 0..998
    pdhost::send(p, "length", {0.5});
    pdhost::send(p, "speed", {speed});
    start(p, 1);
    pdhost::run_blocks(100);
    const Samples cycle = join({range(3063, 3935), fade(64, 3936, 0), range(64, 934),
                                fade(64, 935, 2999)});
    ASSERT_EQ(cycle.size(), 2000u - 128);
    expect_cycles(played(p), speed > 0 ? cycle : reversed(cycle));
    pdhost::destroy(p);
  }
}

TEST_F(Player, InterpolatesBetweenSamplesAndHoldsTheValueAtSpeedZero) {
  t_object* p = player_of(44100);
  pdhost::fill_array("loop", [](int i) { return std::sin(0.05f * i); });
  pdhost::send(p, "duration", {44100});
  pdhost::send(p, "length", {1});
  pdhost::send(p, "speed", {0.37});
  start(p);
  pdhost::run_blocks(10);
  pdhost::send(p, "speed", {0});
  pdhost::clear_emissions();
  pdhost::run_blocks(2);
  const Samples out = played(p);
  const Samples held(out.end() - 128, out.end());
  const t_velkor_play_tilde* x = state(p);
  const double at = x->playhead + static_cast<double>(x->frac);
  EXPECT_NEAR(held[0], std::sin(0.05 * at), 1e-4) << "the cubic follows a smooth signal";
  EXPECT_NE(held[0], std::sin(0.05f * x->playhead)) << "between samples, not on one";
  EXPECT_EQ(held, Samples(128, held[0]));
  const Samples position = pdhost::floats(p, 1);
  EXPECT_EQ(position, Samples(128, position[0]));
  EXPECT_EQ(pdhost::floats(p, 3), (Samples{0, 0}));
}

TEST_F(Player, OneshotPassEndsAtTheWrapAndARetriggerStartsAnother) {
  t_object* p = player_of_window_500_1499();
  t_velkor_play_tilde* x = state(p);
  pdhost::send(p, "speed", {1});
  pdhost::send(p, "clkdiv", {1});
  pdhost::send(p, "oneshot");
  start(p);
  pdhost::run_blocks(20);
  Samples out = played(p);
  EXPECT_EQ(Samples(out.begin(), out.begin() + 1000), range(500, 1499));
  EXPECT_EQ(Samples(out.begin() + 1000, out.end()), Samples(out.size() - 1000, v(500)));
  EXPECT_EQ(pdhost::bangs(p, 2), 1) << "the wrap that ends the pass still divides";
  EXPECT_EQ(x->armed, 0);
  EXPECT_EQ(pdhost::floats(p, 3).back(), 0);

  // Backward, a retriggered pass runs from the window end down to its start.
  pdhost::send(p, "speed", {-1});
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
    pdhost::send(p, "speed", {c.speed});
    start(p, 1);
    pdhost::run_blocks(80);  // 5057 positions: five wraps and 40% of a cycle
    EXPECT_EQ(pdhost::bangs(p, 2), c.bangs);
    pdhost::destroy(p);
  }
}

TEST_F(Player, ANewDivisionCountBangsAtTheNextSample) {
  t_object* p = player_of_window_500_1499();
  pdhost::send(p, "speed", {1});
  start(p, 1);
  pdhost::run_blocks(11);  // position in the third quarter of the cycle
  ASSERT_GT(state(p)->prev_position, 0.5f);
  ASSERT_LT(state(p)->prev_position, 0.75f);
  pdhost::clear_emissions();
  pdhost::send(p, "clkdiv", {4});
  pdhost::run_blocks(1);
  const auto emitted = pdhost::emissions(p);
  ASSERT_GE(emitted.size(), 2u);
  EXPECT_EQ(emitted[1].selector, "bang") << "right after the first position";
}

TEST_F(Player, RetriggerAndRematchWaitUntilTheCrossfadeHasPlayed) {
  t_object* p = player_of_window_500_1499();
  t_velkor_play_tilde* x = state(p);
  pdhost::send(p, "speed", {1});
  start(p, 1);
  run_until_current(p, &x->fade_to_low);
  pdhost::send(p, "bang");
  pdhost::send(p, "rematch", {0.5});
  pdhost::advance_ms(2);
  EXPECT_EQ(x->retrigger_pending, 1);
  EXPECT_EQ(x->rematch_target, 1064);

  run_until_current(p, &x->seg_low);
  pdhost::advance_ms(1);
  EXPECT_EQ(x->current, &x->transition) << "the retrigger comes first";
  EXPECT_EQ(x->rematch_target, 1064);
  run_until_current(p, &x->seg_low);
  pdhost::advance_ms(1);
  EXPECT_EQ(x->rematch_target, -1);
  EXPECT_EQ(x->playhead, 1064);
}

TEST_F(Player, TwoBangsWithinAMillisecondRetriggerOnce) {
  t_object* p = player_of_window_500_1499();
  pdhost::send(p, "speed", {1});
  start(p, 1);
  pdhost::run_blocks(4);
  pdhost::clear_emissions();
  pdhost::send(p, "bang");
  pdhost::bang_to_inlet(p, 1);
  pdhost::run_blocks(20);
  // One transition of 64 samples: 63 fewer positions than samples.
  EXPECT_EQ(pdhost::floats(p, 1).size(), 20u * 64 - 63);
}

// A sine whose period does not divide the window: every loop point and every jump of
// the playhead lands at another phase.
class ClickFree : public Player {
 protected:
  static constexpr double kPeriod = 100.7;
  static float sine(int i) { return static_cast<float>(std::sin(2 * M_PI * i / kPeriod)); }
  static float sine_step() { return static_cast<float>(2 * M_PI / kPeriod); }

  Samples loop_with_crossfade(int units, bool retrigger) {
    t_object* p = player_of(44100);
    pdhost::fill_array("loop", sine);
    pdhost::send(p, "duration", {44100});
    pdhost::send(p, "start", {0.1});
    pdhost::send(p, "length", {0.1});
    pdhost::send(p, "speed", {1});
    start(p, units);
    for (int i = 0; i < 12; i++) {  // some 3 cycles of the 4410-sample window
      if (retrigger) pdhost::send(p, "bang");
      pdhost::run_blocks(17);
    }
    Samples out = played(p);
    pdhost::destroy(p);
    return out;
  }
};

// Past the first transition into the window.
constexpr size_t kSettled = 2 * 640;

TEST_F(ClickFree, LoopPointsAreSmoothWithACrossfadeAndJumpWithout) {
  EXPECT_LT(largest_step(loop_with_crossfade(10, false), kSettled), 1.5f * sine_step());
  EXPECT_GT(largest_step(loop_with_crossfade(0, false), kSettled), 5 * sine_step());
}

// A transition starts with the sample after the playhead's, which doubles one step.
TEST_F(ClickFree, RetriggersAreSmoothWithACrossfadeAndJumpWithout) {
  EXPECT_LT(largest_step(loop_with_crossfade(10, true), kSettled), 2.5f * sine_step());
  EXPECT_GT(largest_step(loop_with_crossfade(0, true), kSettled), 5 * sine_step());
}

TEST_F(Player, RendersTheVectorLengthPdHandsOver) {
  for (int block : {1, 32, 128}) {
    SCOPED_TRACE(block);
    t_object* p = player_of_window_500_1499();
    pdhost::send(p, "speed", {1});
    start(p, 0, block);
    pdhost::run_blocks(3000 / block);
    expect_cycles(played(p), range(500, 1499));
    pdhost::destroy(p);
  }
}

TEST_F(Player, TransitionsNearTheArrayEndsRepeatTheEdgeSampleAtTheLargestCrossfade) {
  t_object* p = player_of(44100);
  t_velkor_play_tilde* x = state(p);
  pdhost::send(p, "duration", {44100});
  pdhost::send(p, "length", {1});
  pdhost::send(p, "speed", {1});
  start(p, 128);
  pdhost::run_blocks(200);
  // Far into the end crossfade: the target lies past the array's last sample.
  pdhost::send(p, "rematch", {0.99});
  run_until_current(p, &x->transition);
  EXPECT_EQ(x->transition.len, 8192);
  EXPECT_EQ(x->snapshot.len, 8193);
  for (int i = 0; i < 8193; i++) ASSERT_EQ(x->snapshot.data[i].w_float, v(44099)) << i;
}

TEST_F(Player, AMissingArraySilencesThePlayerUntilOneIsThereAgain) {
  t_object* p = player_of(44100);
  t_velkor_play_tilde* x = state(p);
  pdhost::send(p, "duration", {44100});
  pdhost::send(p, "length", {1});
  pdhost::send(p, "speed", {1});
  start(p);
  pdhost::run_blocks(5);
  pdhost::delete_array("loop");  // restarts DSP, as Pd does
  EXPECT_EQ(x->array_data, nullptr);
  pdhost::run_blocks(5);
  EXPECT_EQ(played(p), Samples(5 * 64, 0.0f));

  // A shorter array by the same name: the window is laid out anew, inside it.
  pdhost::make_array("loop", 3000);
  pdhost::fill_array("loop", v);
  pdhost::dsp(p);
  pdhost::send(p, "duration", {44100});
  pdhost::run_blocks(10);
  EXPECT_EQ(x->duration, 3000);
  EXPECT_EQ(x->win_end, 2999);
  int playing = 0;
  for (float s : played(p)) {
    ASSERT_TRUE(s == 0 || (s >= v(0) && s <= v(2999))) << s;
    playing += s != 0;
  }
  EXPECT_GT(playing, 0);
}

TEST_F(Player, ResizingTheArrayRebuildsTheWindowOnTheNewStorage) {
  t_object* p = player_of(44100);
  t_velkor_play_tilde* x = state(p);
  pdhost::send(p, "duration", {44100});
  pdhost::send(p, "start", {0.5});
  pdhost::send(p, "length", {0.25});
  pdhost::send(p, "speed", {1});
  start(p, 2);
  pdhost::run_blocks(5);
  // What lay beyond the new end must never be heard again.
  pdhost::fill_array("loop", [](int i) { return i < 3000 ? v(i) : 1e6f; });
  pdhost::resize_array("loop", 3000);
  EXPECT_EQ(x->req_duration, 3000);
  pdhost::run_blocks(20);
  EXPECT_EQ(x->duration, 3000);
  EXPECT_EQ(x->xfade_units, 2) << "the crossfade size survives";
  EXPECT_EQ(x->win_start, 1499);
  EXPECT_EQ(x->win_end, 2248);
  // Equal-power crossfades of alike material rise above both sources, up to sqrt(2).
  for (float s : played(p)) ASSERT_LT(s, 1.5f * v(3000));
}

TEST_F(Player, ARejectedWindowKeepsTheCrossfadesItsLayoutWasCutWith) {
  t_object* p = player_of(44100);
  t_velkor_play_tilde* x = state(p);
  pdhost::send(p, "duration", {44100});
  pdhost::send(p, "start", {0.9});
  pdhost::send(p, "length", {0.1454});  // a wrapped window whose low part is 2001 samples
  pdhost::send(p, "speed", {1});
  start(p, 10);
  ASSERT_EQ(x->seg_low.base_len, 2001);
  pdhost::float_to_inlet(p, 2, 128);  // three 8192-sample crossfades fit no part
  pdhost::run_blocks(20);
  EXPECT_EQ(x->xfade_len, 8192);
  EXPECT_EQ(x->win_end, 2000) << "the window was rejected";
  EXPECT_EQ(x->fade_to_high.len, 640);
  pdhost::send(p, "bang");
  run_until_current(p, &x->transition);
  EXPECT_EQ(x->transition.len, 640);
}

TEST_F(Player, OneshotPlayerLeftInAPartThatVanishedPlaysOnFromTheWindow) {
  t_object* p = player_of(4000);
  t_velkor_play_tilde* x = state(p);
  pdhost::send(p, "duration", {4000});
  pdhost::send(p, "start", {0.75});
  pdhost::send(p, "length", {0.5});
  pdhost::send(p, "speed", {1});
  start(p);
  run_until_current(p, &x->seg_high);
  // A one-shot pass from here, in a plain window: the high part is gone.
  pdhost::send(p, "oneshot");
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

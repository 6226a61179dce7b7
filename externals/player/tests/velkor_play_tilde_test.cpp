// velkor_play~ driven through its registered methods with the host double: what its
// outlets report, how it follows its array and Pd's DSP switch. The layout itself is
// tested through its core (loop_layout_test.cpp).
#include "pdhost.h"
#include "indexed_samples.h"
#include "velkor_play_tilde.h"

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" void velkor_play_tilde_setup(void);

namespace {

using namespace testing_player;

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

  static Samples played(t_object* p) {
    const auto& out = pdhost::output(p, 0);
    return Samples(out.begin(), out.end());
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

// A bang on either inlet retriggers; two within a millisecond give one transition, during
// which no position is reported.
TEST_F(Player, BangsWithinAMillisecondRetriggerOnce) {
  t_object* p = player_of_window_500_1499();
  start(p, 1, 1);
  pdhost::run_blocks(20);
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

// Pd calls "dsp" again when an array used in DSP is resized or deleted.
TEST_F(Player, AResizedArrayGetsItsWindowAnewAndADeletedOneSilencesThePlayer) {
  t_object* p = player_of(44100, {0.5, 0.25});
  start(p, 1, 2);
  pdhost::run_blocks(5);
  pdhost::fill_array("loop", [](int i) { return i < 3000 ? v(i) : 1e6f; });
  pdhost::resize_array("loop", 3000);
  pdhost::clear_emissions();
  pdhost::run_blocks(40);
  // The window 1499..2248 of the new storage; crossfades of alike material rise up to
  // sqrt(2), but nothing comes from beyond the new end.
  const Samples out = played(p);
  EXPECT_NE(std::find(out.begin(), out.end(), v(1499 + 128)), out.end());
  for (float s : out) ASSERT_LT(s, 1.5f * v(3000));

  pdhost::delete_array("loop");
  pdhost::clear_emissions();
  pdhost::run_blocks(5);
  EXPECT_EQ(played(p), Samples(5 * 64, 0.0f));
}

// With DSP off Pd calls no "dsp" on a resize or delete, but the control tick runs on:
// it must not rebuild crossfades or take snapshots from the freed storage (which the
// sanitizer build catches) and plays the new storage once DSP is back.
TEST_F(Player, WithDspOffTheTickFollowsAResizedOrDeletedArray) {
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "resized");
    t_object* p = player_of(10000);
    pdhost::send(p, "duration", {5000});
    start(p, 1, 4);
    pdhost::send(p, "length", {0.9});
    pdhost::run_blocks(340);  // about half a second
    pdhost::dsp_off();
    pdhost::fill_array("loop", [](int i) { return i < 3000 ? v(i) : 1e6f; });
    if (deleted) {
      pdhost::delete_array("loop");
    } else {
      pdhost::resize_array("loop", 3000);
    }
    pdhost::send(p, "bang");
    pdhost::advance_ms(10);
    pdhost::send(p, "rematch", {0.5});
    pdhost::advance_ms(10);
    pdhost::dsp_on();
    pdhost::clear_emissions();
    pdhost::run_blocks(40);
    const Samples out = played(p);
    if (deleted) {
      EXPECT_EQ(out, Samples(out.size(), 0.0f));
    } else {
      EXPECT_NE(out, Samples(out.size(), 0.0f));
      for (float s : out) ASSERT_LT(s, 1.5f * v(3000));
    }
    pdhost::destroy(p);
    pdhost::dsp_on();
  }
}

// "set" names another array only while none is bound.
TEST_F(Player, ABoundPlayerKeepsItsArray) {
  t_object* p = player_of_window_500_1499();
  pdhost::make_array("other", 44100);
  pdhost::send(p, "set", {"other"});
  start(p, 1);
  pdhost::run_blocks(10);
  const Samples out = played(p);
  EXPECT_NE(std::find(out.begin(), out.end(), v(600)), out.end());
}

}  // namespace

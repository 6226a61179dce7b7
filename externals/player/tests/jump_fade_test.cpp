// The fades of the player's jumps ("fade <ms>"), on a test array whose samples name their
// indices: what fades out (the array read on from the old playhead, the last sample, or
// silence), what fades in, over how long, and that the playhead's reports stay as they
// are without fades.
#include "indexed_samples.h"
#include "layout_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace velkor;
using namespace testing_player;

constexpr int kFade = 64;  // samples, at 44.1 kHz

// Gain of what fades in, k samples into a fade: a raised cosine from 0 toward 1.
double fade_in(int k) { return 0.5 - 0.5 * std::cos(M_PI * k / kFade); }

// Expects out[first...] to fade from outgoing(k) into incoming(k) over kFade samples and
// then to play incoming(k) as it is.
void expect_fade(const Samples& out, size_t first, const std::function<double(int)>& outgoing,
                 const std::function<double(int)>& incoming, int samples = 3 * kFade) {
  ASSERT_GE(out.size(), first + samples);
  for (int k = 0; k < samples; k++) {
    const double g = k < kFade ? fade_in(k) : 1;
    ASSERT_NEAR(out[first + k], g * incoming(k) + (1 - g) * outgoing(k), 0.02) << "sample " << k;
  }
}

class JumpFadeTest : public testing::Test {
 protected:
  // A player of the 1000-sample window 500..1499 of a 4008-sample recording, without
  // loop crossfades, fading its jumps over kFade samples (or not at all).
  LayoutDriver& player(bool fades = true, int block = 64) {
    if (array_.empty()) {
      array_.resize(4008);
      for (int i = 0; i < 4008; i++) array_[static_cast<size_t>(i)].w_float = v(i);
    }
    drivers_.push_back(std::make_unique<LayoutDriver>(array_));
    LoopLayout* x = drivers_.back()->get();
    request_duration(x, 4008);
    request_start(x, 0.125f);
    request_length(x, 1000.5f / 4008);
    request_speed(x, 1);
    set_fade_time(&x->fade, fades ? kFade * 1000.0f / 44100 : 0);
    drivers_.back()->start_dsp(44100, block);
    return *drivers_.back();
  }

  std::vector<t_word> array_;
  std::vector<std::unique_ptr<LayoutDriver>> drivers_;
};

TEST_F(JumpFadeTest, PlaybackStartingFromSilenceFadesIn) {
  LayoutDriver& d = player();
  d.run_blocks(8);
  const Samples& out = d.report().out;
  const auto first = static_cast<size_t>(std::find_if(out.begin(), out.end(),
                                                      [](float s) { return s != 0; }) -
                                         out.begin());
  ASSERT_GT(first, 0u) << "silent before the first window";
  EXPECT_EQ(out[first - 1], 0);
  expect_fade(out, first - 1, [](int) { return 0; }, [](int k) { return v(500 + k); });
}

// The jumps the layout makes without a crossfade of its own: the playhead read on from
// where it was fades out while the samples from where it lands fade in.
TEST_F(JumpFadeTest, JumpsFadeFromThePlayheadReadOnIntoWhereItLands) {
  const struct {
    const char* what;
    void (*before)(LoopLayout*);
    void (*jump)(LoopLayout*);
    int lands;
  } cases[] = {
      {"a rematch inside the window", [](LoopLayout*) {},
       [](LoopLayout* x) { request_rematch(x, 0.5f); }, 1000},
      {"a retrigger with crossfade size 0", [](LoopLayout*) {}, request_retrigger, 500},
      {"a one-shot retrigger during a pass", toggle_oneshot, request_retrigger, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutDriver& d = player();
    c.before(d.get());
    d.run_blocks(8);
    const int was = d->playhead;
    c.jump(d.get());
    d.clear_report();
    d.run_blocks(4);
    expect_fade(d.report().out, 0, [&](int k) { return v(was + k); },
                [&](int k) { return v(c.lands + k); });
  }
}

// A pass that has ended fades out from its last sample to silence and stays silent until
// the next pass; positions, divisions and the playing state are those of a player without
// fades, which holds the sample at the playhead instead.
TEST_F(JumpFadeTest, AOneshotPassThatEndsFadesOutToSilence) {
  LayoutDriver& faded = player();
  LayoutDriver& held = player(false);
  for (LayoutDriver* d : {&faded, &held}) {
    request_clkdiv(d->get(), 1);
    toggle_oneshot(d->get());
    d->run_blocks(4);
    request_retrigger(d->get());
    d->clear_report();
    d->run_blocks(40);
  }
  const Samples& out = faded.report().out;
  const Samples& hold = held.report().out;
  const auto end = static_cast<size_t>(std::find(hold.begin(), hold.end(), v(1499)) -
                                       hold.begin());
  ASSERT_LT(end + 3 * kFade, hold.size()) << "the pass ends within the run";
  EXPECT_EQ(hold[end + 1], v(500)) << "without fades: the sample at the playhead, held";
  // (Both begin with the retrigger's jump, faded in one of them.)
  EXPECT_EQ(Samples(out.begin() + kFade, out.begin() + end + 1),
            Samples(hold.begin() + kFade, hold.begin() + end + 1));
  expect_fade(out, end + 1, [](int) { return v(1499); }, [](int) { return 0; });
  EXPECT_EQ(out.back(), 0);
  EXPECT_EQ(faded.report().positions, held.report().positions);
  EXPECT_EQ(faded.report().divisions, held.report().divisions);
  EXPECT_EQ(faded.report().playing, held.report().playing);

  // The next pass fades in from that silence.
  request_retrigger(faded.get());
  faded.clear_report();
  faded.run_blocks(4);
  expect_fade(faded.report().out, 0, [](int) { return 0; }, [](int k) { return v(500 + k); });
}

// A second jump before the first has faded: what is heard at that moment fades out, so
// that the output never steps. (Blocks of 16 samples: the tick serves the second jump
// within the first fade.)
TEST_F(JumpFadeTest, AJumpWithinAFadeFadesOutWhatIsHeard) {
  LayoutDriver& d = player(true, 16);
  d.run_blocks(40);
  // Plays block by block until the tick has served the rematch; returns where in the
  // output the block that jumped begins.
  auto rematch = [&](float f) {
    request_rematch(d.get(), f);
    size_t jumped = 0;
    while (d->rematch_target >= 0) {
      jumped = d.report().out.size();
      d.run_block();
    }
    return jumped;
  };
  const size_t first = rematch(0.5f);
  const size_t second = rematch(0.1f);
  ASSERT_LT(second - first, static_cast<size_t>(kFade));
  const float heard = d.report().out[second - 1];
  d.run_blocks(12);
  expect_fade(d.report().out, second, [&](int) { return heard; },
              [](int k) { return v(600 + k); });
}

TEST(JumpFade, FadeTimeFollowsTheSampleRateWithinBounds) {
  const struct {
    float ms, rate;
    int len;
  } cases[] = {{5, 44100, 221}, {5, 48000, 240}, {NAN, 44100, 0}, {-1, 44100, 0},
               {1e9f, 44100, 44100}, {5, 0, 0}, {5, NAN, 0}};
  for (const auto& c : cases) {
    JumpFade f{};
    set_fade_time(&f, c.ms);
    set_fade_sample_rate(&f, c.rate);
    EXPECT_EQ(f.len, c.len) << c.ms << " ms at " << c.rate;
  }
}

}  // namespace

// The optimised player against the straightforward one, side by side on one array:
// crossfades remixed only when the playhead can reach them and the sample loop that
// renders runs in chunks (four samples at a time, the playhead's steps taken ahead and
// counted in units, across blocks too) before it reports them, against crossfades
// remixed on every even tick and the sample loop that tests every step per sample. Over
// many random scenarios (windows, speeds, crossfade sizes, one-shot passes, retriggers,
// rematches, and a recorder overdubbing the window, crossfade regions included) both must
// report the same samples, positions, division bangs and playing states.
//
// One difference is by design: the tick that serves a jump remixes a crossfade left for
// later if the playhead lands near it, from the array as it is then, where the
// straightforward schedule plays what it mixed up to 2 ms before. It shows only when the
// playhead then enters that crossfade before the next even tick and the recorder wrote
// into the crossfade's material within those 2 ms; none of these scenarios does.
//
// With jump fades on, the optimised player is held against the straightforward one
// without them, which plays as the player did before fades existed: the same positions,
// division bangs and playing states, and the same samples except around jumps.
#include "layout_driver.h"
#include "listening.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using testing_player::LayoutDriver;
using testing_player::longest_sounding_difference;
using testing_player::Loop;
using testing_player::Report;

class Scenario {
 public:
  // `fade` samples of jump fades in the optimised player (0: none).
  explicit Scenario(unsigned seed, int fade = 0) : random_(seed) {
    const int size = between(8000, 60000);
    array_.resize(static_cast<size_t>(size));
    for (int i = 0; i < size; i++) {
      array_[static_cast<size_t>(i)].w_float =
          std::sin(0.031f * static_cast<float>(i)) + 0.25f * std::sin(0.7f * i);
    }
    fast_ = std::make_unique<LayoutDriver>(array_, Loop::kOptimised);
    plain_ = std::make_unique<LayoutDriver>(array_, Loop::kReference);
    const float rates[] = {44100, 48000, 96000};
    const int blocks[] = {64, 64, 64, 1, 16, 256, 2048};
    sample_rate_ = rates[between(0, 2)];
    block_ = blocks[between(0, 6)];
    velkor::set_fade_time(&fast_->get()->fade, 1000.0f * fade / sample_rate_);
    for (LayoutDriver* d : drivers()) d->start_dsp(sample_rate_, block_);

    const float duration = static_cast<float>(between(2112, size));
    const float speed = any_speed();
    const float clkdiv = static_cast<float>(between(0, 5));
    both([&](velkor::LoopLayout* x) {
      velkor::request_duration(x, duration);
      velkor::request_speed(x, speed);
      velkor::request_clkdiv(x, clkdiv);
      velkor::request_length(x, 1);
    });
  }

  void run(double seconds) {
    const int count = static_cast<int>(seconds * sample_rate_ / block_) + 1;
    for (int b = 0; b < count; b++) {
      if (chance(0.03 * block_ / 64)) change_something();
      overdub();
      fast_->run_block();
      plain_->run_block();
    }
  }

  const Report& fast() { return fast_->report(); }
  const Report& plain() { return plain_->report(); }

 private:
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  float fraction() { return std::uniform_real_distribution<float>(0, 1)(random_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

  float any_speed() {
    const float speeds[] = {1, -1, 1.37f, -1.37f, 4, -4, 0, 0.5f, -2.75f, 3.9f};
    return chance(0.5) ? speeds[between(0, 9)] : 8 * fraction() - 4;
  }

  std::vector<LayoutDriver*> drivers() { return {fast_.get(), plain_.get()}; }

  template <class F>
  void both(F f) {
    for (LayoutDriver* d : drivers()) f(d->get());
  }

  void change_something() {
    switch (between(0, 9)) {
      case 0: {
        const float start = fraction(), length = chance(0.3) ? 1 : fraction();
        both([&](velkor::LoopLayout* x) {
          velkor::request_start(x, start);
          velkor::request_length(x, length);
        });
        break;
      }
      case 1:
      case 2: {
        const float speed = any_speed();
        both([&](velkor::LoopLayout* x) { velkor::request_speed(x, speed); });
        break;
      }
      case 3: {
        const float units[] = {0, 1, 2, 5, 10, 10.5f, 40, 128, 200};
        const float size = units[between(0, 8)];
        both([&](velkor::LoopLayout* x) { x->xfade_size = size; });
        break;
      }
      case 4:
      case 5:
        both([](velkor::LoopLayout* x) { velkor::request_retrigger(x); });
        break;
      case 6:
      case 7: {
        const float f = fraction();
        both([&](velkor::LoopLayout* x) { velkor::request_rematch(x, f); });
        break;
      }
      case 8:
        if (chance(0.2)) both([](velkor::LoopLayout* x) { velkor::toggle_oneshot(x); });
        break;
      default:
        start_overdub();
    }
  }

  // A pass of the recorder over part of the window, often beginning in a crossfade's
  // material (the window's first or last samples, or the recording's ends).
  void start_overdub() {
    const velkor::LoopLayout* x = fast_->get();
    const int span = static_cast<int>(x->duration);
    if (span <= 0) return;
    const int near[] = {x->win_start, x->win_end - x->xfade_len, 0,
                        span - 1 - x->xfade_len, between(0, span - 1)};
    write_head_ = near[between(0, 4)] - between(0, 200);
    write_left_ = between(100, 20000);
    if (write_head_ < 0) write_head_ = 0;
  }

  void overdub() {
    if (write_left_ <= 0) return;
    const int end = static_cast<int>(array_.size());
    for (int i = 0; i < block_ && write_left_ > 0 && write_head_ < end; i++, write_left_--) {
      t_word& w = array_[static_cast<size_t>(write_head_++)];
      w.w_float = 0.7f * w.w_float + 0.3f * fraction();
    }
  }

  std::mt19937 random_;
  std::vector<t_word> array_;
  std::unique_ptr<LayoutDriver> fast_, plain_;
  float sample_rate_ = 44100;
  int block_ = 64;
  int write_head_ = 0;
  int write_left_ = 0;
};

// Index of the first difference, or -1.
template <class T>
long first_difference(const std::vector<T>& a, const std::vector<T>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    if (!(a[i] == b[i])) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

TEST(LoopEquivalence, OptimisedPlayerPlaysWhatTheStraightforwardOneDoes) {
  for (unsigned seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(testing::Message() << "scenario " << seed);
    Scenario s(seed);
    s.run(4);
    ASSERT_EQ(first_difference(s.fast().out, s.plain().out), -1) << "samples";
    ASSERT_EQ(first_difference(s.fast().positions, s.plain().positions), -1) << "positions";
    ASSERT_EQ(first_difference(s.fast().divisions, s.plain().divisions), -1) << "divisions";
    ASSERT_EQ(first_difference(s.fast().playing, s.plain().playing), -1) << "playing";
  }
}

TEST(LoopEquivalence, JumpFadesChangeNothingButTheSamplesAroundJumps) {
  constexpr int kFade = 64;
  for (unsigned seed = 1; seed <= 20; seed++) {
    SCOPED_TRACE(testing::Message() << "scenario " << seed);
    Scenario s(seed, kFade);
    s.run(4);
    ASSERT_EQ(first_difference(s.fast().positions, s.plain().positions), -1) << "positions";
    ASSERT_EQ(first_difference(s.fast().divisions, s.plain().divisions), -1) << "divisions";
    ASSERT_EQ(first_difference(s.fast().playing, s.plain().playing), -1) << "playing";
    // Jumps within a fade make longer stretches; a few at most come that close.
    ASSERT_LE(longest_sounding_difference(s.fast().out, s.plain().out), 4 * kFade);
  }
}

}  // namespace

// Drives the player's core without a host: a loop layout on a test array, its control
// tick every millisecond and its sample loop block by block, as Pd's scheduler does
// (clocks due within a block's time fire before it), recording everything it reports.
#pragma once

#include "loop_layout.h"
#include "loop_play.h"
#include "reference_play.h"

#include <memory>
#include <vector>

namespace testing_player {

// What the sample loop reported: every output sample, every position, the number of
// positions reported before each division bang, and the playing state of every block.
struct Report {
  std::vector<float> out;
  std::vector<float> positions;
  std::vector<size_t> divisions;
  std::vector<bool> playing;

  void position(float p) { positions.push_back(p); }
  void division() { divisions.push_back(positions.size()); }
};

enum class Loop { kOptimised, kReference };

class LayoutDriver {
 public:
  // A layout of `array` (which must outlive it), as a new player that has bound it.
  explicit LayoutDriver(std::vector<t_word>& array, Loop loop = Loop::kOptimised)
      : loop_(loop),
        layout_(std::make_unique<velkor::LoopLayout>()),
        curve_(std::make_unique<velkor::CrossfadeCurve>()),
        fade_to_high_(velkor::kMaxCrossfadeLength),
        fade_to_low_(velkor::kMaxCrossfadeLength),
        snapshot_(velkor::kSnapshotLength),
        transition_(velkor::kMaxCrossfadeLength) {
    velkor::init_layout(layout_.get(), {fade_to_high_.data(), fade_to_low_.data(),
                                        snapshot_.data(), transition_.data(), curve_.get()});
    velkor::follow_storage(layout_.get(), array.data(), static_cast<int>(array.size()));
  }

  velkor::LoopLayout* operator->() { return layout_.get(); }
  velkor::LoopLayout* get() { return layout_.get(); }
  Report& report() { return report_; }

  // Sets the block timing as the dsp method does (the reference schedule never does:
  // it refreshes on every even tick).
  void start_dsp(float sample_rate, int block) {
    sample_rate_ = sample_rate;
    block_ = block;
    if (loop_ == Loop::kOptimised) velkor::set_block_timing(layout_.get(), sample_rate, block);
  }

  // Plays one block, firing the ticks due before it.
  void run_block() {
    const double block_ms = 1000.0 * block_ / sample_rate_;
    while (next_tick_ms_ < now_ms_ + block_ms) {
      velkor::control_tick(layout_.get());
      next_tick_ms_ += 1;
    }
    now_ms_ += block_ms;
    std::vector<float> out(static_cast<size_t>(block_));
    const bool playing =
        loop_ == Loop::kOptimised
            ? velkor::play_block(layout_.get(), out.data(), block_, report_)
            : reference::play_block(layout_.get(), out.data(), block_, report_);
    report_.out.insert(report_.out.end(), out.begin(), out.end());
    report_.playing.push_back(playing);
  }

  void run_blocks(int count) {
    for (int i = 0; i < count; i++) run_block();
  }

  // Lets logical time pass without playing, firing the ticks due.
  void advance_ms(double ms) {
    now_ms_ += ms;
    while (next_tick_ms_ <= now_ms_) {
      velkor::control_tick(layout_.get());
      next_tick_ms_ += 1;
    }
  }

  void clear_report() { report_ = {}; }

 private:
  Loop loop_;
  std::unique_ptr<velkor::LoopLayout> layout_;
  std::unique_ptr<velkor::CrossfadeCurve> curve_;
  std::vector<t_word> fade_to_high_, fade_to_low_, snapshot_, transition_;
  Report report_;
  float sample_rate_ = 44100;
  int block_ = 64;
  double now_ms_ = 0;
  double next_tick_ms_ = 1;
};

}  // namespace testing_player

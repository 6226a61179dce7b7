// Punching in and out without a seam: a loop of a tone, overdubbed with another in the
// middle of the loop, is played round twice and listened to for clicks. With "fade" the
// overdub's ends (and a dub level moved during it) leave none; without, they click on
// every pass, as they always did.
#include "recorder_fixture.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRate = 44100;
constexpr float kTwoPi = 6.2831853f;

// The loop: 441 periods of a tone in one second, so that it comes round seamlessly.
float loop_tone(int i) { return 0.6f * std::sin(kTwoPi * 441.0f * i / kRate); }
// The overdub: another tone, far from silent where it is punched in and out, and not
// back in phase after a pass of the loop.
float other_tone(long n) { return 0.5f * std::sin(kTwoPi * 293.7f * n / kRate + 1); }
float silence(long) { return 0; }

// Where a listener hears a click: a jump from one sample to the next of over 0.01 that is
// more than 5 times the largest jump within 10 ms around it, the 2 samples on either side
// left out.
std::vector<size_t> clicks(const Floats& x) {
  const size_t around = kRate / 100;
  std::vector<float> jump(x.size(), 0);
  for (size_t i = 1; i < x.size(); i++) jump[i] = std::fabs(x[i] - x[i - 1]);
  std::vector<size_t> found;
  for (size_t i = 1; i < x.size(); i++) {
    if (jump[i] <= 0.01f) continue;
    bool stands_out = true;  // until a jump around it is a fifth of it or more
    for (size_t j = i > around ? i - around : 0;
         stands_out && j <= std::min(x.size() - 1, i + around); j++) {
      if (j + 2 < i || j > i + 2) stands_out = jump[i] > 5 * jump[j];
    }
    if (stands_out) found.push_back(i);
  }
  return found;
}

// The loop as a player at normal speed plays it, round twice.
Floats played_twice(const Floats& loop) {
  Floats out = loop;
  out.insert(out.end(), loop.begin(), loop.end());
  return out;
}

bool near_any(const std::vector<size_t>& at, size_t where) {
  return std::any_of(at.begin(), at.end(),
                     [&](size_t i) { return i + 2 >= where && i <= where + 2; });
}

class PunchFade : public RecorderTest {
 protected:
  // A held loop of the tone over the whole array, fades of `ms`.
  void loop_with_fade(float ms) {
    make(kRate);
    load(kRate, loop_tone);
    send("length", {1});
    send("fade", {ms});
  }
};

// An overdub from 0.3 s to 0.6 s of the loop, and a one-shot pass from 0.3 s round to it.
TEST_F(PunchFade, PunchesInAndOutLeaveNoSeamWithAFadeAndClickWithout) {
  const int in = 13230, out = 13230 + 202 * 64;
  for (bool oneshot : {false, true}) {
    for (float ms : {10.0f, 0.0f}) {
      SCOPED_TRACE(testing::Message() << (oneshot ? "one-shot pass" : "punch in and out")
                                      << ", fade " << ms << " ms");
      loop_with_fade(ms);
      send("oneshot", {oneshot ? 1 : 0});
      pdhost::float_to_inlet(obj(), kEntry, 0.3f);
      start_dsp(other_tone);
      send("rec", {1});
      pdhost::run_blocks(oneshot ? 700 : 202);
      if (!oneshot) send("rec", {0});
      // The fade-out after the stop: the loop is held already, and a save may copy the
      // file as it stands at any moment, so the file keeps up with it.
      for (int block = 0; block < 20; block++) {
        pdhost::run_blocks(1);
        ASSERT_EQ(testsupport::read_floats(autosave_path()), array()) << "block " << block;
      }

      const Floats loop = array();
      const std::vector<size_t> heard = clicks(played_twice(loop));
      if (ms > 0) {
        EXPECT_EQ(heard, std::vector<size_t>{});
      } else {
        EXPECT_TRUE(near_any(heard, in)) << "punch-in";
        if (!oneshot) {
          EXPECT_TRUE(near_any(heard, out)) << "punch-out";
        }
      }
      // Inside, the overdub is there in full.
      const int mid = in + 6000;
      EXPECT_FLOAT_EQ(loop[mid], other_tone(6000) + loop_tone(mid));
      EXPECT_EQ(file(), loop);
      destroy();
      pdhost::clear_emissions();
    }
  }
}

// The dub level moved during an overdub: the old material glides down to it.
TEST_F(PunchFade, ADubLevelMovedDuringAnOverdubGlides) {
  for (float ms : {10.0f, 0.0f}) {
    SCOPED_TRACE(testing::Message() << "fade " << ms << " ms");
    loop_with_fade(ms);
    start_dsp(silence);
    send("rec", {1});
    pdhost::run_blocks(101);
    send("dub", {0.3});
    pdhost::run_blocks(200);
    send("rec", {0});
    pdhost::run_blocks(20);
    const std::vector<size_t> heard = clicks(played_twice(array()));
    if (ms > 0) {
      EXPECT_EQ(heard, std::vector<size_t>{});
    } else {
      EXPECT_TRUE(near_any(heard, 101 * 64));
    }
    EXPECT_FLOAT_EQ(array()[101 * 64 + 1000], 0.3f * loop_tone(101 * 64 + 1000));
    destroy();
  }
}

// The first take is the loop itself: no fade at its start or end (where the loop comes
// round, the player crossfades).
TEST_F(PunchFade, AFirstTakeIsNotFaded) {
  make(kRate);
  send("fade", {10});
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(100);
  send("rec", {0});
  pdhost::run_blocks(20);
  EXPECT_EQ(head(array(), 6401), [] {
    Floats take(6400, 1.0f);
    take.push_back(0);
    return take;
  }());
}

}  // namespace

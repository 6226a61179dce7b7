// Click-free jumps of the loop player ("fade <ms>"). The layout crossfades its loop
// points and, through the transition, a retrigger or a window change in loop mode. Other
// jumps play as steps: a rematch that lands inside the window, a one-shot retrigger, a
// jump while the crossfade size is 0, playback starting from silence (a new loop, a
// one-shot pass) and a one-shot pass ending on the sample the playhead wrapped to.
//
// With a fade time set, each of them becomes a short fade of the output, applied to the
// block the sample loop has rendered: what played before the jump (the array read on from
// the old playhead, or the last sample held, or silence) fades out while what plays after
// it fades in, with gains that sum to 1 (a raised cosine). A one-shot pass that has ended
// fades out to silence rather than holding its last value. The playhead, the positions,
// the division bangs and the playing state are exactly as without fades; with no fade time
// (the default) the output is too.
#pragma once

#include <m_pd.h>

namespace velkor {

struct LoopLayout;

// What fades out while a fade is under way.
enum class Outgoing { kSilence, kHeld, kArray };

// Plain fields, inside the zero-filled Pd object: all zero is "no fades".
struct JumpFade {
  float ms;         // the fade time as requested
  float sample_rate;
  int len;          // samples a fade lasts; 0: jumps are not faded
  int done;         // samples of the fade under way played so far; len once it is over
  Outgoing from;
  float held;       // kHeld: the value that fades out
  // kArray: the playhead that fades out, read on through the array at its speed.
  int index;
  float frac;
  float speed;
  // How the last block ended: sounding or not, its last sample, and where its playhead
  // was to play on (an address in the layout; the array index and fraction when in a
  // window segment, as the tick only moves the playhead from there).
  int sounded;
  float last;
  const t_word* next;
  int next_index;
  float next_frac;
  float next_speed;
};

// Sets the fade time: `ms` milliseconds (0 to 1000; anything else is held there, NaN is 0)
// at the sample rate given last (none yet: the length follows once one is given).
void set_fade_time(JumpFade* f, float ms);
void set_fade_sample_rate(JumpFade* f, float sample_rate);

// Applies the fades to a block of `n` samples that the sample loop rendered; `jumped`:
// the tick moved the playhead since the last block without a crossfade of its own. From
// sample `silent_from` on the player is silent: no window, or a one-shot pass that has
// ended or is held.
void smooth_jumps(LoopLayout* x, float* out, int n, bool jumped, int silent_from);

}  // namespace velkor

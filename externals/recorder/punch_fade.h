// The fades that keep an overdub started or stopped in the middle of the loop from
// leaving a seam there, heard on every pass: over `length` samples the overdub's mix
// (the input plus the old material at the dub level) fades in from the old material
// kept whole, and out again into it; a change of the dub level during an overdub glides
// over as many samples. No Pd types, so it is tested on its own.
#pragma once

#include <algorithm>

namespace velkor {

struct PunchFade {
  int length;       // samples a fade lasts; 0: no fades
  int position;     // how far in the mix is: 0 (old material only) to `length` (all of it)
  bool fading_out;  // an overdub has stopped and its mix fades out where it stopped
  float dub;        // the dub level applied, gliding towards the one asked for
  float dub_target;
  float dub_step;
};

// The share of the overdub's mix at `position`.
inline float fade_gain(const PunchFade& f, int position) {
  return static_cast<float>(position) / static_cast<float>(f.length);
}

// An overdub begins: it fades in from the old material, at the dub level asked for.
inline void fade_in_from_start(PunchFade* f, float dub) {
  f->position = 0;
  f->fading_out = false;
  f->dub = f->dub_target = dub;
}

// Moves the applied dub level one sample closer to `target`, reaching it `length`
// samples after `target` was asked for.
inline void glide_dub(PunchFade* f, float target) {
  if (target != f->dub_target) {
    f->dub_target = target;
    f->dub_step = (target - f->dub) / static_cast<float>(f->length);
  }
  if (f->dub == target) return;
  const float next = f->dub + f->dub_step;
  f->dub = f->dub_step > 0 ? std::min(next, target) : std::max(next, target);
}

}  // namespace velkor

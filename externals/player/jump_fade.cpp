#include "jump_fade.h"

#include "interpolation.h"
#include "loop_layout.h"
#include "playhead_step.h"

#include <cmath>

namespace velkor {
namespace {

constexpr float kLongestFadeMs = 1000;

// A new length ends any fade under way.
void update_length(JumpFade* f) {
  const double samples = std::round(static_cast<double>(f->ms) * f->sample_rate / 1000);
  f->len = samples > 0 ? static_cast<int>(samples) : 0;
  f->done = f->len;
}

// The array's sample at `index`, its first and last samples standing in beyond its ends.
float array_sample(const LoopLayout* x, long index) {
  const long last = x->array_size - 1;
  return x->array_data[index < 0 ? 0 : (index > last ? last : index)].w_float;
}

// The next sample of what fades out. The outgoing playhead reads on through the array
// as the sample loop would have, interpolated the same way; a gone array is silence.
float outgoing_sample(const LoopLayout* x, JumpFade* f) {
  if (f->from == Outgoing::kSilence) return 0;
  if (f->from == Outgoing::kHeld) return f->held;
  if (!x->array_data || x->array_size <= 0) return 0;
  const long i = f->index;
  const float y = finite_or_silence(interpolate4(array_sample(x, i - 1), array_sample(x, i),
                                                 array_sample(x, i + 1),
                                                 array_sample(x, i + 2), f->frac));
  AnyStep step(f->speed, f->frac);
  f->index += step();
  f->frac = step.frac;
  return y;
}

void begin(JumpFade* f, Outgoing from) {
  f->from = from;
  f->done = 0;
}

// Fades out the last sample played, continuing from it without a step.
void begin_from_held(JumpFade* f, float last) {
  f->held = last;
  begin(f, Outgoing::kHeld);
}

// Mixes the fade under way into out[a..b), which holds what plays after the jump: the
// gain of what fades in rises from 0 as a raised cosine, the outgoing gain falls with it.
void mix(const LoopLayout* x, JumpFade* f, float* out, int a, int b) {
  const float step = 3.14159265f / static_cast<float>(f->len);
  for (int k = a; k < b && f->done < f->len; k++, f->done++) {
    const float in = 0.5f - 0.5f * std::cos(step * static_cast<float>(f->done));
    out[k] = finite_or_silence(in * out[k] + (1 - in) * outgoing_sample(x, f));
  }
}

}  // namespace

void set_fade_time(JumpFade* f, float ms) {
  f->ms = ms > 0 ? (ms < kLongestFadeMs ? ms : kLongestFadeMs) : 0;  // NaN gives 0
  update_length(f);
}

void set_fade_sample_rate(JumpFade* f, float sample_rate) {
  f->sample_rate = sample_rate > 0 && std::isfinite(sample_rate) ? sample_rate : 0;
  update_length(f);
}

void smooth_jumps(LoopLayout* x, float* out, int n, bool jumped, int silent_from) {
  JumpFade* f = &x->fade;
  const int sounding_end = silent_from < n ? silent_from : n;
  if (sounding_end > 0) {
    if (!f->sounded) {
      begin(f, Outgoing::kSilence);
    } else if (jumped && f->done < f->len) {
      begin_from_held(f, f->last);  // a jump within a fade: what is heard now fades out
    } else if (jumped) {
      f->index = f->next_index;
      f->frac = f->next_frac;
      f->speed = f->next_speed;
      begin(f, Outgoing::kArray);
    }
  }
  mix(x, f, out, 0, sounding_end);
  if (sounding_end < n) {
    if (sounding_end > 0 || f->sounded) {
      begin_from_held(f, sounding_end > 0 ? out[sounding_end - 1] : f->last);
    }
    for (int k = sounding_end; k < n; k++) out[k] = 0;
    mix(x, f, out, sounding_end, n);
  }
}

}  // namespace velkor

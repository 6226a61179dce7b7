// The loop recorder's core: the record state, the overdub window, the first take,
// overdubs, one-shot passes, the degrade filter and the per-sample loop, with the
// autosave file that follows the array.
//
// Nothing here knows a Pd object, clock or outlet: the glue (velkor_rec_tilde.cpp) finds
// the array, opens the file, passes messages on and turns what the core reports into
// outlet messages. Samples are Pd array elements (t_word), read through their w_float.
//
// `Events` receives the reports at the moment they happen: sync(float) for every
// recorded sample, duration(float) when a first take ends or a load completes, and
// state(unsigned) whenever a state is entered. A message that answers one of them
// reaches the core in the middle of its work and finds the take as it stands.
//
// The array keeps what is recorded whatever becomes of the file: a file that cannot be
// opened or written is a fault of the file (autosave_file.h), which the owner reports
// outside the perform routine when `file.upkeep_due` is set, and keep_file() then looks
// after. A first take whose file fills up ends where the file ends, so that the loop
// is what a restart brings back.
#pragma once

#include "autosave_file.h"
#include "degrade_filter.h"
#include "loop_window.h"
#include "punch_fade.h"

#include <m_pd.h>

#include <algorithm>
#include <cmath>

namespace velkor {

// Recorder state numbers, as reported.
enum RecorderState : unsigned {
  kNoLoop = 0,     // the next recording is a first take
  kFirstTake = 1,  // a first take is under way
  kLoopHeld = 2,   // a loop is held, nothing is recorded
  kOverdub = 3,    // an overdub is under way
};

// Plain fields only: the recorder lives inside a zero-filled Pd object and is set up
// with init_recorder.
struct LoopRecorder {
  t_word* array_data;  // nullptr while unbound
  int array_size;      // 0 while unbound
  int duration;        // loop length in samples, 0 while there is no loop
  // Requests as fractions: `start` and `length` of the loop, `entry` of the window.
  float start;
  float length;
  float entry;
  float dub;    // level at which old content survives an overdub, 0..1
  float drive;  // degrade filter saturation drive
  float dry;    // share of old content that bypasses the degrade filter
  float sample_rate;
  float fade_ms;  // punch-in and punch-out fades, 0: none
  LoopWindow window;
  int write_pos;  // array index of the next sample to write
  RecorderState state;
  unsigned entries;  // states entered so far
  unsigned changes;  // requests and states taken so far: a message arrived if it moved
  bool oneshot;
  bool degrade;
  DegradeFilter filter;
  PunchFade fade;
  AutosaveFile file;
};

void init_recorder(LoopRecorder* x);

inline bool is_recording(const LoopRecorder* x) {
  return x->state == kFirstTake || x->state == kOverdub;
}

// True while the buffer holds no loop yet: the current or next recording is a first take.
inline bool awaits_first_take(const LoopRecorder* x) {
  return x->state == kNoLoop || x->state == kFirstTake;
}

// Takes the array's storage (nullptr or a size below 1: unbound). A loop or position
// that no longer fits is pulled inside the array, and the window computed anew for it.
// Returns whether the recorder is bound.
bool follow_array(LoopRecorder* x, t_word* data, int size);

// Recomputes the window's indices from the loop length and the requests.
void update_window(LoopRecorder* x);

// The requests that report nothing.
void request_start(LoopRecorder* x, float f);
void request_length(LoopRecorder* x, float f);
void request_oneshot(LoopRecorder* x, float f);
void request_dub(LoopRecorder* x, float f);
void request_degrade(LoopRecorder* x, float f);
// "fade": an overdub that starts or stops in the middle of the loop fades in and out over
// `ms` milliseconds (0, the default, to 10000), and so does a change of the dub level
// during it.
void request_fade(LoopRecorder* x, float ms);
void set_sample_rate(LoopRecorder* x, double sr);

// Opens the file for DSP, or, if it had a fault, writes the loop into it anew. Returns
// whether it is open.
bool prepare_file(LoopRecorder* x);

// Looks after the file outside the perform routine when `file.upkeep_due` is set: a file
// removed or replaced while it was kept is written anew from the array.
void keep_file(LoopRecorder* x);

namespace record_detail {

void enter(LoopRecorder* x, RecorderState s);
// A write of this first take failed: the take is as long as the file holds it.
void end_take_where_the_file_ends(LoopRecorder* x);
// Forgets the loop (reset and load); the array's samples stay.
void forget_loop(LoopRecorder* x, int duration);
void write_sample(LoopRecorder* x, int index, float v);
// How many samples a one-shot pass has still to write, from `pos` on.
int samples_left_in_pass(const LoopRecorder* x, int pos);

// An infinite or NaN sample would poison the loop and its file for good; a first take
// records it as silence.
inline float finite_sample(float v) { return std::isfinite(v) ? v : 0; }

// An overdub of `input` onto what is `kept` of the old material. An input that is not a
// number, or that overflows the mix, counts as silence: the old material stays.
inline float overdub_mix(float input, float kept) {
  const float v = input + kept;
  if (std::isfinite(v)) return v;
  return std::isfinite(kept) ? kept : finite_sample(input);
}

template <class Events>
void stop_recording(LoopRecorder* x, Events& events) {
  enter(x, kLoopHeld);
  write_pending(&x->file);
  x->file.upkeep_due = true;  // is the file still where it was?
  update_window(x);
  events.state(kLoopHeld);
}

// A first take has ended: the file is cut to the loop, dropping the tail of any older,
// longer loop, so that a restart brings back exactly this one. A take whose file filled
// up ends where the file ends.
template <class Events>
void report_take_length(LoopRecorder* x, Events& events) {
  write_pending(&x->file);
  end_take_where_the_file_ends(x);
  cut_to_loop(&x->file, x->duration);
  events.duration(static_cast<float>(x->duration));
}

// One sample of a first take whose file could not take the last batch: the take stops
// where the file ends, as "rec 0" would stop it there.
template <class Events>
void stop_take_cut_short(LoopRecorder* x, Events& events) {
  x->state = kLoopHeld;
  report_take_length(x, events);
  if (x->state == kLoopHeld) stop_recording(x, events);
}

// The first take has filled the array: it ends, and the loop goes on as an overdub from
// index 0 (or stops, in one-shot mode).
template <class Events>
void end_full_first_take(LoopRecorder* x, Events& events) {
  x->write_pos = 0;
  x->state = kOverdub;
  report_take_length(x, events);
  if (x->state != kOverdub) return;  // stopped or reset from the duration outlet
  if (x->oneshot || x->duration < x->array_size) {  // or cut short by its file
    stop_recording(x, events);
  } else {
    // The take goes on, in time with itself: no fade.
    enter(x, kOverdub);
    fade_in_from_start(&x->fade, x->dub);
    x->fade.position = x->fade.length;
    update_window(x);
    events.state(kOverdub);
  }
}

// One sample of a first take. Returns false when the rest of the block records nothing.
template <class Events>
bool record_first_take_sample(LoopRecorder* x, float input, Events& events) {
  const int pos = x->write_pos;
  // The filter also runs during a first take, where its output is unused, so that its
  // state follows the buffer.
  if (x->degrade) {
    degrade_filter_process(&x->filter, x->array_data[pos].w_float, x->dry, x->drive);
  }
  write_sample(x, pos, finite_sample(input));
  x->duration = pos + 1;
  if (x->file.write_failed) {
    stop_take_cut_short(x, events);
    return false;
  }
  const bool full = x->duration >= x->array_size;
  if (!full) x->write_pos = x->duration;
  events.sync(1.0f);
  // Unless the take was stopped or restarted from the outlet, a full array ends it; the
  // rest of the block is skipped.
  if (full && x->state == kFirstTake && x->write_pos == pos) {
    end_full_first_take(x, events);
    return false;
  }
  return true;
}

// Whether `pos` lies in the window. A window that moved away from the write position
// (a message since the last sample) is entered without a write there: an overdub touches
// nothing outside its window.
inline bool in_window(const LoopRecorder* x, int pos) {
  return overdub_jump(pos, x->window.win_start, x->window.win_end, x->duration) < 0;
}

// The sample a faded overdub writes at `pos` with a share `gain` of its mix: the old
// material whole at gain 0, the input plus the old material at the dub level at gain 1.
inline float faded_overdub_value(LoopRecorder* x, int pos, float input, float gain) {
  glide_dub(&x->fade, x->dub);
  const float old = x->array_data[pos].w_float;
  const float shaped =
      x->degrade ? degrade_filter_process(&x->filter, old, x->dry, x->drive) : old;
  if (gain == 1) return overdub_mix(input, shaped * x->fade.dub);  // the plain overdub
  // Moved from the old material by its share of the change, so that what the old material
  // keeps at dub 1 (input that is no number counts as silence) is kept exactly, pass
  // after pass, and not rounded anew on each.
  return overdub_mix(gain * input, old + gain * (x->fade.dub * shaped - old));
}

// One sample of the fade-out after an overdub stopped: the write position moves on
// through the window as the mix fades into the old material. Returns false once it has.
inline bool record_fading_out_sample(LoopRecorder* x, float input) {
  const LoopWindow& w = x->window;
  const int pos = x->write_pos;
  PunchFade& f = x->fade;
  const bool inside = x->array_data && pos >= 0 && pos < x->array_size && w.win_length > 0;
  if (!inside || --f.position <= 0) {
    f.fading_out = false;
    write_pending(&x->file);
    return false;
  }
  if (in_window(x, pos)) {
    write_sample(x, pos, faded_overdub_value(x, pos, input, fade_gain(f, f.position)));
  }
  const int jump = overdub_jump(pos + 1, w.win_start, w.win_end, x->duration);
  x->write_pos = jump >= 0 ? jump : pos + 1;
  return true;
}

// Mixes the input into the sample at `pos`, faded in as the overdub's fade says.
inline void overdub_at(LoopRecorder* x, int pos, float input) {
  if (x->fade.length > 0) {
    if (x->fade.position < x->fade.length) x->fade.position++;
    int reach = x->fade.position;
    // A one-shot pass fades out before it ends where it began.
    if (x->oneshot) reach = std::min(reach, samples_left_in_pass(x, pos));
    write_sample(x, pos, faded_overdub_value(x, pos, input, fade_gain(x->fade, reach)));
  } else {
    float old = x->array_data[pos].w_float;
    if (x->degrade) old = degrade_filter_process(&x->filter, old, x->dry, x->drive);
    write_sample(x, pos, overdub_mix(input, old * x->dub));
  }
}

// One sample of an overdub. Returns false when the rest of the block records nothing.
template <class Events>
bool record_overdub_sample(LoopRecorder* x, float input, Events& events) {
  const LoopWindow& w = x->window;
  const int pos = x->write_pos;
  if (in_window(x, pos)) overdub_at(x, pos, input);
  int next = pos + 1;
  const int jump = overdub_jump(next, w.win_start, w.win_end, x->duration);
  if (jump >= 0) next = jump;
  x->write_pos = next;
  // A one-shot pass that is complete is not recording any more while its last sync goes
  // out; it stops after it, unless the sync entered another state.
  const bool pass_done = x->oneshot && next == w.stop_index;
  const unsigned entries = x->entries;
  if (pass_done) x->state = kLoopHeld;
  events.sync(sync_phase(next, w.win_start, w.win_end, x->duration, sync_scale(w.win_length)));
  if (pass_done && x->entries == entries) {
    stop_recording(x, events);
    return false;
  }
  return true;
}

// How many samples an overdub can record from where it stands, at most `n`, doing no
// more than mixing, storing and reporting each: no jump of the write position, no batch
// for the file, no end of a one-shot pass, no fade under way, no filter. 0 if the next
// sample needs more.
int plain_overdub_run(const LoopRecorder* x, int n);

// overdub_mix() of m input samples onto the old ones at the dub level, into `mixes`.
void mix_overdub(const float* in, const t_word* old, float dub, int m, float* mixes);

// The sync phases of m samples whose distances into the window count up from `first`:
// each distance times `scale`, into `syncs`.
void sync_phases(int first, float scale, int m, float* syncs);

// The same for a first take: no end of the array, no batch for the file, no filter.
int plain_first_take_run(const LoopRecorder* x, int n);

// Records `n` samples of a first take that plain_first_take_run() allows, as
// record_plain_overdub_run() records an overdub.
template <class Events>
int record_plain_first_take_run(LoopRecorder* x, const float* in, int n, Events& events) {
  t_word* const data = x->array_data;
  PendingSamples& pending = x->file.pending;
  int pos = x->write_pos;
  if (pending.count == 0) pending.first_index = pos;
  int count = pending.count;
  const unsigned changes = x->changes;
  int i = 0;
  while (i < n) {
    const float v = finite_sample(in[i]);
    data[pos].w_float = v;
    pending.samples[count] = v;
    pending.count = ++count;
    x->duration = x->write_pos = ++pos;
    i++;
    events.sync(1.0f);
    if (x->changes != changes) break;
  }
  return i;
}

// Records `n` samples that plain_overdub_run() allows, a chunk at a time. A chunk's
// mixes are worked out ahead into the file's batch (after its pending samples, where
// they are not yet counted) and its syncs into a list, with no outlet call between
// them; then each sample is stored, the object's own fields follow it and its sync goes
// out, so that a message answering a sync finds the take as it stands. If one arrives,
// the run ends after its sample and the mixes worked out beyond it are forgotten.
// Returns how many samples it recorded.
template <class Events>
int record_plain_overdub_run(LoopRecorder* x, const float* in, int n, Events& events) {
  constexpr int kChunk = 64;
  const LoopWindow& w = x->window;
  t_word* const data = x->array_data;
  PendingSamples& pending = x->file.pending;
  const float dub = x->dub;
  const float scale = sync_scale(w.win_length);
  // The sync's distance into the window: the run never crosses the loop's end or the
  // window's gap.
  const bool in_wrapped_head = w.win_start > w.win_end && x->write_pos < w.win_start;
  const int base = w.win_start - (in_wrapped_head ? x->duration : 0);
  if (pending.count == 0) pending.first_index = x->write_pos;
  const unsigned changes = x->changes;
  float syncs[kChunk];
  for (int i = 0; i < n;) {
    const int m = std::min(n - i, kChunk);
    t_word* const at = data + x->write_pos;
    float* const mixes = pending.samples + pending.count;
    mix_overdub(in + i, at, dub, m, mixes);
    // As sync_phase() says; the distance is at least 1, so a scale of 0 gives 0 here too.
    sync_phases(x->write_pos + 1 - base, scale, m, syncs);
    // The fields are counted on in place: fewer values for the loop to keep.
    for (int j = 0; j < m; j++) {
      at[j].w_float = mixes[j];
      pending.count++;
      x->write_pos++;
      events.sync(syncs[j]);
      if (x->changes != changes) return i + j + 1;
    }
    i += m;
  }
  return n;
}

template <class Events>
bool record_sample(LoopRecorder* x, float input, Events& events) {
  if (!is_recording(x)) return x->fade.fading_out && record_fading_out_sample(x, input);
  if (!x->array_data) return false;
  if (x->write_pos < 0 || x->write_pos >= x->array_size) return false;
  if (x->state == kFirstTake) return record_first_take_sample(x, input, events);
  if (x->window.win_length <= 0) return false;
  return record_overdub_sample(x, input, events);
}

}  // namespace record_detail

// "rec": 0 stops a recording; 1 starts one (a first take into an empty buffer, else an
// overdub at the entry point) unless one is under way; any other value (re)starts one.
template <class Events>
void record(LoopRecorder* x, float f, Events& events) {
  using namespace record_detail;
  if (f == 0) {
    if (!is_recording(x)) return;
    // An overdub stopped in the middle of the loop fades out where it stopped.
    x->fade.fading_out = x->state == kOverdub && x->fade.length > 0;
    if (x->state == kFirstTake) {
      // Not recording any more while the length goes out; a message answering it (a new
      // recording, a reset) has the last word.
      x->state = kLoopHeld;
      report_take_length(x, events);
      if (x->state != kLoopHeld) return;
    }
    stop_recording(x, events);
    return;
  }
  if (f == 1 && is_recording(x)) return;
  enter(x, awaits_first_take(x) ? kFirstTake : kOverdub);
  fade_in_from_start(&x->fade, x->dub);
  update_window(x);
  if (x->state == kFirstTake) {
    x->write_pos = 0;
    x->file.write_failed = false;
  } else {
    // A one-shot overdub ends after exactly one pass around the window.
    x->write_pos = x->window.entry_index;
    x->window.stop_index = x->window.entry_index;
  }
  events.state(x->state);
}

// Reset: forgets the loop and empties the file, if an array is bound; the array keeps
// its samples and the requests stay.
template <class Events>
void reset(LoopRecorder* x, Events& events) {
  if (x->array_size == 0) {
    update_window(x);
    return;
  }
  record_detail::forget_loop(x, 0);
  // Samples recorded earlier, and a fade-out under way, belong to the loop being erased.
  drop_pending(&x->file);
  empty_autosave_file(&x->file);
  x->file.upkeep_due = true;
  update_window(x);
  // Last: a message answering the state (a load, a new take) finds the reset complete.
  events.state(kNoLoop);
}

// The array's first `n` samples (n > 0) have been filled by a loader: they become the
// loop, and the file (opened if need be) is rewritten from them if `bound` (the array is
// not read otherwise). Nothing (n = 0) leaves the buffer empty.
template <class Events>
void load_loop(LoopRecorder* x, int n, bool bound, Events& events) {
  if (bound && n > x->array_size) n = x->array_size;
  write_pending(&x->file);
  record_detail::forget_loop(x, n);
  if (n == 0) {
    update_window(x);
    events.state(kNoLoop);
    return;
  }
  if (bound) {
    restore_autosave_file(&x->file, x->array_data, n);
  } else {
    open_autosave_file(&x->file);
  }
  x->file.upkeep_due = true;
  record_detail::enter(x, kLoopHeld);
  update_window(x);
  events.duration(static_cast<float>(n));
  // The state as it stands: a message answering the length may have changed it.
  events.state(x->state);
}

// Records one block of `n` input samples.
template <class Events>
void record_block(LoopRecorder* x, const float* in, int n, Events& events) {
  using namespace record_detail;
  for (int i = 0; i < n;) {
    int run = 0;
    if (x->state == kOverdub && (run = plain_overdub_run(x, n - i)) > 0) {
      i += record_plain_overdub_run(x, in + i, run, events);
    } else if (x->state == kFirstTake && (run = plain_first_take_run(x, n - i)) > 0) {
      i += record_plain_first_take_run(x, in + i, run, events);
    } else if (record_sample(x, in[i], events)) {
      i++;
    } else {
      break;
    }
  }
  // An overdub that fades out after its stop is held already, and a save may copy the
  // file at any moment: the file keeps up with the array block by block.
  if (x->fade.fading_out && x->state == kLoopHeld) write_pending(&x->file);
}

}  // namespace velkor

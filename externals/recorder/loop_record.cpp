/*
 * Carries out the recorder's requests and the non-template steps of recording: binding to an
 * array, recomputing the window, looking after the autosave file, and the helpers the header's
 * per-sample and run templates call. Each request bumps `changes`, which the run templates watch
 * to notice a message arriving mid-run. The plain-run checks return 0 whenever the next sample
 * needs the fuller record_sample() path.
 */
#include "loop_record.h"

#include "whole_number.h"
#include "word_lanes.h"

#include <algorithm>
#include <cfloat>

namespace velkor {

// Only the fields whose zero would be wrong are set; 44100 stands until set_sample_rate() is
// called.
void init_recorder(LoopRecorder* x) {
  x->dub = 1;
  x->state = kNoLoop;
  x->sample_rate = 44100;
}

bool follow_array(LoopRecorder* x, t_word* data, int size) {
  x->changes++;
  // Unbinding leaves duration and the positions as they were.
  if (!data || size < 1) {
    x->array_size = 0;
    x->array_data = nullptr;
    return false;
  }
  x->array_data = data;
  x->array_size = size;
  if (x->duration > size) {
    // The loop lost its tail with the array's; so does the file.
    x->duration = size;
    cut_to_loop(&x->file, x->duration);
  }
  x->duration = std::max(x->duration, 0);
  // Clamping to size - 1 keeps both indices addressable: size 100 puts a write_pos of 250 at 99.
  x->write_pos = std::clamp(x->write_pos, 0, size - 1);
  x->window.stop_index = std::clamp(x->window.stop_index, 0, size - 1);
  update_window(x);
  return true;
}

void update_window(LoopRecorder* x) {
  x->window = calc_new_position(x->duration, x->start, x->length, x->entry, x->oneshot,
                                x->window.stop_index);
}

void request_start(LoopRecorder* x, float f) {
  x->changes++;
  // An unchanged start skips the recomputation but still counts as a change.
  if (f == x->start) return;
  x->start = clamp_unit(f);
  update_window(x);
}

void request_length(LoopRecorder* x, float f) {
  x->changes++;
  x->length = window_length_fraction(f, x->duration);
  update_window(x);
}

void request_oneshot(LoopRecorder* x, float f) {
  x->changes++;
  // Only a 0 or 1 that matches the current mode returns early; any other nonzero value turns
  // one-shot on.
  if ((f == 0 && !x->oneshot) || (f == 1 && x->oneshot)) return;
  x->oneshot = f != 0;
  if (is_recording(x)) {
    x->window.stop_index = awaits_first_take(x) ? x->window.win_end : x->window.entry_index;
  }
}

void request_dub(LoopRecorder* x, float f) {
  x->changes++;
  if (f == x->dub) return;
  x->dub = clamp_unit(f);
}

void request_degrade(LoopRecorder* x, float f) {
  x->changes++;
  x->degrade = f != 0;
}

namespace {

void update_fade_length(LoopRecorder* x) {
  PunchFade& f = x->fade;
  // Milliseconds to samples, truncated: 10 ms at 44100 gives 441.
  f.length = truncate_to_int(static_cast<double>(x->fade_ms) * x->sample_rate / 1000);
  f.position = std::min(f.position, f.length);
  if (f.length == 0) f.fading_out = false;
}

}  // namespace

void request_fade(LoopRecorder* x, float ms) {
  x->changes++;
  // Negative, zero and NaN all become 0, since NaN fails ms > 0.
  x->fade_ms = ms > 0 ? std::min(ms, 10000.0f) : 0;
  update_fade_length(x);
}

void set_sample_rate(LoopRecorder* x, double sr) {
  x->sample_rate = static_cast<float>(sr);
  degrade_filter_set_rate(&x->filter, sr);
  update_fade_length(x);
}

namespace {

// Writes the loop into the file anew (only opens it without an array to read it from).
bool restore_file(LoopRecorder* x) {
  if (!x->array_data) return open_autosave_file(&x->file);
  return restore_autosave_file(&x->file, x->array_data, x->duration);
}

}  // namespace

bool prepare_file(LoopRecorder* x) {
  x->file.upkeep_due = true;
  // A file with any fault is written anew from the array by restore_file().
  return x->file.fault == FileFault::kNone ? open_autosave_file(&x->file) : restore_file(x);
}

void keep_file(LoopRecorder* x) {
  x->file.upkeep_due = false;
  if (!leave_a_moved_file(&x->file) && x->file.fault == FileFault::kGone) restore_file(x);
}

namespace record_detail {

void enter(LoopRecorder* x, RecorderState s) {
  x->state = s;
  x->entries++;
  x->changes++;
}

void end_take_where_the_file_ends(LoopRecorder* x) {
  AutosaveFile* f = &x->file;
  // Only a failure inside the take shortens it; a failure at or past the duration just clears the
  // flag.
  if (!f->write_failed) return;
  f->write_failed = false;
  if (f->failed_at >= x->duration) return;
  x->duration = f->failed_at;
  f->fault = FileFault::kTakeCut;
  f->news = {FileFault::kTakeCut, f->failed_error, x->duration};
}

int plain_overdub_run(const LoopRecorder* x, int n) {
  const LoopWindow& w = x->window;
  const PunchFade& f = x->fade;
  const PendingSamples& p = x->file.pending;
  const int pos = x->write_pos;
  // Degrade is excluded because the plain run never runs the filter.
  if (x->state != kOverdub || !x->array_data || x->degrade || w.win_length <= 0) return 0;
  if (pos < 0 || pos >= x->array_size) return 0;
  // A fade still rising, or a dub level still gliding to a new value, needs faded_overdub_value().
  if (f.length > 0 && (f.position < f.length || f.dub != x->dub || f.dub_target != x->dub)) {
    return 0;
  }
  // The run appends to the file's batch, so it must go on exactly where the pending samples end.
  if (p.count > 0 && p.first_index + p.count != pos) return 0;
  // The last sample before the write position jumps (past the window's end, the loop's
  // end or into a wrapped window's gap) is left to record_sample().
  int last;
  if (w.win_start <= w.win_end) {
    last = pos >= w.win_start ? w.win_end : -1;
  } else {
    // Wrapped window, start 80, end 20, duration 100: pos 90 runs to 99 (9 samples, 99 left over),
    // pos 10 to 20, pos 50 in the gap gets -1.
    last = pos >= w.win_start ? x->duration - 1 : pos <= w.win_end ? w.win_end : -1;
  }
  int run = std::min({n, last - pos, PendingSamples::kCapacity - p.count});
  // So are a one-shot pass's fade-out and its last sample.
  if (x->oneshot) run = std::min(run, samples_left_in_pass(x, pos) - 1 - f.length);
  return std::max(run, 0);
}

int plain_first_take_run(const LoopRecorder* x, int n) {
  const PendingSamples& p = x->file.pending;
  const int pos = x->write_pos;
  if (x->state != kFirstTake || !x->array_data || x->degrade || x->file.write_failed) return 0;
  if (pos < 0 || pos >= x->array_size) return 0;
  if (p.count > 0 && p.first_index + p.count != pos) return 0;
  // The sample that fills the array is left to record_sample().
  return std::max(std::min({n, x->array_size - 1 - pos, PendingSamples::kCapacity - p.count}), 0);
}

namespace {

// The sign bit is cleared on the raw bits; a NaN then compares false against FLT_MAX and an
// infinity exceeds it.
IntLanes finite(Lanes v) {  // false for NaN
  const Lanes magnitude = (Lanes)((IntLanes)v & 0x7fffffff);
  return magnitude <= FLT_MAX;
}

}  // namespace

void mix_overdub(const float* in, const t_word* old, float dub, int m, float* mixes) {
  IntLanes all_finite = IntLanes{} - 1;
  int j = 0;
  for (; j + 4 <= m; j += 4) {
    Lanes input;
    std::memcpy(&input, in + j, sizeof input);
    const Lanes v = input + four_floats(old + j) * dub;
    all_finite &= finite(v);
    std::memcpy(mixes + j, &v, sizeof v);
  }
  // Each lane is ANDed with the other three, so lane 0 is true only if every chunk's lanes were
  // finite.
  all_finite &= __builtin_shufflevector(all_finite, all_finite, 2, 3, 0, 1);
  all_finite &= __builtin_shufflevector(all_finite, all_finite, 1, 0, 3, 2);
  // A sum that is not a number needs overdub_mix()'s care: rare, so done over again.
  if (!all_finite[0]) j = 0;
  for (; j < m; j++) mixes[j] = overdub_mix(in[j], old[j].w_float * dub);
}

void sync_phases(int first, float scale, int m, float* syncs) {
  int j = 0;
  // first 5 and scale 0.01 give lanes 0.05, 0.06, 0.07, 0.08.
  for (IntLanes d = IntLanes{0, 1, 2, 3} + first; j + 4 <= m; j += 4, d += 4) {
    const Lanes phase = __builtin_convertvector(d, Lanes) * scale;
    std::memcpy(syncs + j, &phase, sizeof phase);
  }
  for (; j < m; j++) syncs[j] = static_cast<float>(first + j) * scale;
}

int samples_left_in_pass(const LoopRecorder* x, int pos) {
  const LoopWindow& w = x->window;
  // Offsets count from win_start, adding duration before it; the remainder is mapped into
  // 1..win_length. Start 80, duration 100, length 40, stop 80, pos 10: (0 - 30) % 40 = -30, plus
  // 40 gives 10.
  const auto offset = [&](int p) { return p - w.win_start + (p < w.win_start ? x->duration : 0); };
  const int left = (offset(w.stop_index) - offset(pos)) % w.win_length;
  return left > 0 ? left : left + w.win_length;
}

void forget_loop(LoopRecorder* x, int duration) {
  // enter() bumps `changes`, so a run in progress stops.
  enter(x, kNoLoop);
  x->fade.fading_out = false;
  x->duration = duration;
  x->write_pos = 0;
  x->window = LoopWindow{};
}

void write_sample(LoopRecorder* x, int index, float v) {
  x->array_data[index].w_float = v;
  // Each stored sample is also queued for the autosave file at the same index.
  push_sample(&x->file, index, v);
}

}  // namespace record_detail

}  // namespace velkor

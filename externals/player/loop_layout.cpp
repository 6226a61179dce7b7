// The loop layout of velkor_play~: the control tick that applies the stored requests,
// the window's segments, the loop crossfades cut into them, and the transition that
// carries the playhead into the window after a jump. All of it runs in the control tick,
// between signal blocks, never inside the perform routine; the requests only store.
#include "loop_layout.h"

#include "play_window.h"

#include <cmath>
#include <initializer_list>

namespace velkor {

Segment* segment_of(LoopLayout* x, SegmentRole role) {
  switch (role) {
    case SegmentRole::kLow: return &x->seg_low;
    case SegmentRole::kHigh: return &x->seg_high;
    case SegmentRole::kFadeToHigh: return &x->fade_to_high;
    case SegmentRole::kFadeToLow: return &x->fade_to_low;
    default: return &x->transition;
  }
}

SegmentRole role_of(const LoopLayout* x, const Segment* segment) {
  if (segment == &x->seg_low) return SegmentRole::kLow;
  if (segment == &x->seg_high) return SegmentRole::kHigh;
  if (segment == &x->fade_to_high) return SegmentRole::kFadeToHigh;
  if (segment == &x->fade_to_low) return SegmentRole::kFadeToLow;
  return SegmentRole::kTransition;
}

// Leaves `from` in the direction of play and enters the next segment that holds samples
// (at its first sample going forward, its last going backward); nullptr if the layout
// holds none. Leaving the transition restores the steady values of the segment it led
// into.
Segment* change_segment(LoopLayout* x, Segment* from, bool backward, bool wrapped) {
  Segment* next = from;
  for (int step = 0; step < 6; step++) {
    if (next == &x->transition) {
      next = x->saved_seg ? x->saved_seg : &x->seg_low;
      next->data = x->saved_data;
      next->offset = x->saved_offset;
      next->len = x->saved_len;
    } else {
      next = segment_of(x, next_in_play_order(role_of(x, next), wrapped, backward));
    }
    if (next->len > 0) {
      next->pos = backward ? next->len - 1 : 0;
      return next;
    }
  }
  return nullptr;
}

namespace {

bool going_backward(const LoopLayout* x) { return x->speed < 0; }
bool in_window_segment(const LoopLayout* x) {
  return x->current == &x->seg_low || x->current == &x->seg_high;
}

// ---- loop crossfades ------------------------------------------------------------------

// Fills `dest` with a crossfade of n samples from the last n samples of `outgoing` into
// the first n of `incoming`, and cuts both stretches out of their segments (which may be
// the same segment: a plain window fading its end into its own start).
void calculate_crossfade(CrossfadeCurve* curve, int n, Segment* dest, Segment* outgoing,
                         Segment* incoming) {
  dest->len = 0;
  dest->pos = 0;
  if (n > 0) {
    tabulate_crossfade(curve, n);
    mix_crossfade(*curve, outgoing->data + outgoing->len - n, incoming->data, dest->data);
  }
  dest->len = n;
  if (outgoing == incoming) {
    outgoing->data += n;
    outgoing->offset += n;
    outgoing->len -= 2 * n;
  } else {
    outgoing->len -= n;
    incoming->data += n;
    incoming->offset += n;
    incoming->len -= n;
  }
  if (outgoing->len < 0) outgoing->len = 0;
  if (incoming->len < 0) incoming->len = 0;
}

// The crossfades at the loop point and, in a wrapped window, at the junction where the
// recording's last sample meets its first. The loop point of a wrapped window is cut
// first, so that the junction reads high's tail and low's head as they finally stand.
void build_loop_crossfades(LoopLayout* x, int n) {
  if (window_wrapped(x)) {
    calculate_crossfade(x->curve, n, &x->fade_to_high, &x->seg_low, &x->seg_high);
    calculate_crossfade(x->curve, n, &x->fade_to_low, &x->seg_high, &x->seg_low);
  } else {
    calculate_crossfade(x->curve, n, &x->fade_to_low, &x->seg_low, &x->seg_low);
  }
  x->layout_xfade_len = n;
  x->crossfades_stale = 0;
}

void untrim(Segment* s) {
  s->len = s->base_len;
  s->data = s->base_data;
  s->offset = s->base_offset;
}

// Remixes the loop crossfades from the array as it stands now, so that what the recorder
// overdubs into the window reaches them too. They are mixed from the untrimmed window
// segments, as the window computation does; the segments themselves keep their trimmed
// values (the same cut with the same length) and the playhead stays where it is, even
// inside a transition.
void refresh_crossfades(LoopLayout* x) {
  Segment low = x->seg_low;
  Segment high = x->seg_high;
  untrim(&low);
  untrim(&high);
  const int n = x->layout_xfade_len;
  if (window_wrapped(x)) {
    calculate_crossfade(x->curve, n, &x->fade_to_high, &low, &high);
    calculate_crossfade(x->curve, n, &x->fade_to_low, &high, &low);
  } else {
    calculate_crossfade(x->curve, n, &x->fade_to_low, &low, &low);
  }
  x->crossfades_stale = 0;
}

bool has_crossfades(const LoopLayout* x) {
  return x->fade_to_high.len > 0 || x->fade_to_low.len > 0;
}

// Whether the playhead could enter a crossfade before a later even tick looks again:
// leaving its segment at either end (the speed may change sign at any block) leads
// into a crossfade, or, from the transition, into the window segment next to one.
bool crossfade_within_reach(const LoopLayout* x) {
  const Segment* c = x->current;
  const int ahead = c->len - c->pos;
  const int behind = c->pos + 1;
  return (ahead < behind ? ahead : behind) <= x->refresh_reach;
}

// The crossfades only matter once the playhead enters one, and nothing is remixed while
// one plays: a refresh that the playhead cannot reach before a later even tick can wait.
void refresh_if_within_reach(LoopLayout* x) {
  if (crossfade_within_reach(x)) {
    refresh_crossfades(x);
  } else {
    x->crossfades_stale = 1;
  }
}

// The tick that serves a jump (retrigger, rematch) does not refresh, and the playhead may
// land anywhere: near a crossfade left for later, it gets that remixed now.
void catch_up_crossfades(LoopLayout* x) {
  if (x->crossfades_stale && x->current && has_crossfades(x) && crossfade_within_reach(x)) {
    refresh_crossfades(x);
  }
}

// ---- the transition -------------------------------------------------------------------

// Copies the n + 1 samples from the playhead on (going forward) or up to it (going
// backward). Near the array's ends the missing samples repeat the nearest one there is.
void take_snapshot(LoopLayout* x, int n, bool backward) {
  const long first = backward ? static_cast<long>(x->playhead) - n : x->playhead;
  const long last = x->array_size - 1;
  for (int j = 0; j <= n; j++) {
    long index = first + j;
    index = index < 0 ? 0 : (index > last ? last : index);
    x->snapshot.data[j] = x->array_data[index];
  }
  x->snapshot.len = n + 1;
}

// Builds the transition: a crossfade from the material around the playhead into the
// window start (going forward) or its end (going backward), and makes it current. The
// segment it leads into plays on from just after the transition's new material; its
// steady values come back when the perform routine leaves the transition.
void crossfadePlayheadToLegalPosition(LoopLayout* x) {
  const int n = x->layout_xfade_len;
  const bool backward = going_backward(x);
  take_snapshot(x, n, backward);

  Segment* target = window_wrapped(x) && !backward ? &x->seg_high : &x->seg_low;
  x->saved_seg = target;
  x->saved_data = target->data;
  x->saved_offset = target->offset;
  x->saved_len = target->len;
  untrim(target);

  if (n == 0) {
    target->data = x->saved_data;
    target->offset = x->saved_offset;
    target->len = x->saved_len;
    target->pos = backward ? target->len - 1 : 0;
    x->current = target;
    return;
  }

  x->transition.len = 0;
  x->transition.pos = 0;
  tabulate_crossfade(x->curve, n);
  if (!backward) {
    mix_crossfade(*x->curve, x->snapshot.data + x->snapshot.len - n, target->base_data,
                  x->transition.data);
    target->data = target->base_data + n;
    target->offset = target->base_offset + n;
  } else {
    mix_crossfade(*x->curve, target->base_data + target->base_len - n, x->snapshot.data,
                  x->transition.data);
  }
  target->len = target->base_len - n;
  if (target->len < 0) target->len = 0;
  x->transition.len = n;
  x->transition.pos = backward ? n - 1 : 0;
  x->current = &x->transition;
}

bool holds(const Segment& s, int index) {
  return s.len > 0 && index >= s.offset && index <= s.offset + s.len - 1;
}

// Places the playhead's array index into the layout. Outside the window segments (which
// excludes the crossfade zones) a looping player crossfades into the window; a one-shot
// player stays where it is.
void resetPlayhead(LoopLayout* x) {
  for (Segment* s : {&x->seg_low, &x->seg_high}) {
    if (holds(*s, x->playhead)) {
      s->pos = x->playhead - s->offset;
      x->current = s;
      return;
    }
  }
  if (!x->oneshot) {
    crossfadePlayheadToLegalPosition(x);
  }
}

// ---- window ---------------------------------------------------------------------------

void set_window_segment(Segment* s, t_word* data, int offset, int len, bool backward) {
  s->data = s->base_data = data;
  s->offset = s->base_offset = offset;
  s->len = s->base_len = len;
  s->pos = backward && len > 0 ? len - 1 : 0;
}

// Lays the window of the applied start, length and duration out as segments, cuts its
// crossfades and places the playhead. A window with a part shorter than the shortest
// allowed window is rejected and the previous layout plays on.
void apply_window(LoopLayout* x) {
  const PlayWindow w = compute_play_window(x->duration, x->start, x->length, x->min_window);
  if (!w.accepted) {
    return;
  }
  const bool backward = going_backward(x);
  set_window_segment(&x->seg_low, x->array_data + w.low_offset, w.low_offset, w.low_len,
                     backward);
  set_window_segment(&x->seg_high, x->array_data + w.high_offset, w.high_offset, w.high_len,
                     backward);
  x->win_start = w.start;
  x->win_end = w.end;
  x->win_length = w.length;
  x->fade_to_high.len = x->fade_to_high.pos = 0;
  x->fade_to_low.len = x->fade_to_low.pos = 0;

  if (!x->current) {
    x->current = w.wrapped() && backward ? &x->seg_high : &x->seg_low;
    x->playhead = x->current->offset + x->current->pos;
    x->prev_position = backward ? 1 : 0;
  }
  if (x->oneshot) {
    x->layout_xfade_len = 0;
  } else {
    build_loop_crossfades(x, x->xfade_len);
  }
  resetPlayhead(x);
}

// ---- requests -------------------------------------------------------------------------

void apply_crossfade_fit(LoopLayout* x, const CrossfadeFit& fit) {
  x->xfade_units = fit.units;
  x->xfade_len = fit.len;
  x->min_window = fit.min_window;
  x->min_length = fit.min_length;
  if (fit.shrunk) {
    x->xfade_size = static_cast<t_float>(fit.units);  // shows on the third inlet
  }
}

// Takes up a new crossfade size; true if it changed. One-shot mode has no crossfades.
bool apply_crossfade_size(LoopLayout* x) {
  const int wanted = x->oneshot ? 0 : crossfade_units(x->xfade_size);
  if (wanted == x->xfade_units) {
    return false;
  }
  apply_crossfade_fit(x, fit_crossfade(wanted, x->duration));
  if (x->req_length < x->min_length) {
    x->req_length = x->min_length;
  }
  return true;
}

void apply_duration(LoopLayout* x) {
  x->duration = x->req_duration;
  apply_crossfade_fit(x, fit_crossfade(x->xfade_units, x->duration));
}

// Loop mode: a crossfaded jump to the window start (or end, going backward). One-shot
// mode: a new pass from the window start (or end).
void serve_retrigger(LoopLayout* x) {
  x->retrigger_pending = 0;
  if (!x->oneshot) {
    crossfadePlayheadToLegalPosition(x);
    return;
  }
  x->armed = 1;
  // The preset previous position keeps the pass's first sample from counting as a wrap.
  if (going_backward(x)) {
    x->playhead = x->win_end;
    x->prev_position = 1;
  } else {
    x->playhead = x->win_start;
    x->prev_position = 0;
  }
  resetPlayhead(x);
}

}  // namespace

void control_tick(LoopLayout* x) {
  x->tick_count++;
  if (x->duration <= 0 && x->req_duration <= 0) {
    return;
  }
  if (!x->current) {
    apply_window(x);
    return;
  }
  // Requests wait while a crossfade or the transition plays.
  if (!in_window_segment(x)) {
    return;
  }
  if (x->retrigger_pending) {
    serve_retrigger(x);
    catch_up_crossfades(x);
    return;
  }
  if (x->rematch_target >= 0) {
    x->playhead = x->rematch_target;
    x->rematch_target = -1;
    resetPlayhead(x);
    catch_up_crossfades(x);
    return;
  }
  if (x->tick_count % 2 == 1) {
    return;
  }

  bool changed = apply_crossfade_size(x);
  if (x->req_length != x->length) {
    x->length = x->req_length;
    changed = true;
  }
  if (x->req_start != x->start) {
    x->start = x->req_start;
    changed = true;
  }
  if (x->req_duration != x->duration) {
    apply_duration(x);
    changed = true;
  }
  if (!changed) {
    if (x->oneshot) {
      return;
    }
    if (has_crossfades(x)) {
      refresh_if_within_reach(x);
      return;
    }
  }
  apply_window(x);
}

// ---- the array ------------------------------------------------------------------------

namespace {

// The shortest recording: one sample. (A take shorter than the crossfade plays its own
// samples, the crossfade shrunk to fit, rather than a longer stretch of the array.)
constexpr float kMinDuration = 1;

float clamp(float f, float lo, float hi) {
  return f > lo ? (f < hi ? f : hi) : lo;  // NaN gives lo
}

void forget_layout(LoopLayout* x) {
  x->duration = 0;
  const float size = samples_at_most(x->array_size);
  if (x->req_duration > size) {
    x->req_duration = size;
  }
  x->win_start = x->win_end = x->win_length = 0;
  if (!x->current) {
    return;  // no layout built yet: the first tick builds one as for a new object
  }
  const Segment empty{x->array_data, 0, 0, 0, 0, x->array_data, 0};
  x->seg_low = x->seg_high = empty;
  x->fade_to_high.len = x->fade_to_high.pos = 0;
  x->fade_to_low.len = x->fade_to_low.pos = 0;
  x->transition.len = x->transition.pos = 0;
  x->current = &x->seg_low;
  x->saved_seg = nullptr;
  x->layout_xfade_len = 0;
}

}  // namespace

void follow_storage(LoopLayout* x, t_word* data, int size) {
  if (data == x->array_data && size == x->array_size) {
    return;
  }
  x->array_data = data;
  x->array_size = data ? size : 0;
  forget_layout(x);
}

// ---- requests -------------------------------------------------------------------------

void set_block_timing(LoopLayout* x, float sample_rate, int block) {
  // Rendered between two looks: 2 ms to the next even tick, 1 ms more when a DSP
  // restart re-arms the clock, 2 ms more when that tick refuses a window; plus two
  // blocks (or two scheduler ticks of 64) of granularity.
  const double ms = 5;
  const int granule = block > 64 ? block : 64;
  const double rendered = std::ceil(ms * sample_rate / 1000) + 2.0 * granule;
  const double reach = 4 * rendered + 8;  // at speed 4, and a fractional sample
  x->refresh_reach = reach > 0 && reach < kUnlimitedReach ? static_cast<int>(reach)
                                                          : kUnlimitedReach;
  set_fade_sample_rate(&x->fade, sample_rate);
}

void init_layout(LoopLayout* x, const ScratchBuffers& scratch) {
  x->refresh_reach = kUnlimitedReach;
  x->min_length = 1;
  x->rematch_target = -1;
  x->fade_to_high.data = scratch.fade_to_high;
  x->fade_to_low.data = scratch.fade_to_low;
  x->snapshot.data = scratch.snapshot;
  x->transition.data = scratch.transition;
  x->curve = scratch.curve;
}

void request_duration(LoopLayout* x, float f) {
  const float duration = f >= kMinDuration ? f : kMinDuration;
  const float size = samples_at_most(x->array_size);
  x->req_duration = duration < size ? duration : size;
}

void request_start(LoopLayout* x, float f) { x->req_start = clamp(f, 0, 1); }

// A length above 1 counts as 1: the window never reaches beyond the recording.
void request_length(LoopLayout* x, float f) {
  const float lowest = x->duration > 0 ? x->min_length : 0;
  x->req_length = clamp(f, lowest, 1);
}

void request_speed(LoopLayout* x, float f) { x->speed = std::isnan(f) ? 0 : clamp(f, -4, 4); }

// Switching one-shot mode on starts a pass at once from wherever the playhead stands.
void toggle_oneshot(LoopLayout* x) {
  x->oneshot = !x->oneshot;
  x->armed = x->oneshot;
}

void request_clkdiv(LoopLayout* x, float f) {
  x->clkdiv = f;
  x->last_division = 0;
}

void request_retrigger(LoopLayout* x) { x->retrigger_pending = 1; }

// Re-aligns the playhead to fraction f of the window, counted from the first sample of
// the trimmed window start (position 0 of a plain window), for example to follow another
// player's position output. The tick serves it once the playhead is in the window.
void request_rematch(LoopLayout* x, float f) {
  const auto along = static_cast<int>(static_cast<float>(x->win_length) * clamp(f, 0, 1));
  if (window_wrapped(x)) {
    const int r = along - x->seg_high.len;
    x->rematch_target = r >= 0 ? r : static_cast<int>(static_cast<float>(r) + x->duration);
  } else {
    x->rematch_target = along + x->seg_low.offset;
  }
}

}  // namespace velkor

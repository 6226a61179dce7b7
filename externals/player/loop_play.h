// The loop player's sample loop: walks the segment layout at the block speed with 4-point
// interpolation and reports the position in the loop cycle and the division steps.
//
// `Events` receives them: position(float) for every sample played outside the transition
// and division() for every division bang, in the order they happen. The glue turns them
// into outlet messages; tests record them.
#pragma once

#include "interpolation.h"
#include "jump_fade.h"
#include "loop_layout.h"
#include "loop_render.h"
#include "playhead_step.h"

#include <type_traits>

namespace velkor {

namespace play_detail {

// The 4-point interpolation at `pos` + `frac` of a segment. Neighbours never come from
// the adjacent segment: at the segment's ends the end sample stands in for them.
inline float interpolate_at(const t_word* data, int len, int pos, float frac) {
  const float y0 = data[pos].w_float;
  const float ym1 = pos > 0 ? data[pos - 1].w_float : data[0].w_float;
  const float y1 = pos < len - 1 ? data[pos + 1].w_float : data[len - 1].w_float;
  const float y2 = pos < len - 2 ? data[pos + 2].w_float : data[len - 1].w_float;
  return finite_or_silence(interpolate4(ym1, y0, y1, y2, frac));
}

inline CycleLengths cycle_lengths(const LoopLayout* x) {
  return {x->seg_low.len, x->seg_high.len, x->fade_to_high.len, x->fade_to_low.len};
}

// Where the sample loop stands: the segment, local copies of what it reads per sample,
// and the segment lengths as they were when it was entered (they only change when the
// transition ends and hands its target back its steady values).
struct Cursor {
  Segment* seg;
  SegmentRole role;
  const t_word* data;
  int len;
  int pos;
  CycleLengths lengths;
};

inline Cursor cursor_at(const LoopLayout* x, Segment* seg) {
  return {seg, role_of(x, seg), seg->data, seg->len, seg->pos, cycle_lengths(x)};
}

inline void write_silence(float* out, int n) {
  for (int i = 0; i < n; i++) {
    out[i] = 0;
  }
}

// What the sample loop keeps from sample to sample, in locals rather than in the layout.
struct LoopState {
  float speed;
  float frac;
  float prev_position;
  int armed;
  int last_division;
  int pass_end;  // the sample on which a one-shot pass ended; -1 if none did
};

// What reporting a sample needs that stays the same for a block.
struct Reporting {
  int total;
  float total_f;
  int divisions;
};

// How the divisions are counted: none (a count of 0 or less), one per cycle, or many.
enum class Divisions { kNone, kOne, kMany };

inline Divisions divisions_kind(int count) {
  return count <= 0 ? Divisions::kNone : count == 1 ? Divisions::kOne : Divisions::kMany;
}

inline float position_of(const Reporting& r, int index) {
  return r.total > 0 ? static_cast<float>(index) / r.total_f : 0;
}

// Reports position p of sample `i` just played, ends a one-shot pass where the cycle
// wraps and steps the divisions. The mode and the kind of division are fixed for a
// block, and compiled into each variant of the sample loop.
template <bool kOneshot, Divisions kDivisions, class Events>
inline void report(const Reporting& r, float p, int i, LoopState& s, Events& events) {
  events.position(p);
  const bool wrap = cycle_wrapped(p, s.prev_position);
  if (kOneshot && s.armed && wrap) {
    s.speed = 0;
    s.armed = 0;
    s.pass_end = i;
  }
  if (kDivisions == Divisions::kOne) {
    const int w = wrap ? 1 : 0;
    if (w > s.last_division) {
      events.division();
    }
    s.last_division = w;
  } else if (kDivisions == Divisions::kMany) {
    const int w = division_of(r.divisions, p);
    if (w != s.last_division) {
      events.division();
      s.last_division = w;
    }
  }
  s.prev_position = p;
}

// Samples that can be played from `c.pos` on without a neighbour clamped at the segment's
// ends and without leaving the segment: each sample moves the playhead by less than
// |speed| + 1 whole samples.
inline int clear_run(const Cursor& c, float speed, bool backward) {
  const int step = static_cast<int>(backward ? -speed : speed) + 1;
  if (c.pos < 1 || c.pos > c.len - 3) {
    return 0;
  }
  return (backward ? c.pos - 1 : c.len - 3 - c.pos) / step;
}

// A steady run, in chunks: each chunk is rendered and then reported.
template <Divisions kDivisions, class Events>
void play_steady_run(const Cursor& c, int* pos, int i, int m, float* out,
                     const RunPositions& p, bool reports, const Reporting& r, LoopState& state,
                     Events& events) {
  constexpr int kChunk = 64;  // nothing to step ahead: one chunk per block
  LoopState s = state;        // in registers across the outlet calls
  float positions[kChunk];
  for (int done = 0; done < m;) {
    const int now = m - done < kChunk ? m - done : kChunk;
    render_steady(c.data, pos, s.frac, s.speed, now, out + i + done, positions, p);
    for (int j = 0; reports && j < now; j++) {
      report<false, kDivisions>(r, positions[j], i + done + j, s, events);
    }
    done += now;
  }
  state = s;
}

// Any other run in loop mode, in chunks: the playheads of a chunk are stepped while the
// chunk before it is reported, so that the steps' chain (in an integer register across
// the outlet calls, for a UnitStep) runs beside the calls rather than after them; then
// the chunk is rendered from its playheads and reported in turn. A run that ends the
// block steps the next block's first chunk too, while its last chunk is reported; a run
// that begins a block takes them if the playhead is still where they were taken from.
template <Divisions kDivisions, class Step, class Events>
void play_run_ahead(const Cursor& c, int* pos_io, Step step, int i, int m, bool ends_block,
                    float* out, const RunPositions& p, bool reports, const Reporting& r,
                    LoopState& state, StepsAhead* ahead, Events& events) {
  constexpr bool kInUnits = !std::is_same_v<Step, AnyStep>;
  LoopState s = state;  // in registers across the outlet calls
  int pos = *pos_io;
  Playheads chunks[2];
  Playheads* now_steps = &chunks[0];
  Playheads* next_steps = &chunks[1];
  float positions[kRunChunk];
  int now = m < kRunChunk ? m : kRunChunk;
  if (i == 0 && ahead->fit(c.data, pos, s.frac, s.speed, kInUnits)) {
    chunks[0] = ahead->playheads;
    now = now < ahead->count ? now : ahead->count;
    pos = chunks[0].at[now];
    const float frac = now < ahead->count ? chunks[0].fraction(now, kInUnits) : ahead->frac_after;
    step = Step(s.speed, frac);
  } else {
    for (int j = 0; j < now; j++) take_step(step, &pos, now_steps, j);
    now_steps->at[now] = pos;
  }
  ahead->count = 0;
  for (int done = 0; done < m;) {
    const int left = m - done - now;
    const bool last = left == 0 && ends_block && reports;
    // The last chunk steps the next block's first chunk, from a copy of the playhead.
    Step further = step;
    int further_pos = pos;
    const int next = last ? kRunChunk : (left < kRunChunk ? left : kRunChunk);
    Playheads* const stepped = last ? &ahead->playheads : next_steps;
    int* const next_pos = last ? &further_pos : &pos;
    Step& next_step = last ? further : step;
    render_playheads(c.data, *now_steps, now, kInUnits, out + i + done, positions, p);
    int j = 0;
    if (reports) {
      for (const int both = now < next ? now : next; j < both; j++) {
        take_step(next_step, next_pos, stepped, j);
        report<false, kDivisions>(r, positions[j], i + done + j, s, events);
      }
      for (int k = j; k < now; k++) {
        report<false, kDivisions>(r, positions[k], i + done + k, s, events);
      }
    }
    for (; j < next; j++) take_step(next_step, next_pos, stepped, j);
    stepped->at[next] = *next_pos;
    if (last) {
      ahead->count = next;
      ahead->data = c.data;
      ahead->from = pos;
      ahead->frac = step.current();
      ahead->speed = s.speed;
      ahead->in_units = kInUnits;
      ahead->frac_after = further.current();
      break;
    }
    Playheads* const played = now_steps;
    now_steps = next_steps;
    next_steps = played;
    done += now;
    now = next;
  }
  *pos_io = pos;
  s.frac = step.current();
  state = s;
}

// A run of a one-shot pass, sample by sample: each sample is interpolated, stepped and
// reported in turn. Returns the samples played: all m, or fewer when the pass ends (the
// playhead then stops, and the caller carries on at speed 0).
template <Divisions kDivisions, class Events>
int play_oneshot_run(const Cursor& c, int* pos_io, int i, int m, float* out,
                     const RunPositions& p, bool reports, const Reporting& r, LoopState& s,
                     Events& events) {
  AnyStep step(s.speed, s.frac);
  int pos = *pos_io;
  int j = 0;
  while (j < m) {
    const t_word* w = c.data + pos;
    out[i + j] = finite_or_silence(
        interpolate4(w[-1].w_float, w[0].w_float, w[1].w_float, w[2].w_float, step.current()));
    pos += step();
    j++;
    if (reports) {
      report<true, kDivisions>(r, position_of(r, p.base + pos), i + j - 1, s, events);
      if (s.speed != step.speed) break;
    }
  }
  *pos_io = pos;
  s.frac = step.current();
  return j;
}

// Plays a clear run of m samples with the fitting step; returns the samples played.
template <bool kOneshot, Divisions kDivisions, class Events>
int play_run(const Cursor& c, int* pos, int i, int m, bool ends_block, float* out,
             const RunPositions& p, bool reports, const Reporting& r, LoopState& s,
             StepsAhead* ahead, Events& events) {
  if (kOneshot) {
    return play_oneshot_run<kDivisions>(c, pos, i, m, out, p, reports, r, s, events);
  }
  if (steady(s.speed, s.frac)) {
    play_steady_run<kDivisions>(c, pos, i, m, out, p, reports, r, s, events);
  } else if (counts_in_units(s.speed, s.frac) && s.speed < 0) {
    play_run_ahead<kDivisions>(c, pos, UnitStep<true>(s.speed, s.frac), i, m, ends_block, out,
                               p, reports, r, s, ahead, events);
  } else if (counts_in_units(s.speed, s.frac)) {
    play_run_ahead<kDivisions>(c, pos, UnitStep<false>(s.speed, s.frac), i, m, ends_block, out,
                               p, reports, r, s, ahead, events);
  } else {
    play_run_ahead<kDivisions>(c, pos, AnyStep{s.speed, s.frac}, i, m, ends_block, out, p,
                               reports, r, s, ahead, events);
  }
  return m;
}

// Where the playhead is to play on: the address of its next sample in the layout.
inline const t_word* next_sample(const LoopLayout* x) {
  return x->current ? x->current->data + x->current->pos : nullptr;
}

// Whether the tick moved the playhead since the last block without a crossfade of its
// own (the transition is one). Asked before the sample loop plays.
inline bool jumped_since_last_block(const LoopLayout* x) {
  return next_sample(x) != x->fade.next && x->current != &x->transition;
}

// Notes how a block ended (whether it sounded up to its end, its last sample, where the
// playhead plays on and at what speed), for the fades of the next one. Noted with or
// without fades, so that fades switched on while playing start from the truth.
inline void note_block_end(LoopLayout* x, const float* out, int n, int silent_from,
                           float speed) {
  JumpFade* f = &x->fade;
  f->sounded = silent_from >= n;
  if (n > 0) f->last = out[n - 1];
  f->next = next_sample(x);
  f->next_index = x->playhead;
  f->next_frac = x->frac;
  f->next_speed = speed;
}

}  // namespace play_detail

// What a block of the sample loop ended with: the speed (0 once a one-shot pass has ended
// in it) and the sample on which that pass ended (-1 if none did).
struct Played {
  float speed;
  int pass_end;
};

// Plays n samples of the layout at `speed` samples per output sample.
//
// The playhead moves in runs: within a run it stays clear of the segment's ends, so a
// sample is the interpolation of four neighbours and a step of the fractional playhead,
// with the segment's place in the cycle taken once per run (play_run). Near a segment's
// end the playhead moves one sample at a time, neighbours held at the ends and segments
// changed as they end. All of them compute every value exactly as the per-sample
// description does.
template <bool kOneshot, play_detail::Divisions kDivisions, class Events>
Played play_segments_as(LoopLayout* x, float* out, int n, float speed, Events& events) {
  using namespace play_detail;
  const bool wrapped = window_wrapped(x);
  const bool backward = speed < 0;
  const int total = cycle_lengths(x).total();
  const Reporting r{total, static_cast<float>(total), division_count(x->clkdiv)};
  LoopState s{speed, x->frac, x->prev_position, x->armed, x->last_division, -1};

  // A one-shot player can be left in a segment that a new window emptied.
  Segment* start =
      x->current->len > 0 ? x->current : change_segment(x, x->current, backward, wrapped);
  Cursor c = cursor_at(x, start ? start : x->current);
  int i = start ? 0 : n;
  while (i < n) {
    const bool reports = c.role != SegmentRole::kTransition;
    // Cycle index = base + pos in every segment that is part of the cycle.
    const RunPositions run_positions{cycle_index(c.role, 0, wrapped, c.lengths), r.total,
                                     r.total_f};

    int run = clear_run(c, s.speed, backward);
    if (run > n - i) run = n - i;
    if (run > 0) {
      i += play_run<kOneshot, kDivisions>(c, &c.pos, i, run, i + run == n, out, run_positions,
                                          reports, r, s, &x->ahead, events);
      continue;
    }

    // One sample near the segment's ends.
    out[i] = interpolate_at(c.data, c.len, c.pos, s.frac);
    i++;
    AnyStep step{s.speed, s.frac};
    const int k = step();
    s.frac = step.frac;
    if (k != 0) {
      c.pos += k;
      if (c.pos >= c.len || c.pos < 0) {
        c.seg->pos = c.pos;
        Segment* next = change_segment(x, c.seg, backward, wrapped);
        if (!next) {  // nothing to play: cannot happen while a window is laid out
          c.pos = 0;
          break;
        }
        c = cursor_at(x, next);
      }
    }
    if (c.role != SegmentRole::kTransition) {
      report<kOneshot, kDivisions>(
          r, position_of(r, cycle_index(c.role, c.pos, wrapped, c.lengths)), i - 1, s, events);
    }
  }
  write_silence(out + i, n - i);

  c.seg->pos = c.pos;
  x->current = c.seg;
  x->last_division = s.last_division;
  x->frac = s.frac;
  x->armed = s.armed;
  x->prev_position = s.prev_position;
  if (c.role == SegmentRole::kLow || c.role == SegmentRole::kHigh) {
    x->playhead = c.seg->offset + c.pos;
  }
  return {s.speed, s.pass_end};
}

// Plays with the variant of the sample loop for the block's mode and division count.
template <class Events>
Played play_segments(LoopLayout* x, float* out, int n, float speed, Events& events) {
  using play_detail::Divisions;
  const Divisions kind = play_detail::divisions_kind(division_count(x->clkdiv));
  if (x->oneshot) {
    switch (kind) {
      case Divisions::kNone:
        return play_segments_as<true, Divisions::kNone>(x, out, n, speed, events);
      case Divisions::kOne:
        return play_segments_as<true, Divisions::kOne>(x, out, n, speed, events);
      default:
        return play_segments_as<true, Divisions::kMany>(x, out, n, speed, events);
    }
  }
  switch (kind) {
    case Divisions::kNone:
      return play_segments_as<false, Divisions::kNone>(x, out, n, speed, events);
    case Divisions::kOne:
      return play_segments_as<false, Divisions::kOne>(x, out, n, speed, events);
    default:
      return play_segments_as<false, Divisions::kMany>(x, out, n, speed, events);
  }
}

// One signal block: plays the layout, or silence while there is no window, and fades
// its jumps if a fade time is set. Returns whether the playhead ended the block moving
// (the playing outlet's value).
template <class Events>
bool play_block(LoopLayout* x, float* out, int n, Events& events) {
  const bool has_window = x->duration > 0 && x->win_length > 0 && x->current;
  // A finished (or not yet started) one-shot pass holds the playhead where it stands.
  const bool held = x->oneshot && !x->armed;
  const bool fades = x->fade.len > 0;
  const bool jumped = fades && has_window && play_detail::jumped_since_last_block(x);
  float speed = held ? 0 : x->speed;
  int silent_from = 0;  // with fades, a held pass is silent
  if (has_window) {
    const Played played = play_segments(x, out, n, speed, events);
    speed = played.speed;
    silent_from = fades && held ? 0 : (fades && played.pass_end >= 0 ? played.pass_end + 1 : n);
  } else {
    play_detail::write_silence(out, n);
  }
  if (fades) {
    smooth_jumps(x, out, n, jumped, silent_from);
  }
  play_detail::note_block_end(x, out, n, silent_from, speed);
  return speed != 0;
}

}  // namespace velkor

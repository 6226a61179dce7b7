// The sample loop as first written, a test per sample for every step: the straightforward
// loop that the equivalence test holds the optimised one against.
#pragma once

#include "interpolation.h"
#include "loop_layout.h"
#include "loop_play.h"

namespace reference {

using namespace velkor;

// The per-sample helpers are the optimised loop's own: only the loop around them differs.
namespace detail = velkor::play_detail;

// Plays n samples of the layout at `speed` samples per output sample; returns the speed
// at the block's end (0 once a one-shot pass has ended in it).
template <class Events>
float play_segments(LoopLayout* x, float* out, int n, float speed, Events& events) {
  using namespace detail;
  const bool wrapped = window_wrapped(x);
  const int total = cycle_lengths(x).total();
  const int divisions = division_count(x->clkdiv);
  const bool oneshot = x->oneshot;
  const bool backward = speed < 0;
  int armed = x->armed;
  int last_division = x->last_division;
  float prev_position = x->prev_position;
  float frac = x->frac;

  // A one-shot player can be left in a segment that a new window emptied.
  Segment* start =
      x->current->len > 0 ? x->current : change_segment(x, x->current, backward, wrapped);
  Cursor c = cursor_at(x, start ? start : x->current);
  int i = start ? 0 : n;
  for (; i < n; i++) {
    out[i] = interpolate_at(c.data, c.len, c.pos, frac);

    frac += speed;
    const int k = static_cast<int>(frac);
    if (k != 0) {
      c.pos += k;
      frac -= static_cast<float>(k);
      if (c.pos >= c.len || c.pos < 0) {
        c.seg->pos = c.pos;
        Segment* next = change_segment(x, c.seg, backward, wrapped);
        if (!next) {  // nothing to play: cannot happen while a window is laid out
          c.pos = 0;
          i++;
          break;
        }
        c = cursor_at(x, next);
      }
    }
    if (c.role == SegmentRole::kTransition) {
      continue;
    }

    const int index = cycle_index(c.role, c.pos, wrapped, c.lengths);
    const float p = total > 0 ? static_cast<float>(index) / static_cast<float>(total) : 0;
    events.position(p);

    const bool wrap = cycle_wrapped(p, prev_position);
    if (oneshot && armed && wrap) {
      speed = 0;
      armed = 0;
    }
    if (divisions == 1) {
      const int w = wrap ? 1 : 0;
      if (w > last_division) {
        events.division();
      }
      last_division = w;
    } else if (divisions >= 2) {
      const int w = division_of(divisions, p);
      if (w != last_division) {
        events.division();
        last_division = w;
      }
    }
    prev_position = p;
  }
  write_silence(out + i, n - i);

  c.seg->pos = c.pos;
  x->current = c.seg;
  x->last_division = last_division;
  x->frac = frac;
  x->armed = armed;
  x->prev_position = prev_position;
  if (c.role == SegmentRole::kLow || c.role == SegmentRole::kHigh) {
    x->playhead = c.seg->offset + c.pos;
  }
  return speed;
}

// One signal block: plays the layout, or silence while there is no window. Returns
// whether the playhead ended the block moving (the playing outlet's value).
template <class Events>
bool play_block(LoopLayout* x, float* out, int n, Events& events) {
  const bool has_window = x->duration > 0 && x->win_length > 0 && x->current;
  // A finished (or not yet started) one-shot pass holds the playhead where it stands.
  const bool held = x->oneshot && !x->armed;
  float speed = held ? 0 : x->speed;
  if (has_window) {
    speed = reference::play_segments(x, out, n, speed, events);
  } else {
    detail::write_silence(out, n);
  }
  return speed != 0;
}

}  // namespace reference

// velkor_play~: plays a window of a loop buffer at -4..4x speed with 4-point
// interpolation, joining the window's end to its start through precomputed crossfades.
//
// The perform routine only walks a fixed set of segments (stretches of the array and of
// scratch buffers holding crossfades). The 1 ms control tick turns the stored requests
// (window, duration, crossfade size, retrigger, rematch) into that layout, always between
// blocks and never while a crossfade plays.
#pragma once

#include "crossfade_curve.h"
#include "play_order.h"

#include <m_pd.h>

#include <cstdint>

namespace velkor {

// A stretch of samples the playhead walks through. Window segments point into the array;
// crossfade segments into scratch buffers of the same element type, so that one stride
// serves both.
struct Segment {
  t_word* data;  // first sample
  int pos;       // playhead within the segment
  int len;       // number of samples; 0 means empty
  int offset;    // array index of the first sample (window segments only)
  // A window segment as the window computation left it, before crossfades were cut out.
  int base_len;
  t_word* base_data;
  int base_offset;
};

struct t_velkor_play_tilde {
  t_object x_obj;
  t_inlet* inlet_retrigger;
  t_outlet* out_division;
  t_outlet* out_position;
  t_outlet* out_playing;
  t_symbol* array_name;
  int array_size;
  t_word* array_data;   // nullptr while unbound
  t_float prev_position;
  t_float clkdiv;
  t_float duration;     // applied recording length in samples
  t_float speed;
  t_float frac;         // fractional playhead, sign of the last movement
  t_float start;
  t_float length;
  t_float req_start;
  t_float req_length;
  t_float xfade_size;   // written by the third inlet, in units of 64 samples
  t_float req_duration;
  int retrigger_pending;
  int rematch_target;   // array index, -1 when none is pending
  int win_start;
  int win_length;
  int win_end;
  int playhead;         // array index, kept while a crossfade plays
  int oneshot;
  int armed;            // a one-shot pass is under way
  int last_division;
  t_inlet* inlet_xfade;
  int xfade_units;
  int xfade_len;
  int min_window;
  t_float min_length;
  t_clock* clock;
  Segment seg_low;
  Segment seg_high;
  Segment fade_to_high;
  Segment fade_to_low;
  Segment* current;     // nullptr until the first control tick with a duration
  Segment snapshot;     // the array around the playhead when a transition is built
  Segment transition;
  Segment* saved_seg;   // the window segment a transition leads into, and its
  t_word* saved_data;   // steady (trimmed) values, restored once the transition ends
  int saved_offset;
  int saved_len;
  uint64_t tick_count;
  // The crossfade length the current layout was cut with. Rebuilds and transitions use
  // it rather than xfade_len, which a rejected window leaves ahead of the layout.
  int layout_xfade_len;
  CrossfadeCurve* curve;
};

// A wrapped window runs from win_start to the recording's end, then on from index 0.
inline bool window_wrapped(const t_velkor_play_tilde* x) { return x->win_start > x->win_end; }

// Control tick (clock callback), every millisecond once DSP has started.
void do_calc(t_velkor_play_tilde* x);

// Drops the layout built on an array that has been resized, moved or deleted: the
// object is silent until the tick has rebuilt the window on the new storage.
void forget_layout(t_velkor_play_tilde* x);

// The segment playing the given role, and back.
Segment* segment_of(t_velkor_play_tilde* x, SegmentRole role);
SegmentRole role_of(const t_velkor_play_tilde* x, const Segment* segment);

}  // namespace velkor

// The loop player's core: the segment layout of a window of a loop buffer, the control
// tick that applies requests to it, and the sample loop that walks it.
//
// Nothing here knows a Pd object, clock or outlet: the glue (velkor_play_tilde.cpp)
// hands it the array's storage and the scratch buffers it allocated, calls the tick
// every millisecond and the sample loop every block, and turns what the sample loop
// reports into outlet messages. Samples are Pd array elements (t_word), read through
// their w_float.
//
// The layout: the perform routine only walks a fixed set of segments, stretches of the
// array and of scratch buffers holding crossfades. The tick turns the stored requests
// (window, duration, crossfade size, retrigger, rematch) into that layout, always between
// blocks and never while a crossfade plays.
#pragma once

#include "crossfade_curve.h"
#include "jump_fade.h"
#include "loop_render.h"
#include "play_order.h"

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

// The scratch buffers, allocated by the owner for the layout's lifetime: two crossfades
// and the transition of kMaxCrossfadeLength samples, the snapshot of one more.
struct ScratchBuffers {
  t_word* fade_to_high;
  t_word* fade_to_low;
  t_word* snapshot;
  t_word* transition;
  CrossfadeCurve* curve;
};
constexpr int kSnapshotLength = kMaxCrossfadeLength + 1;

// Plain fields only: the layout lives inside a zero-filled Pd object and is set up with
// init_layout. It points into itself (current, saved_seg) and must not be copied.
struct LoopLayout {
  int array_size;
  t_word* array_data;   // nullptr while unbound
  float prev_position;
  float clkdiv;
  float duration;       // applied recording length in samples
  float speed;
  float frac;           // fractional playhead, sign of the last movement
  float start;
  float length;
  float req_start;
  float req_length;
  float xfade_size;     // the crossfade size as received, in units of 64 samples
  float req_duration;
  int retrigger_pending;
  int rematch_target;   // array index, -1 when none is pending
  int win_start;
  int win_length;
  int win_end;
  int playhead;         // array index, kept while a crossfade plays
  int oneshot;
  int armed;            // a one-shot pass is under way
  int last_division;
  int xfade_units;
  int xfade_len;
  int min_window;
  float min_length;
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
  // How far (in samples of the layout) the playhead may travel before a later even tick
  // looks again, at the largest speed and block; kUnlimitedReach until the block timing
  // is known. Crossfade refreshes the playhead cannot reach in time are left for later.
  int refresh_reach;
  int crossfades_stale;  // a refresh was left for later since the crossfades were mixed
  JumpFade fade;         // the fades of the playhead's other jumps ("fade <ms>")
  StepsAhead ahead;      // the playhead's steps for the next block, taken in this one
};

constexpr int kUnlimitedReach = 0x7fffffff;

void init_layout(LoopLayout* x, const ScratchBuffers& scratch);

// A wrapped window runs from win_start to the recording's end, then on from index 0.
inline bool window_wrapped(const LoopLayout* x) { return x->win_start > x->win_end; }

// ---- requests: they only store (and clamp) values; the tick applies them ----------------

void request_start(LoopLayout* x, float f);
void request_length(LoopLayout* x, float f);
void request_speed(LoopLayout* x, float f);
// A recording length in samples, held within the bound array.
void request_duration(LoopLayout* x, float f);
void toggle_oneshot(LoopLayout* x);
void request_clkdiv(LoopLayout* x, float f);
void request_retrigger(LoopLayout* x);
void request_rematch(LoopLayout* x, float f);

// ---- the array ----------------------------------------------------------------------------

// Takes the array's storage as it stands now (nullptr: unbound or gone). Storage other
// than the layout was built on drops the layout: the player is silent until the tick
// has laid the window out anew on the new storage.
void follow_storage(LoopLayout* x, t_word* data, int size);

// ---- the control tick ---------------------------------------------------------------------

// One control tick, every millisecond of logical time.
void control_tick(LoopLayout* x);

// The sample rate and block length the sample loop runs at, from which the tick knows
// how far the playhead can travel between its looks (until this is called every even
// tick refreshes the crossfades) and the jump fades know their length in samples.
void set_block_timing(LoopLayout* x, float sample_rate, int block);

// Leaves `from` in the direction of play for the next segment that holds samples, as
// the sample loop does at a segment's end; nullptr if the layout holds none.
Segment* change_segment(LoopLayout* x, Segment* from, bool backward, bool wrapped);

// The segment playing the given role, and back.
Segment* segment_of(LoopLayout* x, SegmentRole role);
SegmentRole role_of(const LoopLayout* x, const Segment* segment);

}  // namespace velkor

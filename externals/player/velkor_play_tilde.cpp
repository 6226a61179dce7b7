// velkor_play~: the Pd object. Handlers only store (and clamp) requests; the control
// tick (loop_layout.cpp) applies them; the perform routine walks the segment layout.
#include "velkor_play_tilde.h"

#include "interpolation.h"
#include "loop_buffer.h"
#include "pd_glue.h"
#include "play_window.h"

#include <cmath>

using namespace velkor;

namespace {

static_assert(is_pd_object<t_velkor_play_tilde>());

t_class* velkor_play_tilde_class;

// Crossfade scratch buffers hold the longest crossfade; the snapshot one sample more,
// since it copies the playhead's sample as well as the crossfade's stretch after (or
// before) it.
constexpr size_t kScratchBytes = kMaxCrossfadeLength * sizeof(t_word);
constexpr size_t kSnapshotBytes = (kMaxCrossfadeLength + 1) * sizeof(t_word);

// The shortest recording the player accepts, when the array holds that many samples.
constexpr t_float kMinDuration = 2112;

t_float clamp(t_float f, t_float lo, t_float hi) {
  return f > lo ? (f < hi ? f : hi) : lo;  // NaN gives lo
}

// ---- binding --------------------------------------------------------------------------

// Looks the array up by name; "dsp" does so again whenever Pd restarts DSP, which it does
// when the array is resized.
void bind_array(t_velkor_play_tilde* x) {
  find_loop_buffer_for_dsp(x->array_name, &x->array_size, &x->array_data);
}

// ---- message handlers -----------------------------------------------------------------

void velkor_play_tilde_set(t_velkor_play_tilde* x, t_symbol* s) {
  if (x->array_data) {
    return;
  }
  x->array_name = s;
  bind_array(x);
}

void velkor_play_tilde_duration(t_velkor_play_tilde* x, t_floatarg f) {
  if (!x->array_data) {
    bind_array(x);
  }
  const t_float duration = f >= kMinDuration ? f : kMinDuration;
  const t_float size = samples_at_most(x->array_size);
  x->req_duration = duration < size ? duration : size;
}

void velkor_play_tilde_start(t_velkor_play_tilde* x, t_floatarg f) {
  x->req_start = clamp(f, 0, 1);
}

// A length above 1 counts as 1: the window never reaches beyond the recording.
void velkor_play_tilde_length(t_velkor_play_tilde* x, t_floatarg f) {
  const t_float lowest = x->duration > 0 ? x->min_length : 0;
  x->req_length = clamp(f, lowest, 1);
}

void velkor_play_tilde_speed(t_velkor_play_tilde* x, t_floatarg f) {
  x->speed = std::isnan(f) ? 0 : clamp(f, -4, 4);
}

// Switching one-shot mode on starts a pass at once from wherever the playhead stands.
void velkor_play_tilde_oneshot(t_velkor_play_tilde* x) {
  x->oneshot = !x->oneshot;
  x->armed = x->oneshot;
}

void velkor_play_tilde_clkdiv(t_velkor_play_tilde* x, t_floatarg f) {
  x->clkdiv = f;
  x->last_division = 0;
}

void velkor_play_tilde_retrigger(t_velkor_play_tilde* x) { x->retrigger_pending = 1; }

// Re-aligns the playhead to fraction f of the window, counted from the first sample of
// the trimmed window start (position 0 of a plain window), for example to follow another
// player's position output. The tick serves it once the playhead is in the window.
void velkor_play_tilde_rematch(t_velkor_play_tilde* x, t_floatarg f) {
  const auto along = static_cast<int>(static_cast<t_float>(x->win_length) * clamp(f, 0, 1));
  if (window_wrapped(x)) {
    const int r = along - x->seg_high.len;
    x->rematch_target = r >= 0 ? r : static_cast<int>(static_cast<t_float>(r) + x->duration);
  } else {
    x->rematch_target = along + x->seg_low.offset;
  }
}

// ---- perform routine ------------------------------------------------------------------

// The 4-point interpolation at `pos` + `frac` of a segment. Neighbours never come from
// the adjacent segment: at the segment's ends the end sample stands in for them.
t_sample interpolate_at(const t_word* data, int len, int pos, t_float frac) {
  const float y0 = data[pos].w_float;
  const float ym1 = pos > 0 ? data[pos - 1].w_float : data[0].w_float;
  const float y1 = pos < len - 1 ? data[pos + 1].w_float : data[len - 1].w_float;
  const float y2 = pos < len - 2 ? data[pos + 2].w_float : data[len - 1].w_float;
  return interpolate4(ym1, y0, y1, y2, frac);
}

// Leaves `from` in the direction of play and enters the next segment that holds samples
// (at its first sample going forward, its last going backward); nullptr if the layout
// holds none. Leaving the transition restores the steady values of the segment it led
// into.
Segment* change_segment(t_velkor_play_tilde* x, Segment* from, bool backward, bool wrapped) {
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

void write_silence(t_sample* out, int n) {
  for (int i = 0; i < n; i++) {
    out[i] = 0;
  }
}

CycleLengths cycle_lengths(const t_velkor_play_tilde* x) {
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

Cursor cursor_at(const t_velkor_play_tilde* x, Segment* seg) {
  return {seg, role_of(x, seg), seg->data, seg->len, seg->pos, cycle_lengths(x)};
}

// Plays n samples of the layout at `speed` samples per output sample.
void play_block(t_velkor_play_tilde* x, t_sample* out, int n, t_float speed) {
  const bool wrapped = window_wrapped(x);
  const int total = cycle_lengths(x).total();
  const int divisions = division_count(x->clkdiv);
  const bool oneshot = x->oneshot;
  const bool backward = speed < 0;
  int armed = x->armed;
  int last_division = x->last_division;
  t_float prev_position = x->prev_position;
  t_float frac = x->frac;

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
      frac -= static_cast<t_float>(k);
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
    const t_float p = total > 0 ? static_cast<t_float>(index) / static_cast<t_float>(total) : 0;
    outlet_float(x->out_position, p);

    const bool wrap = cycle_wrapped(p, prev_position);
    if (oneshot && armed && wrap) {
      speed = 0;
      armed = 0;
    }
    if (divisions == 1) {
      const int w = wrap ? 1 : 0;
      if (w > last_division) {
        outlet_bang(x->out_division);
      }
      last_division = w;
    } else if (divisions >= 2) {
      const int w = division_of(divisions, p);
      if (w != last_division) {
        outlet_bang(x->out_division);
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
  outlet_float(x->out_playing, speed != 0 ? 1 : 0);
}

t_int* velkor_play_tilde_perform(t_int* w) {
  auto* x = reinterpret_cast<t_velkor_play_tilde*>(w[1]);
  auto* out = reinterpret_cast<t_sample*>(w[2]);
  const int n = static_cast<int>(w[3]);
  const bool has_window = x->duration > 0 && x->win_length > 0 && x->current;
  // A finished (or not yet started) one-shot pass holds the playhead where it stands.
  const bool held = x->oneshot && !x->armed;
  const t_float speed = held ? 0 : x->speed;
  if (has_window) {
    play_block(x, out, n, speed);
  } else {
    write_silence(out, n);
    outlet_float(x->out_playing, speed != 0 ? 1 : 0);
  }
  return w + 4;
}

// ---- dsp, creation, destruction -------------------------------------------------------

// Pd calls "dsp" again whenever an array used in DSP is resized or deleted: look the
// array up again, so that a layout on old storage is never played.
void velkor_play_tilde_dsp(t_velkor_play_tilde* x, t_signal** sp) {
  const t_word* old_data = x->array_data;
  const int old_size = x->array_size;
  bind_array(x);
  if (x->array_data != old_data || x->array_size != old_size) {
    forget_layout(x);
  }
  dsp_add(velkor_play_tilde_perform, 3, x, sp[0]->s_vec, static_cast<t_int>(sp[0]->s_n));
  clock_delay(x->clock, 1.0);
}

t_word* new_scratch(size_t bytes) { return static_cast<t_word*>(getbytes(bytes)); }

void* velkor_play_tilde_new(t_symbol* array_name) {
  auto* x = reinterpret_cast<t_velkor_play_tilde*>(pd_new(velkor_play_tilde_class));
  x->array_name = array_name;
  x->inlet_retrigger = inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_bang, &s_bang);
  x->inlet_xfade = floatinlet_new(&x->x_obj, &x->xfade_size);
  outlet_new(&x->x_obj, &s_signal);
  x->out_position = outlet_new(&x->x_obj, &s_float);
  x->out_division = outlet_new(&x->x_obj, &s_bang);
  x->out_playing = outlet_new(&x->x_obj, &s_float);

  x->min_length = 1;
  x->rematch_target = -1;
  x->fade_to_high.data = new_scratch(kScratchBytes);
  x->fade_to_low.data = new_scratch(kScratchBytes);
  x->snapshot.data = new_scratch(kSnapshotBytes);
  x->transition.data = new_scratch(kScratchBytes);
  x->curve = static_cast<CrossfadeCurve*>(getbytes(sizeof(CrossfadeCurve)));
  x->clock = clock_new(x, method(do_calc));
  bind_array(x);
  return x;
}

void velkor_play_tilde_free(t_velkor_play_tilde* x) {
  freebytes(x->fade_to_high.data, kScratchBytes);
  freebytes(x->fade_to_low.data, kScratchBytes);
  freebytes(x->snapshot.data, kSnapshotBytes);
  freebytes(x->transition.data, kScratchBytes);
  freebytes(x->curve, sizeof(CrossfadeCurve));
  clock_free(x->clock);
  inlet_free(x->inlet_retrigger);
  inlet_free(x->inlet_xfade);
  outlet_free(x->out_position);
  outlet_free(x->out_division);
  outlet_free(x->out_playing);
}

}  // namespace

VELKOR_EXPORT void velkor_play_tilde_setup(void) {
  velkor_play_tilde_class =
      class_new(gensym("velkor_play~"), creator(velkor_play_tilde_new),
                method(velkor_play_tilde_free), sizeof(t_velkor_play_tilde), CLASS_DEFAULT,
                A_DEFSYM, A_NULL);
  t_class* c = velkor_play_tilde_class;
  class_addmethod(c, method(velkor_play_tilde_dsp), gensym("dsp"), A_CANT, A_NULL);
  class_addmethod(c, method(velkor_play_tilde_set), gensym("set"), A_SYMBOL, A_NULL);
  class_addmethod(c, method(velkor_play_tilde_duration), gensym("duration"), A_FLOAT, A_NULL);
  class_addmethod(c, method(velkor_play_tilde_start), gensym("start"), A_FLOAT, A_NULL);
  class_addmethod(c, method(velkor_play_tilde_length), gensym("length"), A_FLOAT, A_NULL);
  class_addmethod(c, method(velkor_play_tilde_speed), gensym("speed"), A_FLOAT, A_NULL);
  class_addmethod(c, method(velkor_play_tilde_oneshot), gensym("oneshot"), A_NULL);
  class_addmethod(c, method(velkor_play_tilde_clkdiv), gensym("clkdiv"), A_FLOAT, A_NULL);
  class_addmethod(c, method(velkor_play_tilde_rematch), gensym("rematch"), A_FLOAT, A_NULL);
  class_addbang(c, method(velkor_play_tilde_retrigger));
}

// velkor_play~: the Pd object. Handlers only store (and clamp) requests; the control
// tick applies them; the perform routine walks the segment layout.
#include "velkor_play_tilde.h"

#include "loop_buffer.h"
#include "loop_play.h"
#include "pd_glue.h"

#include <type_traits>

using namespace velkor;

namespace {

static_assert(is_pd_object<t_velkor_play_tilde>());
static_assert(std::is_same_v<t_float, float>, "the crossfade inlet writes a float field");
static_assert(std::is_same_v<t_sample, float>, "the sample loop writes float vectors");

t_class* velkor_play_tilde_class;

constexpr size_t kScratchBytes = kMaxCrossfadeLength * sizeof(t_word);
constexpr size_t kSnapshotBytes = kSnapshotLength * sizeof(t_word);

// ---- binding --------------------------------------------------------------------------

// Looks the array up by name and lays the window out anew if its storage moved.
void bind_array(t_velkor_play_tilde* x) {
  int size = 0;
  t_word* data = nullptr;
  find_loop_buffer_for_dsp(x->array_name, &size, &data);
  follow_storage(&x->layout, data, size);
}

// ---- message handlers -----------------------------------------------------------------

void velkor_play_tilde_set(t_velkor_play_tilde* x, t_symbol* s) {
  if (x->layout.array_data) {
    return;
  }
  x->array_name = s;
  bind_array(x);
}

void velkor_play_tilde_duration(t_velkor_play_tilde* x, t_floatarg f) {
  if (!x->layout.array_data) {
    bind_array(x);
  }
  request_duration(&x->layout, f);
}

void velkor_play_tilde_start(t_velkor_play_tilde* x, t_floatarg f) {
  request_start(&x->layout, f);
}

void velkor_play_tilde_length(t_velkor_play_tilde* x, t_floatarg f) {
  request_length(&x->layout, f);
}

void velkor_play_tilde_speed(t_velkor_play_tilde* x, t_floatarg f) {
  request_speed(&x->layout, f);
}

void velkor_play_tilde_oneshot(t_velkor_play_tilde* x) { toggle_oneshot(&x->layout); }

void velkor_play_tilde_clkdiv(t_velkor_play_tilde* x, t_floatarg f) {
  request_clkdiv(&x->layout, f);
}

void velkor_play_tilde_retrigger(t_velkor_play_tilde* x) { request_retrigger(&x->layout); }

void velkor_play_tilde_rematch(t_velkor_play_tilde* x, t_floatarg f) {
  request_rematch(&x->layout, f);
}

void velkor_play_tilde_fade(t_velkor_play_tilde* x, t_floatarg ms) {
  set_fade_time(&x->layout.fade, ms);
}

// ---- control tick ---------------------------------------------------------------------

// The clock runs on while DSP is off, and then Pd calls no "dsp" when the array is
// resized or deleted: the stored storage may have been freed. While DSP is off the tick
// looks the array up again before it reads it; while DSP is on, Pd has called "dsp" on
// any resize or delete, which did so. An unbound player waits for "set", "dsp" or
// "duration" to bind.
void do_calc(t_velkor_play_tilde* x) {
  clock_delay(x->clock, 1.0);
  if (x->layout.array_data && !pd_getdspstate()) {
    bind_array(x);
  }
  control_tick(&x->layout);
}

// ---- perform routine ------------------------------------------------------------------

// What the sample loop reports, as outlet messages.
struct OutletEvents {
  t_velkor_play_tilde* x;
  void position(float p) { outlet_float(x->out_position, p); }
  void division() { outlet_bang(x->out_division); }
};

t_int* velkor_play_tilde_perform(t_int* w) {
  auto* x = reinterpret_cast<t_velkor_play_tilde*>(w[1]);
  auto* out = reinterpret_cast<t_sample*>(w[2]);
  const int n = static_cast<int>(w[3]);
  OutletEvents events{x};
  const bool playing = play_block(&x->layout, out, n, events);
  outlet_float(x->out_playing, playing ? 1 : 0);
  return w + 4;
}

// ---- dsp, creation, destruction -------------------------------------------------------

// Pd calls "dsp" again whenever an array used in DSP is resized or deleted: look the
// array up again, so that a layout on old storage is never played.
void velkor_play_tilde_dsp(t_velkor_play_tilde* x, t_signal** sp) {
  bind_array(x);
  set_block_timing(&x->layout, sp[0]->s_sr, sp[0]->s_n);
  dsp_add(velkor_play_tilde_perform, 3, x, sp[0]->s_vec, static_cast<t_int>(sp[0]->s_n));
  clock_delay(x->clock, 1.0);
}

t_word* new_scratch(size_t bytes) { return static_cast<t_word*>(getbytes(bytes)); }

void* velkor_play_tilde_new(t_symbol* array_name) {
  auto* x = reinterpret_cast<t_velkor_play_tilde*>(pd_new(velkor_play_tilde_class));
  x->array_name = array_name;
  x->inlet_retrigger = inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_bang, &s_bang);
  x->inlet_xfade = floatinlet_new(&x->x_obj, &x->layout.xfade_size);
  outlet_new(&x->x_obj, &s_signal);
  x->out_position = outlet_new(&x->x_obj, &s_float);
  x->out_division = outlet_new(&x->x_obj, &s_bang);
  x->out_playing = outlet_new(&x->x_obj, &s_float);

  init_layout(&x->layout,
              {new_scratch(kScratchBytes), new_scratch(kScratchBytes),
               new_scratch(kSnapshotBytes), new_scratch(kScratchBytes),
               static_cast<CrossfadeCurve*>(getbytes(sizeof(CrossfadeCurve)))});
  x->clock = clock_new(x, method(do_calc));
  bind_array(x);
  return x;
}

void velkor_play_tilde_free(t_velkor_play_tilde* x) {
  LoopLayout& l = x->layout;
  freebytes(l.fade_to_high.data, kScratchBytes);
  freebytes(l.fade_to_low.data, kScratchBytes);
  freebytes(l.snapshot.data, kSnapshotBytes);
  freebytes(l.transition.data, kScratchBytes);
  freebytes(l.curve, sizeof(CrossfadeCurve));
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
  class_addmethod(c, method(velkor_play_tilde_fade), gensym("fade"), A_FLOAT, A_NULL);
  class_addbang(c, method(velkor_play_tilde_retrigger));
}

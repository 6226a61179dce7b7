// velkor_rec~ [array] [autosave-dir]
//
// The first recording into an empty buffer (the first take) sets the loop length; every
// later recording overdubs the loop's window, mixing the input with the old content at
// the dub level, optionally through the degrade filter. Every sample written into the
// array is also written, at the same index, into the autosave file.
//
// Inlets: messages; signal to record; overdub entry (fraction of the window); loaded
// sample count; bang to reset; degrade drive; degrade dry share.
// Outlets: loop length in samples; sync (phase in the window, per recorded sample);
// state number.
//
// All entry points run on Pd's scheduler thread; nothing is locked.
#include "velkor_rec_tilde.h"

#include "autosave_file.h"
#include "loop_buffer.h"
#include "loop_window.h"

#include <algorithm>
#include <cmath>

static t_class* velkor_rec_tilde_class;

// ---- helpers --------------------------------------------------------------------------

// Recomputes the window indices from the loop length and the window fractions.
static void calc_new_position(t_velkor_rec_tilde* x) {
  velkor::LoopWindow w = velkor::calc_new_position(x->duration, x->start, x->length, x->entry,
                                                   x->oneshot != 0, x->stop_index);
  x->win_start = w.win_start;
  x->win_length = w.win_length;
  x->win_end = w.win_end;
  x->entry_index = w.entry_index;
  x->stop_index = w.stop_index;
}

static bool open_file(t_velkor_rec_tilde* x) {
  if (!x->auto_file) {
    x->auto_file =
        velkor::open_autosave_file(&x->auto_path, x->auto_dir->s_name, x->array_name->s_name);
  }
  return x->auto_file != nullptr;
}

// Writes the samples recorded so far in this block into the file.
static void write_pending(t_velkor_rec_tilde* x) {
  velkor::write_block(x->auto_file, &x->pending, x->write_pos);
}

// Looks the loop buffer up by name, as Pd's own table objects do on every "dsp": a
// resized array has moved and a deleted one is gone. An array that is missing (or empty)
// leaves the object unbound. A loop or position that no longer fits (or a loop length
// taken on trust before the array existed) is pulled inside the array, and the window
// computed anew for it.
static bool bind_array(t_velkor_rec_tilde* x) {
  t_garray* array =
      velkor::find_loop_buffer_for_dsp(x->array_name, &x->array_size, &x->array_data);
  if (!array || x->array_size < 1) {
    x->array_size = 0;
    x->array_data = nullptr;
    return false;
  }
  const int last = x->array_size - 1;
  if (x->duration > x->array_size) {
    // The loop lost its tail with the array's; so does the file.
    x->duration = x->array_size;
    write_pending(x);
    if (x->auto_file) velkor::cut_to_loop(x->auto_file, x->duration);
  }
  x->duration = std::max(x->duration, 0);
  x->write_pos = std::clamp(x->write_pos, 0, last);
  x->stop_index = std::clamp(x->stop_index, 0, last);
  calc_new_position(x);
  return true;
}

static void flush_file(t_velkor_rec_tilde* x) {
  write_pending(x);
  if (x->auto_file) fflush(x->auto_file);
}

static void close_file(t_velkor_rec_tilde* x) {
  write_pending(x);
  velkor::close_autosave_file(x->auto_file, &x->auto_path);
  x->auto_file = nullptr;
}

// A first take has ended: the file is cut to the loop, dropping the tail of any older,
// longer loop, so that a restart brings back exactly this one.
static void end_first_take(t_velkor_rec_tilde* x) {
  x->first_take = 0;
  write_pending(x);
  if (x->auto_file) velkor::cut_to_loop(x->auto_file, x->duration);
  outlet_float(x->out_duration, static_cast<t_float>(x->duration));
}

static void emit_state(t_velkor_rec_tilde* x) {
  outlet_float(x->out_state, static_cast<t_float>(x->state));
}

// Forgets the loop (reset and "loaded"); the array's samples stay.
static void clear_loop(t_velkor_rec_tilde* x, int duration) {
  x->first_take = 1;
  x->duration = duration;
  x->state = velkor::kNoLoop;
  x->recording = 0;
  x->write_pos = 0;
  x->entry_index = 0;
  x->stop_index = 0;
  x->win_end = 0;
  x->win_length = 0;
  x->win_start = 0;
}

static void stop_recording(t_velkor_rec_tilde* x) {
  x->recording = 0;
  x->state = velkor::kLoopHeld;
  flush_file(x);
  calc_new_position(x);
  emit_state(x);
}

// ---- messages -------------------------------------------------------------------------

static void velkor_rec_tilde_record(t_velkor_rec_tilde* x, t_floatarg f) {
  if (f == 0) {
    if (!x->recording) return;
    x->recording = 0;
    if (x->first_take) {
      end_first_take(x);
      // A message answering the length (a new recording, a reset) has the last word.
      if (x->recording || x->first_take) return;
    }
    stop_recording(x);
    return;
  }
  // "rec 1" while recording changes nothing; any other value restarts at the entry point.
  if (f == 1 && x->recording) return;
  x->recording = 1;
  x->state = x->first_take ? velkor::kFirstTake : velkor::kOverdub;
  calc_new_position(x);
  if (x->first_take) {
    x->write_pos = 0;
  } else {
    // A one-shot overdub ends after exactly one pass around the window.
    x->write_pos = x->entry_index;
    x->stop_index = x->entry_index;
  }
  emit_state(x);
}

static void velkor_rec_tilde_set(t_velkor_rec_tilde* x, t_symbol* s) {
  // A bound object keeps its array for as long as the array exists. Whether it still
  // does is looked up now: with DSP off Pd tells nobody that an array was deleted.
  if (!bind_array(x)) {
    // The old array's file must not receive another array's loop.
    if (s != x->array_name) close_file(x);
    x->array_name = s;
    bind_array(x);
  }
}

static void velkor_rec_tilde_start(t_velkor_rec_tilde* x, t_floatarg f) {
  if (f == x->start) return;
  x->start = velkor::clamp_unit(f);
  calc_new_position(x);
}

static void velkor_rec_tilde_length(t_velkor_rec_tilde* x, t_floatarg f) {
  x->length = velkor::window_length_fraction(f, x->duration);
  calc_new_position(x);
}

static void velkor_rec_tilde_oneshot(t_velkor_rec_tilde* x, t_floatarg f) {
  if ((f == 0 && !x->oneshot) || (f == 1 && x->oneshot)) return;
  x->oneshot = f != 0;
  if (x->recording) x->stop_index = x->first_take ? x->win_end : x->entry_index;
}

static void velkor_rec_tilde_dub(t_velkor_rec_tilde* x, t_floatarg f) {
  if (f == x->dub) return;
  x->dub = velkor::clamp_unit(f);
}

// The loader has filled the array with `loaded_length` samples: they become the loop and
// the autosave file is rewritten from them (and cut to them).
static void velkor_rec_tilde_loadComplete(t_velkor_rec_tilde* x) {
  int n = std::max(velkor::truncate_to_int(x->loaded_length), 0);
  // The array is looked up again before it is read: it may have been resized or deleted
  // while DSP was off, when nothing else would have noticed.
  bool bound = n > 0 && bind_array(x);
  if (bound) n = std::min(n, x->array_size);
  write_pending(x);
  clear_loop(x, n);
  if (n == 0) {
    calc_new_position(x);
    emit_state(x);
    return;
  }
  if (open_file(x) && bound) velkor::write_loop(x->auto_file, x->array_data, n);
  x->first_take = 0;
  x->state = velkor::kLoopHeld;
  calc_new_position(x);
  outlet_float(x->out_duration, static_cast<t_float>(n));
  emit_state(x);
}

static void velkor_rec_tilde_degradeFilter(t_velkor_rec_tilde* x, t_floatarg f) {
  x->degrade = f != 0;
}

static void velkor_rec_tilde_reset(t_velkor_rec_tilde* x) {
  if (x->array_size != 0) {
    clear_loop(x, 0);
    // Samples recorded earlier in this block belong to the loop being erased.
    velkor::drop_block(&x->pending);
    if (x->auto_file) x->auto_file = velkor::truncate_autosave_file(x->auto_file, x->auto_path);
    calc_new_position(x);
    // Last: a message answering the state (a load, a new take) finds the reset complete.
    emit_state(x);
    return;
  }
  calc_new_position(x);
}

// ---- signal processing ----------------------------------------------------------------
//
// The perform routine works on the object's own fields, sample by sample: a message that
// reaches the object through one of its outlets during the block (for example "rec 0"
// from a patch counting the sync outlet) sees the take as it stands and takes effect at
// once, so the file, the array and the reported length always agree.

// An infinite or NaN sample (from the input, or an overdub that overflowed) would
// poison the loop and its file for good; it is recorded as silence.
static t_sample finite_sample(t_sample v) { return std::isfinite(v) ? v : 0; }

static void store_sample(t_velkor_rec_tilde* x, int index, t_sample v) {
  x->array_data[index].w_float = v;
  velkor::push_sample(x->auto_file, &x->pending, index, v);
}

// The first take has filled the array: it ends, and the loop goes on as an overdub from
// index 0 (or stops, in one-shot mode).
static void end_full_first_take(t_velkor_rec_tilde* x) {
  x->write_pos = 0;
  x->state = velkor::kOverdub;
  end_first_take(x);
  if (!x->recording || x->first_take) return;  // stopped or reset from the duration outlet
  if (x->oneshot) {
    stop_recording(x);
  } else {
    calc_new_position(x);
    emit_state(x);
  }
}

// One sample of a first take. Returns false when the rest of the block records nothing.
static bool record_first_take_sample(t_velkor_rec_tilde* x, t_sample input) {
  const int pos = x->write_pos;
  // The filter also runs during a first take, where its output is unused, so that its
  // state follows the buffer.
  if (x->degrade) {
    velkor::degrade_filter_process(&x->filter, x->array_data[pos].w_float, x->dry, x->drive);
  }
  store_sample(x, pos, finite_sample(input));
  x->duration = pos + 1;
  const bool full = x->duration >= x->array_size;
  if (!full) x->write_pos = x->duration;
  outlet_float(x->out_sync, 1.0f);
  // Unless the take was stopped or restarted from the outlet, a full array ends it; the
  // rest of the block is skipped.
  if (full && x->recording && x->first_take && x->write_pos == pos) {
    end_full_first_take(x);
    return false;
  }
  return true;
}

// One sample of an overdub. Returns false when the rest of the block records nothing.
static bool record_overdub_sample(t_velkor_rec_tilde* x, t_sample input) {
  const int pos = x->write_pos;
  t_sample old = x->array_data[pos].w_float;
  if (x->degrade) old = velkor::degrade_filter_process(&x->filter, old, x->dry, x->drive);
  store_sample(x, pos, finite_sample(input + old * x->dub));
  int next = pos + 1;
  int jump = velkor::overdub_jump(next, x->win_start, x->win_end, x->duration);
  if (jump >= 0) next = jump;
  x->write_pos = next;
  // A one-shot pass that is complete is not recording any more while its last sync goes
  // out; it stops after it, unless the sync started another recording.
  const bool pass_done = x->oneshot && next == x->stop_index;
  if (pass_done) x->recording = 0;
  outlet_float(x->out_sync, velkor::sync_phase(next, x->win_start, x->win_end, x->duration,
                                               velkor::sync_scale(x->win_length)));
  if (pass_done && !x->recording && x->state == velkor::kOverdub) {
    stop_recording(x);
    return false;
  }
  return true;
}

static bool record_sample(t_velkor_rec_tilde* x, t_sample input) {
  if (!x->recording || !x->array_data) return false;
  if (x->write_pos < 0 || x->write_pos >= x->array_size) return false;
  if (x->first_take) return record_first_take_sample(x, input);
  if (x->win_length <= 0) return false;
  return record_overdub_sample(x, input);
}

static t_int* velkor_rec_tilde_perform(t_int* w) {
  auto* x = reinterpret_cast<t_velkor_rec_tilde*>(w[1]);
  const auto* in = reinterpret_cast<const t_sample*>(w[2]);
  const int n = static_cast<int>(w[3]);
  for (int i = 0; i < n && record_sample(x, in[i]); i++) {
  }
  write_pending(x);
  return w + 4;
}

static void velkor_rec_tilde_dsp(t_velkor_rec_tilde* x, t_signal** sp) {
  if (bind_array(x) && open_file(x)) {
    dsp_add(velkor_rec_tilde_perform, 3, x, sp[0]->s_vec, static_cast<t_int>(sp[0]->s_n));
  }
  velkor::degrade_filter_set_rate(&x->filter, sp[0]->s_sr);
}

// ---- life cycle -----------------------------------------------------------------------

static void* velkor_rec_tilde_new(t_symbol* array_name, t_symbol* auto_dir) {
  auto* x = reinterpret_cast<t_velkor_rec_tilde*>(pd_new(velkor_rec_tilde_class));
  x->array_name = array_name;
  x->inlet_signal = inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
  x->inlet_entry = floatinlet_new(&x->x_obj, &x->entry);
  x->inlet_loaded_length = floatinlet_new(&x->x_obj, &x->loaded_length);
  x->inlet_reset = inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_bang, &s_bang);
  x->inlet_drive = floatinlet_new(&x->x_obj, &x->drive);
  x->inlet_dry = floatinlet_new(&x->x_obj, &x->dry);
  x->out_duration = outlet_new(&x->x_obj, gensym("duration"));
  x->out_sync = outlet_new(&x->x_obj, gensym("sync"));
  x->out_state = outlet_new(&x->x_obj, gensym("state"));
  x->auto_dir = auto_dir;
  x->first_take = 1;
  x->dub = 1;
  bind_array(x);
  emit_state(x);
  return x;
}

static void velkor_rec_tilde_free(t_velkor_rec_tilde* x) {
  inlet_free(x->inlet_signal);
  inlet_free(x->inlet_entry);
  inlet_free(x->inlet_reset);
  inlet_free(x->inlet_loaded_length);
  inlet_free(x->inlet_drive);
  inlet_free(x->inlet_dry);
  outlet_free(x->out_duration);
  outlet_free(x->out_sync);
  outlet_free(x->out_state);
  close_file(x);
}

VELKOR_EXPORT void velkor_rec_tilde_setup(void) {
  using velkor::method;
  velkor_rec_tilde_class =
      class_new(gensym("velkor_rec~"), velkor::creator(velkor_rec_tilde_new),
                method(velkor_rec_tilde_free), sizeof(t_velkor_rec_tilde), CLASS_DEFAULT,
                A_DEFSYM, A_DEFSYM, A_NULL);
  t_class* c = velkor_rec_tilde_class;
  class_addmethod(c, method(velkor_rec_tilde_dsp), gensym("dsp"), A_CANT, A_NULL);
  class_addmethod(c, method(velkor_rec_tilde_record), gensym("rec"), A_FLOAT, A_NULL);
  class_addmethod(c, method(velkor_rec_tilde_set), gensym("set"), A_SYMBOL, A_NULL);
  class_addmethod(c, method(velkor_rec_tilde_start), gensym("start"), A_FLOAT, A_NULL);
  class_addmethod(c, method(velkor_rec_tilde_length), gensym("length"), A_FLOAT, A_NULL);
  class_addmethod(c, method(velkor_rec_tilde_oneshot), gensym("oneshot"), A_FLOAT, A_NULL);
  class_addmethod(c, method(velkor_rec_tilde_dub), gensym("dub"), A_FLOAT, A_NULL);
  class_addmethod(c, method(velkor_rec_tilde_loadComplete), gensym("loaded"), A_NULL);
  class_addmethod(c, method(velkor_rec_tilde_degradeFilter), gensym("degfilt"), A_FLOAT,
                  A_NULL);
  class_addbang(c, method(velkor_rec_tilde_reset));
}

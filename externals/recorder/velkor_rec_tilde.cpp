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

using velkor::BlockBuffer;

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

// Looks the loop buffer up by name, as Pd's own table objects do on every "dsp": a
// resized array has moved and a deleted one is gone. An array that is missing (or empty)
// leaves the object unbound. A loop or write position that no longer fits is pulled
// inside the array.
static bool bind_array(t_velkor_rec_tilde* x) {
  t_garray* array =
      velkor::find_loop_buffer_for_dsp(x->array_name, &x->array_size, &x->array_data);
  if (!array || x->array_size < 1) {
    x->array_size = 0;
    x->array_data = nullptr;
    return false;
  }
  x->duration = std::min(x->duration, x->array_size);
  x->write_pos = std::min(x->write_pos, x->array_size - 1);
  return true;
}

static bool open_file(t_velkor_rec_tilde* x) {
  if (!x->auto_file) {
    x->auto_file =
        velkor::open_autosave_file(&x->auto_path, x->auto_dir->s_name, x->array_name->s_name);
  }
  return x->auto_file != nullptr;
}

static void flush_file(t_velkor_rec_tilde* x) {
  if (x->auto_file) fflush(x->auto_file);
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
      x->first_take = 0;
      outlet_float(x->out_duration, static_cast<t_float>(x->duration));
    }
    stop_recording(x);
    return;
  }
  // "rec 1" while recording changes nothing; any other value restarts at the entry point.
  if (f == 1 && x->recording) return;
  x->recording = 1;
  x->state = x->first_take ? velkor::kFirstTake : velkor::kOverdub;
  calc_new_position(x);
  emit_state(x);
  if (x->first_take) {
    x->write_pos = 0;
  } else {
    // A one-shot overdub ends after exactly one pass around the window.
    x->write_pos = x->entry_index;
    x->stop_index = x->entry_index;
  }
}

static void velkor_rec_tilde_set(t_velkor_rec_tilde* x, t_symbol* s) {
  // A bound object keeps its array for its whole life.
  if (!x->array_data) {
    x->array_name = s;
    if (!bind_array(x)) return;
  }
  calc_new_position(x);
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
// the autosave file is rewritten from them.
static void velkor_rec_tilde_loadComplete(t_velkor_rec_tilde* x) {
  int n = std::max(velkor::truncate_to_int(x->loaded_length), 0);
  // The array is looked up again before it is read: it may have been resized or deleted
  // while DSP was off, when nothing else would have noticed.
  bool bound = n > 0 && bind_array(x);
  if (bound) n = std::min(n, x->array_size);
  clear_loop(x, n);
  if (n == 0) {
    calc_new_position(x);
    emit_state(x);
    return;
  }
  if (open_file(x) && bound) velkor::write_loop(x->auto_file, x->array_data, n);
  x->first_take = 0;
  outlet_float(x->out_duration, static_cast<t_float>(n));
  x->state = velkor::kLoopHeld;
  calc_new_position(x);
  emit_state(x);
}

static void velkor_rec_tilde_degradeFilter(t_velkor_rec_tilde* x, t_floatarg f) {
  x->degrade = f != 0;
}

static void velkor_rec_tilde_reset(t_velkor_rec_tilde* x) {
  if (x->array_size != 0) {
    clear_loop(x, 0);
    emit_state(x);
    if (x->auto_file) x->auto_file = velkor::truncate_autosave_file(x->auto_file, x->auto_path);
  }
  calc_new_position(x);
}

// ---- signal processing ----------------------------------------------------------------

static t_int* velkor_rec_tilde_perform(t_int* w) {
  auto* x = reinterpret_cast<t_velkor_rec_tilde*>(w[1]);
  const auto* in = reinterpret_cast<const t_sample*>(w[2]);
  const int n = static_cast<int>(w[3]);
  t_word* array = x->array_data;
  if (!array) return w + 4;

  // The block works on copies: a message arriving during it (through the patch, from
  // one of our own outlets) takes effect from the next block on.
  const int win_start = x->win_start;
  const int win_end = x->win_end;
  const int win_length = x->win_length;
  const int array_size = x->array_size;
  const t_float dub = x->dub;
  const bool degrade = x->degrade;
  const bool oneshot = x->oneshot;
  const int stop_index = x->stop_index;
  const float scale = velkor::sync_scale(win_length);
  int duration = x->duration;
  int write_pos = x->write_pos;
  bool first_take = x->first_take;
  bool recording = x->recording;

  BlockBuffer buffer;
  buffer.count = 0;
  buffer.flush_start = write_pos;

  for (int i = 0; i < n; i++) {
    if (!recording || (win_length <= 0 && !first_take)) continue;
    const t_sample input = in[i];
    t_sample old = array[write_pos].w_float;
    // The filter also runs during a first take, where its output is unused, so that its
    // state follows the buffer.
    if (degrade) old = velkor::degrade_filter_process(&x->filter, old, x->dry, x->drive);

    if (first_take) {
      array[write_pos].w_float = input;
      velkor::push_sample(x->auto_file, &buffer, write_pos, input);
      duration = write_pos + 1;
      if (duration < array_size) {
        write_pos = duration;
      } else {
        // The array is full: the take ends and the loop goes on as an overdub from 0.
        velkor::write_block(x->auto_file, &buffer, 0);
        write_pos = 0;
        first_take = false;
        if (oneshot) recording = false;
      }
    } else {
      t_sample mixed = input + old * dub;
      array[write_pos].w_float = mixed;
      velkor::push_sample(x->auto_file, &buffer, write_pos, mixed);
      write_pos++;
      int jump = velkor::overdub_jump(write_pos, win_start, win_end, duration);
      if (jump >= 0) {
        velkor::write_block(x->auto_file, &buffer, jump);
        write_pos = jump;
      }
    }

    if (oneshot && write_pos == stop_index) recording = false;
    float sync = first_take
                     ? 1.0f
                     : velkor::sync_phase(write_pos, win_start, win_end, duration, scale);
    outlet_float(x->out_sync, sync);
  }

  x->write_pos = write_pos;
  x->duration = duration;
  if (x->recording && buffer.count > 0) velkor::write_block(x->auto_file, &buffer, write_pos);
  if (x->first_take && !first_take) {
    // The first take filled the array.
    x->first_take = 0;
    x->state = velkor::kOverdub;
    outlet_float(x->out_duration, static_cast<t_float>(duration));
    if (oneshot && !recording) {
      stop_recording(x);
    } else {
      calc_new_position(x);
      emit_state(x);
    }
  } else if (oneshot && x->recording && !recording) {
    stop_recording(x);
  }
  return w + 4;
}

static void velkor_rec_tilde_dsp(t_velkor_rec_tilde* x, t_signal** sp) {
  if (bind_array(x) && open_file(x)) {
    calc_new_position(x);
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
  if (bind_array(x)) calc_new_position(x);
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
  velkor::close_autosave_file(x->auto_file, &x->auto_path);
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

// The recorder before its core was taken out of the glue, frozen as it was (only its
// names changed): see reference_rec_tilde.h. Do not improve this file; it is the
// behaviour the recorder is held to. One mend is carried into it, as it changes what the
// scenarios record: an overdub whose window moved away from the write position no longer
// writes that one sample outside the window.
#include "reference_rec_tilde.h"

#include "degrade_filter.h"
#include "file_path.h"
#include "loop_buffer.h"
#include "loop_window.h"
#include "pd_glue.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The autosave file as a stdio stream, as it was kept then.
namespace frozen {

using velkor::FilePath;

struct BlockBuffer {
  static constexpr int kCapacity = 64;
  float samples[kCapacity];
  int count;
  int flush_start;
};

void write_samples_at(FILE* file, int index, const float* samples, int count);
bool cut_to_loop(FILE* file, int n);

inline void write_block(FILE* file, BlockBuffer* b, int next_index) {
  if (file && b->count > 0) write_samples_at(file, b->flush_start, b->samples, b->count);
  b->count = 0;
  b->flush_start = next_index;
}

inline void push_sample(FILE* file, BlockBuffer* b, int index, float v) {
  if (b->count == BlockBuffer::kCapacity || index != b->flush_start + b->count) {
    write_block(file, b, index);
  }
  b->samples[b->count++] = v;
}

inline void drop_block(BlockBuffer* b) { b->count = 0; }

using velkor::build_file_path;
using velkor::directory_exists;
using velkor::free_file_path;

static_assert(sizeof(float) == 4, "the autosave file holds 32-bit floats");

constexpr long kBytesPerSample = 4;

// stdio would allocate the stream's buffer on its first write, which happens in the
// perform routine; asking for full buffering now makes it allocate here instead. The
// seek makes the stream learn its position, so that telling it later costs no system
// call.
FILE* prepare_stream(FILE* file) {
  if (file) {
    setvbuf(file, nullptr, _IOFBF, BUFSIZ);
    fseek(file, 0, SEEK_SET);
  }
  return file;
}

FILE* open_autosave_file(FilePath* path, const char* dir, const char* array_name) {
  if (!directory_exists(dir)) return nullptr;
  build_file_path(path, dir, array_name, "_auto");
  FILE* file = fopen(path->text, "r+");
  if (!file) file = fopen(path->text, "w");
  return prepare_stream(file);
}

void write_samples_at(FILE* file, int index, const float* samples, int count) {
  long offset = kBytesPerSample * index;
  // Consecutive blocks continue where the last write ended; seeking there anyway would
  // make stdio hand its buffer to the system at every block.
  if (ftell(file) != offset && fseek(file, offset, SEEK_SET) != 0) return;
  fwrite(samples, sizeof(float), static_cast<size_t>(count), file);
}

void write_loop(FILE* file, const t_word* words, int n) {
  // Array elements are t_word (8 bytes on 64-bit hosts): each sample goes through its
  // w_float into a packed chunk.
  if (fseek(file, 0, SEEK_SET) == 0) {
    float chunk[256];
    for (int done = 0; done < n;) {
      int count = std::min(n - done, 256);
      for (int i = 0; i < count; i++) chunk[i] = words[done + i].w_float;
      fwrite(chunk, sizeof(float), static_cast<size_t>(count), file);
      done += count;
    }
  }
  cut_to_loop(file, n);
}

bool cut_to_loop(FILE* file, int n) {
  fflush(file);
  return ftruncate(fileno(file), kBytesPerSample * n) == 0;
}

FILE* truncate_autosave_file(FILE* file, const FilePath& path) {
  return prepare_stream(freopen(path.text, "w", file));
}

void close_autosave_file(FILE* file, FilePath* path) {
  if (file) fclose(file);
  free_file_path(path);
}

}  // namespace frozen

enum RecorderState : unsigned { kNoLoop = 0, kFirstTake = 1, kLoopHeld = 2, kOverdub = 3 };

struct t_reference_rec {
  t_object x_obj;
  t_outlet* out_duration;
  t_outlet* out_state;
  t_outlet* out_sync;
  t_inlet* inlet_loaded_length;
  t_inlet* inlet_signal;
  t_inlet* inlet_reset;
  t_inlet* inlet_entry;
  t_symbol* array_name;
  int array_size;
  t_word* array_data;
  int duration;
  t_float loaded_length;
  t_float start;
  t_float length;
  t_float entry;
  int win_start;
  int win_length;
  int win_end;
  int entry_index;
  int write_pos;
  int stop_index;
  int oneshot;
  int first_take;
  int recording;
  t_float dub;
  unsigned state;
  t_symbol* auto_dir;
  velkor::FilePath auto_path;
  FILE* auto_file;
  frozen::BlockBuffer pending;
  int degrade;
  velkor::DegradeFilter filter;
  t_inlet* inlet_drive;
  t_float drive;
  t_inlet* inlet_dry;
  t_float dry;
};

static t_class* reference_class;

// ---- helpers --------------------------------------------------------------------------

// Recomputes the window indices from the loop length and the window fractions.
static void calc_new_position(t_reference_rec* x) {
  velkor::LoopWindow w = velkor::calc_new_position(x->duration, x->start, x->length, x->entry,
                                                   x->oneshot != 0, x->stop_index);
  x->win_start = w.win_start;
  x->win_length = w.win_length;
  x->win_end = w.win_end;
  x->entry_index = w.entry_index;
  x->stop_index = w.stop_index;
}

static bool open_file(t_reference_rec* x) {
  if (!x->auto_file) {
    x->auto_file =
        frozen::open_autosave_file(&x->auto_path, x->auto_dir->s_name, x->array_name->s_name);
  }
  return x->auto_file != nullptr;
}

// Writes the samples recorded so far in this block into the file.
static void write_pending(t_reference_rec* x) {
  frozen::write_block(x->auto_file, &x->pending, x->write_pos);
}

// Looks the loop buffer up by name, as Pd's own table objects do on every "dsp": a
// resized array has moved and a deleted one is gone. An array that is missing (or empty)
// leaves the object unbound. A loop or position that no longer fits (or a loop length
// taken on trust before the array existed) is pulled inside the array, and the window
// computed anew for it.
static bool bind_array(t_reference_rec* x) {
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
    if (x->auto_file) frozen::cut_to_loop(x->auto_file, x->duration);
  }
  x->duration = std::max(x->duration, 0);
  x->write_pos = std::clamp(x->write_pos, 0, last);
  x->stop_index = std::clamp(x->stop_index, 0, last);
  calc_new_position(x);
  return true;
}

static void flush_file(t_reference_rec* x) {
  write_pending(x);
  if (x->auto_file) fflush(x->auto_file);
}

static void close_file(t_reference_rec* x) {
  write_pending(x);
  frozen::close_autosave_file(x->auto_file, &x->auto_path);
  x->auto_file = nullptr;
}

// A first take has ended: the file is cut to the loop, dropping the tail of any older,
// longer loop, so that a restart brings back exactly this one.
static void end_first_take(t_reference_rec* x) {
  x->first_take = 0;
  write_pending(x);
  if (x->auto_file) frozen::cut_to_loop(x->auto_file, x->duration);
  outlet_float(x->out_duration, static_cast<t_float>(x->duration));
}

static void emit_state(t_reference_rec* x) {
  outlet_float(x->out_state, static_cast<t_float>(x->state));
}

// Forgets the loop (reset and "loaded"); the array's samples stay.
static void clear_loop(t_reference_rec* x, int duration) {
  x->first_take = 1;
  x->duration = duration;
  x->state = kNoLoop;
  x->recording = 0;
  x->write_pos = 0;
  x->entry_index = 0;
  x->stop_index = 0;
  x->win_end = 0;
  x->win_length = 0;
  x->win_start = 0;
}

static void stop_recording(t_reference_rec* x) {
  x->recording = 0;
  x->state = kLoopHeld;
  flush_file(x);
  calc_new_position(x);
  emit_state(x);
}

// ---- messages -------------------------------------------------------------------------

static void reference_rec_record(t_reference_rec* x, t_floatarg f) {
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
  x->state = x->first_take ? kFirstTake : kOverdub;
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

static void reference_rec_set(t_reference_rec* x, t_symbol* s) {
  // A bound object keeps its array for as long as the array exists. Whether it still
  // does is looked up now: with DSP off Pd tells nobody that an array was deleted.
  if (!bind_array(x)) {
    // The old array's file must not receive another array's loop.
    if (s != x->array_name) close_file(x);
    x->array_name = s;
    bind_array(x);
  }
}

static void reference_rec_start(t_reference_rec* x, t_floatarg f) {
  if (f == x->start) return;
  x->start = velkor::clamp_unit(f);
  calc_new_position(x);
}

static void reference_rec_length(t_reference_rec* x, t_floatarg f) {
  x->length = velkor::window_length_fraction(f, x->duration);
  calc_new_position(x);
}

static void reference_rec_oneshot(t_reference_rec* x, t_floatarg f) {
  if ((f == 0 && !x->oneshot) || (f == 1 && x->oneshot)) return;
  x->oneshot = f != 0;
  if (x->recording) x->stop_index = x->first_take ? x->win_end : x->entry_index;
}

static void reference_rec_dub(t_reference_rec* x, t_floatarg f) {
  if (f == x->dub) return;
  x->dub = velkor::clamp_unit(f);
}

// The loader has filled the array with `loaded_length` samples: they become the loop and
// the autosave file is rewritten from them (and cut to them).
static void reference_rec_loadComplete(t_reference_rec* x) {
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
  if (open_file(x) && bound) frozen::write_loop(x->auto_file, x->array_data, n);
  x->first_take = 0;
  x->state = kLoopHeld;
  calc_new_position(x);
  outlet_float(x->out_duration, static_cast<t_float>(n));
  emit_state(x);
}

static void reference_rec_degradeFilter(t_reference_rec* x, t_floatarg f) {
  x->degrade = f != 0;
}

static void reference_rec_reset(t_reference_rec* x) {
  if (x->array_size != 0) {
    clear_loop(x, 0);
    // Samples recorded earlier in this block belong to the loop being erased.
    frozen::drop_block(&x->pending);
    if (x->auto_file) x->auto_file = frozen::truncate_autosave_file(x->auto_file, x->auto_path);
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

static void store_sample(t_reference_rec* x, int index, t_sample v) {
  x->array_data[index].w_float = v;
  frozen::push_sample(x->auto_file, &x->pending, index, v);
}

// The first take has filled the array: it ends, and the loop goes on as an overdub from
// index 0 (or stops, in one-shot mode).
static void end_full_first_take(t_reference_rec* x) {
  x->write_pos = 0;
  x->state = kOverdub;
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
static bool record_first_take_sample(t_reference_rec* x, t_sample input) {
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
static bool record_overdub_sample(t_reference_rec* x, t_sample input) {
  const int pos = x->write_pos;
  if (velkor::overdub_jump(pos, x->win_start, x->win_end, x->duration) < 0) {  // the mend
    t_sample old = x->array_data[pos].w_float;
    if (x->degrade) old = velkor::degrade_filter_process(&x->filter, old, x->dry, x->drive);
    store_sample(x, pos, finite_sample(input + old * x->dub));
  }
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
  if (pass_done && !x->recording && x->state == kOverdub) {
    stop_recording(x);
    return false;
  }
  return true;
}

static bool record_sample(t_reference_rec* x, t_sample input) {
  if (!x->recording || !x->array_data) return false;
  if (x->write_pos < 0 || x->write_pos >= x->array_size) return false;
  if (x->first_take) return record_first_take_sample(x, input);
  if (x->win_length <= 0) return false;
  return record_overdub_sample(x, input);
}

static t_int* reference_rec_perform(t_int* w) {
  auto* x = reinterpret_cast<t_reference_rec*>(w[1]);
  const auto* in = reinterpret_cast<const t_sample*>(w[2]);
  const int n = static_cast<int>(w[3]);
  for (int i = 0; i < n && record_sample(x, in[i]); i++) {
  }
  write_pending(x);
  return w + 4;
}

static void reference_rec_dsp(t_reference_rec* x, t_signal** sp) {
  if (bind_array(x) && open_file(x)) {
    dsp_add(reference_rec_perform, 3, x, sp[0]->s_vec, static_cast<t_int>(sp[0]->s_n));
  }
  velkor::degrade_filter_set_rate(&x->filter, sp[0]->s_sr);
}

// ---- life cycle -----------------------------------------------------------------------

static void* reference_rec_new(t_symbol* array_name, t_symbol* auto_dir) {
  auto* x = reinterpret_cast<t_reference_rec*>(pd_new(reference_class));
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

static void reference_rec_free(t_reference_rec* x) {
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

}  // namespace

void reference_rec_tilde_setup() {
  using velkor::method;
  reference_class =
      class_new(gensym("reference_rec~"), velkor::creator(reference_rec_new),
                method(reference_rec_free), sizeof(t_reference_rec), CLASS_DEFAULT,
                A_DEFSYM, A_DEFSYM, A_NULL);
  t_class* c = reference_class;
  class_addmethod(c, method(reference_rec_dsp), gensym("dsp"), A_CANT, A_NULL);
  class_addmethod(c, method(reference_rec_record), gensym("rec"), A_FLOAT, A_NULL);
  class_addmethod(c, method(reference_rec_set), gensym("set"), A_SYMBOL, A_NULL);
  class_addmethod(c, method(reference_rec_start), gensym("start"), A_FLOAT, A_NULL);
  class_addmethod(c, method(reference_rec_length), gensym("length"), A_FLOAT, A_NULL);
  class_addmethod(c, method(reference_rec_oneshot), gensym("oneshot"), A_FLOAT, A_NULL);
  class_addmethod(c, method(reference_rec_dub), gensym("dub"), A_FLOAT, A_NULL);
  class_addmethod(c, method(reference_rec_loadComplete), gensym("loaded"), A_NULL);
  class_addmethod(c, method(reference_rec_degradeFilter), gensym("degfilt"), A_FLOAT,
                  A_NULL);
  class_addbang(c, method(reference_rec_reset));
}

void reference_rec_tilde_flush(t_object* x) {
  auto* r = reinterpret_cast<t_reference_rec*>(x);
  if (r->auto_file) fflush(r->auto_file);
}

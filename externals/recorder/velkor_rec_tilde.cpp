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
// state number; file fault (1 when the autosave file cannot keep the loop, 0 when it
// keeps it again).
//
// All entry points run on Pd's scheduler thread; nothing is locked. The array keeps
// what is recorded even when the file cannot: a missing folder, a full or read-only disk,
// a file removed, replaced or kept by another recorder are told once on the console (and
// on the fault outlet) by a clock, never from the perform routine.
#include "velkor_rec_tilde.h"

#include "loop_buffer.h"
#include "whole_number.h"

#include <algorithm>
#include <type_traits>

using namespace velkor;

namespace {

static_assert(std::is_same_v<t_float, float>, "the float inlets write float fields");
static_assert(std::is_same_v<t_sample, float>, "the recorder reads float vectors");

t_class* velkor_rec_tilde_class;

// Pd quits without freeing its objects: the samples still waiting in a recorder's batch
// would never reach the file, and a take cut by a quit would come back shorter.
t_velkor_rec_tilde* live_recorders;

void write_out_live_recorders() {
  for (t_velkor_rec_tilde* x = live_recorders; x; x = x->next_live) {
    write_pending(&x->recorder.file);
  }
}

// A static object's destructor runs at exit like an atexit() hook, but is registered through
// the C library itself: atexit() is linked in from a static part of the C library that the
// 32-bit Pi build cannot use (it is ARMv7 code).
struct LiveRecordersWrittenAtExit {
  ~LiveRecordersWrittenAtExit() { write_out_live_recorders(); }
} live_recorders_written_at_exit;

void add_live_recorder(t_velkor_rec_tilde* x) {
  x->next_live = live_recorders;
  live_recorders = x;
}

void remove_live_recorder(t_velkor_rec_tilde* x) {
  t_velkor_rec_tilde** link = &live_recorders;
  while (*link != x) link = &(*link)->next_live;
  *link = x->next_live;
}

// What the core reports, as outlet messages.
struct OutletEvents {
  explicit OutletEvents(t_velkor_rec_tilde* x) : x(x), out_sync(x->out_sync) {}
  t_velkor_rec_tilde* x;
  t_outlet* out_sync;  // at hand for the sync of every sample
  void sync(float f) { outlet_float(out_sync, f); }
  void duration(float f) { outlet_float(x->out_duration, f); }
  void state(unsigned s) { outlet_float(x->out_state, static_cast<t_float>(s)); }
};

// Looks the loop buffer up by name, as Pd's own table objects do on every "dsp": a
// resized array has moved and a deleted one is gone.
bool bind_array(t_velkor_rec_tilde* x) {
  int size = 0;
  t_word* data = nullptr;
  find_loop_buffer_for_dsp(x->array_name, &size, &data);
  if (data) x->told_missing = nullptr;
  return follow_array(&x->recorder, data, size);
}

// The fault of the file named before goes with it: the fault outlet is told.
void name_file(t_velkor_rec_tilde* x) {
  name_autosave_file(&x->recorder.file, x->auto_dir->s_name, x->array_name->s_name);
  x->recorder.file.upkeep_due = true;
}

// Has the clock look at what the core left to look after.
void attend(t_velkor_rec_tilde* x) {
  if (x->recorder.file.upkeep_due) clock_delay(x->upkeep, 0);
}

// ---- the upkeep clock -----------------------------------------------------------------

// As Pd's own table objects do, only an array that was named is missed.
void tell_missing_array(t_velkor_rec_tilde* x) {
  if (x->recorder.array_data || x->told_missing == x->array_name) return;
  x->told_missing = x->array_name;
  if (*x->array_name->s_name) pd_error(x, "velkor_rec~: %s: no such array", x->array_name->s_name);
}

// Tells the latest fault of the file on the console, once.
void tell_file_news(t_velkor_rec_tilde* x) {
  AutosaveFile* f = &x->recorder.file;
  if (f->news.what == FileFault::kNone) return;
  char text[512];
  describe_file_news(f, f->news, x->recorder.sample_rate, text, sizeof text);
  f->news = {};
  pd_error(x, "velkor_rec~: %s", text);
}

// Tells a fault of the file once, and on the fault outlet whether the file keeps the loop.
void tell_file_fault(t_velkor_rec_tilde* x) {
  tell_file_news(x);
  AutosaveFile* f = &x->recorder.file;
  char text[512];
  const bool fault = f->fault != FileFault::kNone;
  if (fault == x->fault_shown) return;
  x->fault_shown = fault;
  if (!fault) {
    describe_file_news(f, FileNews{}, x->recorder.sample_rate, text, sizeof text);
    post("velkor_rec~: %s", text);
  }
  outlet_float(x->out_fault, fault ? 1 : 0);
}

void velkor_rec_tilde_upkeep(t_velkor_rec_tilde* x) {
  tell_missing_array(x);
  keep_file(&x->recorder);
  tell_file_fault(x);
}

// ---- messages -------------------------------------------------------------------------

void velkor_rec_tilde_record(t_velkor_rec_tilde* x, t_floatarg f) {
  OutletEvents events(x);
  record(&x->recorder, f, events);
  attend(x);
}

void velkor_rec_tilde_set(t_velkor_rec_tilde* x, t_symbol* s) {
  // A bound object keeps its array for as long as the array exists. Whether it still
  // does is looked up now: with DSP off Pd tells nobody that an array was deleted.
  if (!bind_array(x)) {
    // The old array's file must not receive another array's loop.
    if (s != x->array_name) {
      x->array_name = s;
      name_file(x);
    }
    if (bind_array(x)) {
      prepare_file(&x->recorder);  // as "dsp" would: the new file's fault is told
    } else {
      clock_delay(x->upkeep, 0);  // to tell that it is missing
    }
  }
  attend(x);
}

void velkor_rec_tilde_start(t_velkor_rec_tilde* x, t_floatarg f) {
  request_start(&x->recorder, f);
}

void velkor_rec_tilde_length(t_velkor_rec_tilde* x, t_floatarg f) {
  request_length(&x->recorder, f);
}

void velkor_rec_tilde_oneshot(t_velkor_rec_tilde* x, t_floatarg f) {
  request_oneshot(&x->recorder, f);
}

void velkor_rec_tilde_dub(t_velkor_rec_tilde* x, t_floatarg f) { request_dub(&x->recorder, f); }

// The loader has filled the array with `loaded_length` samples: they become the loop and
// the autosave file is rewritten from them (and cut to them).
void velkor_rec_tilde_loadComplete(t_velkor_rec_tilde* x) {
  const int n = std::max(truncate_to_int(x->loaded_length), 0);
  // The array is looked up again before it is read: it may have been resized or deleted
  // while DSP was off, when nothing else would have noticed.
  const bool bound = n > 0 && bind_array(x);
  OutletEvents events(x);
  load_loop(&x->recorder, n, bound, events);
  attend(x);
}

void velkor_rec_tilde_degradeFilter(t_velkor_rec_tilde* x, t_floatarg f) {
  request_degrade(&x->recorder, f);
}

void velkor_rec_tilde_fade(t_velkor_rec_tilde* x, t_floatarg ms) {
  request_fade(&x->recorder, ms);
}

void velkor_rec_tilde_reset(t_velkor_rec_tilde* x) {
  OutletEvents events(x);
  reset(&x->recorder, events);
  attend(x);
}

// ---- signal processing ----------------------------------------------------------------

t_int* velkor_rec_tilde_perform(t_int* w) {
  auto* x = reinterpret_cast<t_velkor_rec_tilde*>(w[1]);
  const auto* in = reinterpret_cast<const t_sample*>(w[2]);
  const int n = static_cast<int>(w[3]);
  OutletEvents events(x);
  record_block(&x->recorder, in, n, events);
  attend(x);
  return w + 4;
}

// Records whenever the array is there; the file follows as far as it can.
void velkor_rec_tilde_dsp(t_velkor_rec_tilde* x, t_signal** sp) {
  if (bind_array(x)) {
    prepare_file(&x->recorder);
    dsp_add(velkor_rec_tilde_perform, 3, x, sp[0]->s_vec, static_cast<t_int>(sp[0]->s_n));
  }
  set_sample_rate(&x->recorder, sp[0]->s_sr);
  clock_delay(x->upkeep, 0);
}

// ---- life cycle -----------------------------------------------------------------------

void* velkor_rec_tilde_new(t_symbol* array_name, t_symbol* auto_dir) {
  auto* x = reinterpret_cast<t_velkor_rec_tilde*>(pd_new(velkor_rec_tilde_class));
  x->array_name = array_name;
  x->inlet_signal = inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
  x->inlet_entry = floatinlet_new(&x->x_obj, &x->recorder.entry);
  x->inlet_loaded_length = floatinlet_new(&x->x_obj, &x->loaded_length);
  x->inlet_reset = inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_bang, &s_bang);
  x->inlet_drive = floatinlet_new(&x->x_obj, &x->recorder.drive);
  x->inlet_dry = floatinlet_new(&x->x_obj, &x->recorder.dry);
  x->out_duration = outlet_new(&x->x_obj, gensym("duration"));
  x->out_sync = outlet_new(&x->x_obj, gensym("sync"));
  x->out_state = outlet_new(&x->x_obj, gensym("state"));
  x->out_fault = outlet_new(&x->x_obj, gensym("fault"));
  x->upkeep = clock_new(x, method(velkor_rec_tilde_upkeep));
  x->auto_dir = auto_dir;
  init_recorder(&x->recorder);
  name_file(x);
  bind_array(x);
  add_live_recorder(x);
  OutletEvents(x).state(x->recorder.state);
  return x;
}

void velkor_rec_tilde_free(t_velkor_rec_tilde* x) {
  remove_live_recorder(x);
  inlet_free(x->inlet_signal);
  inlet_free(x->inlet_entry);
  inlet_free(x->inlet_reset);
  inlet_free(x->inlet_loaded_length);
  inlet_free(x->inlet_drive);
  inlet_free(x->inlet_dry);
  outlet_free(x->out_duration);
  outlet_free(x->out_sync);
  outlet_free(x->out_state);
  outlet_free(x->out_fault);
  clock_free(x->upkeep);
  // The last samples go to the file while the object can still say that they did not.
  write_pending(&x->recorder.file);
  tell_file_news(x);
  close_autosave_file(&x->recorder.file);
}

}  // namespace

VELKOR_EXPORT void velkor_rec_tilde_setup(void) {
  velkor_rec_tilde_class =
      class_new(gensym("velkor_rec~"), creator(velkor_rec_tilde_new),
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
  class_addmethod(c, method(velkor_rec_tilde_fade), gensym("fade"), A_FLOAT, A_NULL);
  class_addbang(c, method(velkor_rec_tilde_reset));
}

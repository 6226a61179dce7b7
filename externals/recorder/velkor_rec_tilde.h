// velkor_rec~: records one channel's input into its loop buffer (a Pd array found by
// name) and, sample for sample, into the buffer's autosave file.
//
// The object is Pd glue around the recorder's core (loop_record.h): handlers pass
// requests on, the perform routine records a block, and what the core reports becomes
// outlet messages.
#pragma once

#include "loop_record.h"
#include "pd_glue.h"

#include <m_pd.h>

struct t_velkor_rec_tilde {
  t_object x_obj;
  t_outlet* out_duration;
  t_outlet* out_state;
  t_outlet* out_sync;
  t_outlet* out_fault;  // 1 while the autosave file cannot keep the loop, 0 once it does
  t_inlet* inlet_loaded_length;
  t_inlet* inlet_signal;
  t_inlet* inlet_reset;
  t_inlet* inlet_entry;  // writes recorder.entry
  t_inlet* inlet_drive;  // writes recorder.drive
  t_inlet* inlet_dry;    // writes recorder.dry
  t_symbol* array_name;
  t_symbol* auto_dir;
  t_float loaded_length;
  // Faults are told on the console and the fault outlet by this clock, never by the
  // perform routine (or a message it sends out).
  t_clock* upkeep;
  t_symbol* told_missing;  // the array name last told missing
  bool fault_shown;        // what the fault outlet said last
  t_velkor_rec_tilde* next_live;  // the list of live recorders that Pd's exit writes out
  velkor::LoopRecorder recorder;
};

static_assert(velkor::is_pd_object<t_velkor_rec_tilde>());

VELKOR_EXPORT void velkor_rec_tilde_setup(void);

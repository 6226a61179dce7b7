// velkor_rec~: records one channel's input into its loop buffer (a Pd array found by
// name) and, sample for sample, into the buffer's autosave file.
#pragma once

#include "autosave_file.h"
#include "degrade_filter.h"
#include "file_path.h"
#include "pd_glue.h"

#include <m_pd.h>

#include <cstdio>

namespace velkor {

// Recorder state numbers, as reported on the state outlet.
enum RecorderState : unsigned {
  kNoLoop = 0,
  kFirstTake = 1,
  kLoopHeld = 2,
  kOverdub = 3,
};

}  // namespace velkor

struct t_velkor_rec_tilde {
  t_object x_obj;
  t_outlet* out_duration;
  t_outlet* out_state;
  t_outlet* out_sync;
  t_inlet* inlet_loaded_length;
  t_inlet* inlet_signal;
  t_inlet* inlet_reset;
  t_inlet* inlet_entry;

  t_symbol* array_name;
  int array_size;      // 0 while unbound
  t_word* array_data;  // nullptr while unbound
  int duration;        // loop length in samples, 0 when the buffer holds no loop
  t_float loaded_length;

  // The overdub window, as fractions (of the loop, of the window for `entry`) and as
  // array indices computed from them.
  t_float start;
  t_float length;
  t_float entry;
  int win_start;
  int win_length;
  int win_end;  // inclusive; below win_start when the window wraps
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
  velkor::BlockBuffer pending;  // samples recorded in this block, not yet in the file

  int degrade;
  velkor::DegradeFilter filter;
  t_inlet* inlet_drive;
  t_float drive;
  t_inlet* inlet_dry;
  t_float dry;
};

static_assert(velkor::is_pd_object<t_velkor_rec_tilde>());

VELKOR_EXPORT void velkor_rec_tilde_setup(void);

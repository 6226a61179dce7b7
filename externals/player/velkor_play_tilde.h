// velkor_play~: plays a window of a loop buffer at -4..4x speed with 4-point
// interpolation, joining the window's end to its start through precomputed crossfades.
//
// The object is Pd glue around the loop layout (loop_layout.h): handlers pass requests
// on, the 1 ms clock runs the control tick, the perform routine plays a block and turns
// what it reports into outlet messages.
#pragma once

#include "loop_layout.h"

#include <m_pd.h>

namespace velkor {

struct t_velkor_play_tilde {
  t_object x_obj;
  t_inlet* inlet_retrigger;
  t_outlet* out_division;
  t_outlet* out_position;
  t_outlet* out_playing;
  t_symbol* array_name;
  t_inlet* inlet_xfade;  // writes layout.xfade_size
  t_clock* clock;
  LoopLayout layout;
};

}  // namespace velkor

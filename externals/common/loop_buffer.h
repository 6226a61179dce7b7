// Finding a loop buffer: a Pd array of floats looked up by name.
#pragma once

#include <m_pd.h>

namespace velkor {

// Looks up the float array called `name`. On success stores its element count and storage
// in *size and *data and returns the array; otherwise stores 0 and nullptr and returns
// nullptr. Elements are t_word (8 bytes on 64-bit hosts): read and write them through
// their w_float, never as packed floats.
t_garray* find_loop_buffer(t_symbol* name, int* size, t_word** data);

// The same for an object that reads or writes the array in its perform routine: a found
// array is also marked used in DSP, so that Pd calls "dsp" again when it is resized, and
// the object can look it up anew there.
t_garray* find_loop_buffer_for_dsp(t_symbol* name, int* size, t_word** data);

}  // namespace velkor

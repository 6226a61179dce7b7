// Finding a loop buffer: a Pd array of floats looked up by name.
#pragma once

#include <m_pd.h>

namespace velkor {

// Looks up the float array called `name`. On success stores its element count and storage
// in *size and *data and returns the array; otherwise stores 0 and nullptr and returns
// nullptr. Elements are t_word (8 bytes on 64-bit hosts): read and write them through
// their w_float, never as packed floats.
t_garray* find_loop_buffer(t_symbol* name, int* size, t_word** data);

}  // namespace velkor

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

// The largest sample magnitude a loop buffer holds for playing. The player's 4-point
// interpolation of its crossfades of such samples stays well within the float range (its
// terms reach about 17 times the largest sample); beyond it a sample is no audio, and the
// loader loads it as silence.
constexpr float kLargestPlayableSample = 1e37f;

// False for infinities, NaNs and samples beyond kLargestPlayableSample.
inline bool playable_sample(float v) {
  return v >= -kLargestPlayableSample && v <= kLargestPlayableSample;
}

}  // namespace velkor

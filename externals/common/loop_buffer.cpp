/*
 * Looks up a Pd float array by name and stores its count and storage, or zero and null; the DSP
 * variant also marks a found array as used in DSP.
 */
#include "loop_buffer.h"

namespace velkor {

t_garray* find_loop_buffer(t_symbol* name, int* size, t_word** data) {
  auto* array = reinterpret_cast<t_garray*>(pd_findbyclass(name, garray_class));
  if (array && garray_getfloatwords(array, size, data) && *data) {
    return array;
  }
  *size = 0;
  *data = nullptr;
  return nullptr;
}

t_garray* find_loop_buffer_for_dsp(t_symbol* name, int* size, t_word** data) {
  t_garray* array = find_loop_buffer(name, size, data);
  if (array) garray_usedindsp(array);
  return array;
}

}  // namespace velkor

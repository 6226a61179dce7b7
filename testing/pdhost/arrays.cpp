// The test API's arrays: float arrays found by name, as Pd's garray_class finds them.
#include "host.h"

#include <algorithm>

namespace pdhost {

// Any array of the same name is deleted first. The words are zeroed and there is always at least
// one, so a size of 0 or less still gives a valid pointer while `size` keeps the requested count.
t_word* make_array(const std::string& name, int size) {
  Host& h = host();
  if (h.arrays.count(name)) delete_array(name);
  auto* a = new _garray{garray_class, name, new t_word[size > 0 ? size : 1](), size, false};
  h.arrays[name] = a;
  return a->words;
}

t_word* array_words(const std::string& name) {
  auto it = host().arrays.find(name);
  return it == host().arrays.end() ? nullptr : it->second->words;
}

int array_size(const std::string& name) {
  auto it = host().arrays.find(name);
  return it == host().arrays.end() ? 0 : it->second->size;
}

std::vector<float> array_floats(const std::string& name) {
  std::vector<float> out;
  const t_word* w = array_words(name);
  // An unknown name has no words, so its size is taken as 0 and the result is an empty vector.
  const int size = w ? array_size(name) : 0;
  out.reserve(static_cast<size_t>(size));
  for (int i = 0; i < size; i++) out.push_back(w[i].w_float);
  return out;
}

void fill_array(const std::string& name, const std::function<float(int)>& fn) {
  t_word* w = array_words(name);
  // Does nothing for an unknown name; otherwise fn is called once for each index from 0 to size-1.
  for (int i = 0; w && i < array_size(name); i++) w[i].w_float = fn(i);
}

bool array_used_in_dsp(const std::string& name) {
  auto it = host().arrays.find(name);
  return it != host().arrays.end() && it->second->used_in_dsp;
}

void resize_array(const std::string& name, int size) {
  auto it = host().arrays.find(name);
  if (it == host().arrays.end()) {
    fault("resize_array: no array " + name);
    return;
  }
  _garray* a = it->second;
  auto* words = new t_word[size > 0 ? size : 1]();
  // Only the smaller of the old and new sizes is copied. Example: resizing 4 to 6 keeps the 4
  // values, and the 2 new words are zero.
  std::copy(a->words, a->words + std::min(a->size, size), words);
  delete[] a->words;
  a->words = words;
  a->size = size;
  // The words pointer has changed, so objects that read it in their dsp method are asked again,
  // but only while DSP is on.
  if (a->used_in_dsp && host().dsp_running) restart_dsp();
}

void delete_array(const std::string& name) {
  auto it = host().arrays.find(name);
  if (it == host().arrays.end()) return;
  bool used = it->second->used_in_dsp;
  delete[] it->second->words;
  delete it->second;
  host().arrays.erase(it);
  // As with a resize, objects holding this array's words get their dsp method called again if DSP
  // is running.
  if (used && host().dsp_running) restart_dsp();
}

}  // namespace pdhost

// Small glue between C++ plug-in code and Pd's C interface.
#pragma once

#include <m_pd.h>

#include <cstddef>
#include <type_traits>

// Marks a plug-in's setup function, the only symbol a plug-in exports.
#define VELKOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace velkor {

// Pd stores every method as a generic function pointer and calls it with the argument
// list its registration promised; these casts keep that conversion in one place.
template <typename F>
inline t_method method(F* fn) {
  return reinterpret_cast<t_method>(fn);
}

template <typename F>
inline t_newmethod creator(F* fn) {
  // Through void(*)(void), the one function type that converts without a warning.
  return reinterpret_cast<t_newmethod>(reinterpret_cast<void (*)()>(fn));
}

// Pd zero-fills objects and runs no constructors: an object struct must be a plain
// record that starts with its t_object header.
template <typename T>
constexpr bool is_pd_object() {
  return std::is_trivially_default_constructible_v<T> && std::is_standard_layout_v<T> &&
         offsetof(T, x_obj) == 0;
}

}  // namespace velkor

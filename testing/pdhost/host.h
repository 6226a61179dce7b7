// The Pd host double's own state, shared by its files; tests include pdhost.h only.
//
// The double is Pd's C interface implemented over plain C++ containers, in three layers:
//   m_pd_objects.cpp, m_pd_runtime.cpp   Pd's C interface (m_pd.h) that plug-ins call
//   dispatch.cpp                         messages dispatched and emitted as Pd does it
//   pdhost.cpp, signal.cpp, arrays.cpp   the test API of pdhost.h
// and this file with host.cpp holds what they share: the records behind Pd's opaque types
// and the host as a whole.
#pragma once

#include "pdhost.h"

#include <cstdarg>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdhost {

constexpr double kUnitsPerMs = 32.0 * 441.0;  // Pd's logical time unit

struct MethodEntry {
  t_symbol* selector;
  t_method fn;
  std::vector<t_atomtype> args;
};

}  // namespace pdhost

// The records behind m_pd.h's opaque types.

struct _class {
  t_symbol* name = nullptr;
  t_newmethod creator = nullptr;
  t_method free_method = nullptr;
  size_t size = 0;
  int flags = 0;
  std::vector<t_atomtype> creator_args;
  std::vector<pdhost::MethodEntry> methods;
  t_method bang_method = nullptr;
  t_method float_method = nullptr;
  t_method symbol_method = nullptr;
  t_method list_method = nullptr;
  t_method any_method = nullptr;
  int signal_onset = 0;  // offset of the main signal inlet's float, 0 if none
};

struct _inlet {
  enum Kind { kForward, kFloat, kSymbol, kSignal } kind;
  t_object* owner;
  t_pd* dest;        // kForward
  t_symbol* from;    // kForward: the selector accepted (nullptr: any)
  t_symbol* to;      // kForward: the selector it is renamed to
  t_float* fp;       // kFloat
  t_symbol** sp;     // kSymbol
  t_float scalar;    // kSignal: value used while nothing is connected
};

struct _outlet {
  t_object* owner;
  t_symbol* type;
  std::vector<std::pair<t_object*, int>> connections;
};

struct _clock {
  void* owner;
  t_method fn;
  double settime;
  bool set;
  long sequence;  // ties fire in the order they were set, as in Pd
};

struct _garray {
  t_pd pd;
  std::string name;
  t_word* words;
  int size;
  bool used_in_dsp;
};

namespace pdhost {

struct ObjectInfo {
  t_class* cls;
  long order;                     // creation order
  std::vector<t_inlet*> inlets;   // index 0: the main inlet (nullptr)
  std::vector<t_outlet*> outlets;
  // DSP state, valid after dsp().
  std::vector<t_signal> in_signals, out_signals;
  std::vector<std::vector<t_sample>> in_vecs, out_vecs;
  std::vector<std::function<t_sample(long)>> input_fns;
  std::vector<const t_float*> scalars;  // what an input carries while unconnected
  std::vector<std::vector<t_sample>> outputs;
  std::vector<std::vector<t_int>> chain;  // this object's perform entries
  long samples_done = 0;
  long dsp_order = -1;
};

struct Host {
  std::map<std::string, t_class*> classes;
  std::vector<std::unique_ptr<_class>> class_storage;
  std::map<t_object*, ObjectInfo> objects;
  long next_order = 0;
  std::map<std::string, _garray*> arrays;
  std::vector<_clock*> clocks;
  long clock_sequence = 0;
  double now = 0;  // Pd time units
  std::unordered_map<void*, size_t> allocations;
  long bytes = 0;
  std::vector<std::string> faults, posts, errors;
  std::string pending_post;
  std::vector<Emission> emissions;
  bool recording = true;
  t_object* dsp_target = nullptr;  // object whose dsp method is running
  long next_dsp_order = 0;
  bool dsp_running = false;  // Pd's DSP switch: off means no perform routine runs
  t_float sr = 44100;
  int block = 64;
  const char* callback = nullptr;  // "a perform routine" or "a clock callback" while one runs
  bool clock_may_allocate = false;
};

// ---- host.cpp: the host as a whole ----------------------------------------------------

Host& host();
// Symbols live for the whole process, as in Pd; the table is never destroyed.
std::map<std::string, t_symbol*>& symbol_table();
void fault(const std::string& text);
std::string format(const char* fmt, va_list ap);
// Records a fault when `what` (an allocation, a print) happens inside a perform routine
// or a clock callback.
void check_not_in_callback(const char* what);
ObjectInfo* info_of(const void* object);
ObjectInfo& checked_info(t_object* object);  // records a fault if not a live object
const char* class_name_of(t_pd* x);
// Frees every live object, the newest first.
void free_live_objects();

// ---- dispatch.cpp: messages as Pd dispatches and emits them ---------------------------

// Converts atoms to the argument list `types` and calls fn. `self` is the receiving
// object, or nullptr for a creator. Returns false (and records a fault) on bad arguments.
bool call_typed(t_method fn, const std::vector<t_atomtype>& types, void* self, t_symbol* s,
                int argc, const t_atom* argv, void** result, const char* who);
void typedmess(t_pd* x, t_symbol* s, int argc, const t_atom* argv);
void inlet_receive(t_inlet* in, t_symbol* s, int argc, const t_atom* argv);
void emit(t_outlet* out, t_symbol* s, int argc, const t_atom* argv);

// ---- signal.cpp: the DSP chain --------------------------------------------------------

// Calls the "dsp" method of every object given to dsp() again, in their order.
void restart_dsp();

}  // namespace pdhost

// The Pd host double: Pd's C interface implemented over plain C++ containers.
//
// Message dispatch follows Pd's own rules (m_class.c, m_obj.c): special selectors first,
// then the method table, then the "anything" method; methods are called with pointer and
// float arguments in separate groups, exactly as Pd calls them; inlets forward, rename or
// store what reaches them. The scheduler follows m_sched.c: clocks due before the end of
// a tick fire first, then the DSP chain runs.

#include "pdhost.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

namespace pdhost {
namespace {

constexpr double kUnitsPerMs = 32.0 * 441.0;  // Pd's logical time unit

struct MethodEntry {
  t_symbol* selector;
  t_method fn;
  std::vector<t_atomtype> args;
};

}  // namespace
}  // namespace pdhost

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

// Pd's built-in symbols.
t_symbol s_pointer = {"pointer", nullptr, nullptr};
t_symbol s_float = {"float", nullptr, nullptr};
t_symbol s_symbol = {"symbol", nullptr, nullptr};
t_symbol s_bang = {"bang", nullptr, nullptr};
t_symbol s_list = {"list", nullptr, nullptr};
t_symbol s_anything = {"anything", nullptr, nullptr};
t_symbol s_signal = {"signal", nullptr, nullptr};
t_symbol s__N = {"#N", nullptr, nullptr};
t_symbol s__X = {"#X", nullptr, nullptr};
t_symbol s_x = {"x", nullptr, nullptr};
t_symbol s_y = {"y", nullptr, nullptr};
t_symbol s_ = {"", nullptr, nullptr};

static _class garray_class_record;
t_class* garray_class = &garray_class_record;

namespace pdhost {
namespace {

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

Host& host() {
  static Host h;
  return h;
}

// Symbols live for the whole process, as in Pd; the table is never destroyed.
std::map<std::string, t_symbol*>& symbol_table() {
  static auto* table = new std::map<std::string, t_symbol*>{
      {"pointer", &s_pointer}, {"float", &s_float}, {"symbol", &s_symbol},
      {"bang", &s_bang},       {"list", &s_list},   {"anything", &s_anything},
      {"signal", &s_signal},   {"#N", &s__N},       {"#X", &s__X},
      {"x", &s_x},             {"y", &s_y},         {"", &s_}};
  return *table;
}

void fault(const std::string& text) { host().faults.push_back(text); }

std::string format(const char* fmt, va_list ap) {
  char buf[4096];
  vsnprintf(buf, sizeof buf, fmt, ap);
  return buf;
}

void check_not_in_callback(const char* what) {
  const char* callback = host().callback;
  bool allowed = callback && host().clock_may_allocate && std::strcmp(callback, "a clock callback") == 0;
  if (callback && !allowed) {
    fault(std::string(what) + " called from " + host().callback);
  }
}

ObjectInfo* info_of(const void* object) {
  auto it = host().objects.find(static_cast<t_object*>(const_cast<void*>(object)));
  return it == host().objects.end() ? nullptr : &it->second;
}

ObjectInfo& checked_info(t_object* object) {
  ObjectInfo* info = info_of(object);
  if (!info) {
    fault("not a live object");
    static ObjectInfo none;
    return none;
  }
  return *info;
}

const char* class_name_of(t_pd* x) { return (*x)->name ? (*x)->name->s_name : "?"; }

// ---- method calls, as Pd makes them ---------------------------------------------------

using t_fun0 = void* (*)(t_floatarg, t_floatarg, t_floatarg, t_floatarg, t_floatarg);
using t_fun1 = void* (*)(t_int, t_floatarg, t_floatarg, t_floatarg, t_floatarg, t_floatarg);
using t_fun2 = void* (*)(t_int, t_int, t_floatarg, t_floatarg, t_floatarg, t_floatarg,
                         t_floatarg);
using t_fun3 = void* (*)(t_int, t_int, t_int, t_floatarg, t_floatarg, t_floatarg,
                         t_floatarg, t_floatarg);
using t_fun4 = void* (*)(t_int, t_int, t_int, t_int, t_floatarg, t_floatarg, t_floatarg,
                         t_floatarg, t_floatarg);
using t_gimme = void* (*)(void*, t_symbol*, int, t_atom*);
using t_gimme_new = void* (*)(t_symbol*, int, t_atom*);

// Converts atoms to the argument list `types` and calls fn. `self` is the receiving
// object, or nullptr for a creator. Returns false on bad arguments.
bool call_typed(t_method fn, const std::vector<t_atomtype>& types, void* self, t_symbol* s,
                int argc, const t_atom* argv, void** result, const char* who) {
  if (types.size() == 1 && types[0] == A_GIMME) {
    auto* av = const_cast<t_atom*>(argv);
    void* r = self ? reinterpret_cast<t_gimme>(fn)(self, s, argc, av)
                   : reinterpret_cast<t_gimme_new>(fn)(s, argc, av);
    if (result) *result = r;
    return true;
  }
  t_int ai[4] = {0, 0, 0, 0};
  t_floatarg ad[5] = {0, 0, 0, 0, 0};
  int ni = 0, nd = 0;
  if (self) ai[ni++] = reinterpret_cast<t_int>(self);
  for (t_atomtype type : types) {
    switch (type) {
      case A_FLOAT:
        if (!argc) goto bad;
        [[fallthrough]];
      case A_DEFFLOAT:
        if (nd >= 5) goto bad;
        if (!argc) {
          ad[nd++] = 0;
        } else if (argv->a_type == A_FLOAT) {
          ad[nd++] = argv->a_w.w_float;
          argc--, argv++;
        } else {
          goto bad;
        }
        break;
      case A_SYMBOL:
        if (!argc) goto bad;
        [[fallthrough]];
      case A_DEFSYM:
        if (ni >= 4) goto bad;
        if (!argc) {
          ai[ni++] = reinterpret_cast<t_int>(&s_);
        } else if (argv->a_type == A_SYMBOL) {
          ai[ni++] = reinterpret_cast<t_int>(argv->a_w.w_symbol);
          argc--, argv++;
        } else if (!self && argv->a_type == A_FLOAT && argv->a_w.w_float == 0) {
          ai[ni++] = reinterpret_cast<t_int>(&s_);  // Pd's creator quirk
          argc--, argv++;
        } else {
          goto bad;
        }
        break;
      case A_CANT:
        fault(std::string("message '") + s->s_name + "' to " + who +
              " is for the host only (A_CANT)");
        return false;
      default:
        break;
    }
  }
  {
    void* r = nullptr;
    switch (ni) {
      case 0: r = reinterpret_cast<t_fun0>(fn)(ad[0], ad[1], ad[2], ad[3], ad[4]); break;
      case 1: r = reinterpret_cast<t_fun1>(fn)(ai[0], ad[0], ad[1], ad[2], ad[3], ad[4]); break;
      case 2:
        r = reinterpret_cast<t_fun2>(fn)(ai[0], ai[1], ad[0], ad[1], ad[2], ad[3], ad[4]);
        break;
      case 3:
        r = reinterpret_cast<t_fun3>(fn)(ai[0], ai[1], ai[2], ad[0], ad[1], ad[2], ad[3],
                                         ad[4]);
        break;
      default:
        r = reinterpret_cast<t_fun4>(fn)(ai[0], ai[1], ai[2], ai[3], ad[0], ad[1], ad[2],
                                         ad[3], ad[4]);
        break;
    }
    if (result) *result = r;
    return true;
  }
bad:
  fault(std::string("bad arguments for message '") + s->s_name + "' to " + who);
  return false;
}

void typedmess(t_pd* x, t_symbol* s, int argc, const t_atom* argv);

void no_method(t_pd* x, t_symbol* s) {
  fault(std::string(class_name_of(x)) + ": no method for '" + s->s_name + "'");
}

void call_any(t_pd* x, t_symbol* s, int argc, const t_atom* argv) {
  if ((*x)->any_method) {
    reinterpret_cast<t_gimme>((*x)->any_method)(x, s, argc, const_cast<t_atom*>(argv));
  } else {
    no_method(x, s);
  }
}

// A list that no method takes is spread over the inlets, right to left (obj_list).
void distribute_list(t_object* object, int argc, const t_atom* argv) {
  ObjectInfo* info = info_of(object);
  if (!info) {
    call_any(&object->ob_pd, &s_list, argc, argv);
    return;
  }
  int n = std::min<int>(argc, static_cast<int>(info->inlets.size()));
  for (int i = n - 1; i >= 1; i--) {
    const char* sel = argv[i].a_type == A_SYMBOL ? "symbol" : "float";
    send_to_inlet(object, i, sel,
                  {argv[i].a_type == A_SYMBOL ? Arg(argv[i].a_w.w_symbol->s_name)
                                              : Arg(argv[i].a_w.w_float)});
  }
  if (n >= 1) typedmess(&object->ob_pd, argv[0].a_type == A_SYMBOL ? &s_symbol : &s_float,
                        1, argv);
}

void default_list(t_pd* x, int argc, const t_atom* argv) {
  t_class* c = *x;
  if (argc == 0 && c->bang_method) {
    reinterpret_cast<void (*)(t_pd*)>(c->bang_method)(x);
  } else if (argc == 1 && argv->a_type == A_FLOAT && c->float_method) {
    reinterpret_cast<void (*)(t_pd*, t_floatarg)>(c->float_method)(x, argv->a_w.w_float);
  } else if (argc == 1 && argv->a_type == A_SYMBOL && c->symbol_method) {
    reinterpret_cast<void (*)(t_pd*, t_symbol*)>(c->symbol_method)(x, argv->a_w.w_symbol);
  } else if (c->any_method) {
    call_any(x, &s_list, argc, argv);
  } else if (info_of(x)) {
    distribute_list(reinterpret_cast<t_object*>(x), argc, argv);
  } else {
    no_method(x, &s_list);
  }
}

void typedmess(t_pd* x, t_symbol* s, int argc, const t_atom* argv) {
  t_class* c = *x;
  if (s == &s_bang) {
    if (c->bang_method) {
      reinterpret_cast<void (*)(t_pd*)>(c->bang_method)(x);
    } else if (c->list_method) {
      reinterpret_cast<t_gimme>(c->list_method)(x, &s_list, 0, nullptr);
    } else {
      call_any(x, s, 0, nullptr);
    }
    return;
  }
  if (s == &s_float) {
    if (argc && argv->a_type != A_FLOAT) {
      fault(std::string(class_name_of(x)) + ": float with a non-float argument");
      return;
    }
    t_float f = argc ? argv->a_w.w_float : 0;
    if (c->float_method) {
      reinterpret_cast<void (*)(t_pd*, t_floatarg)>(c->float_method)(x, f);
    } else if (c->signal_onset) {
      *reinterpret_cast<t_float*>(reinterpret_cast<char*>(x) + c->signal_onset) = f;
    } else if (c->list_method) {
      t_atom a;
      SETFLOAT(&a, f);
      reinterpret_cast<t_gimme>(c->list_method)(x, &s_list, 1, &a);
    } else {
      t_atom a;
      SETFLOAT(&a, f);
      call_any(x, s, 1, &a);
    }
    return;
  }
  if (s == &s_symbol && c->symbol_method) {
    t_symbol* sym = argc && argv->a_type == A_SYMBOL ? argv->a_w.w_symbol : &s_;
    reinterpret_cast<void (*)(t_pd*, t_symbol*)>(c->symbol_method)(x, sym);
    return;
  }
  if (s == &s_list) {
    if (c->list_method) {
      reinterpret_cast<t_gimme>(c->list_method)(x, s, argc, const_cast<t_atom*>(argv));
    } else {
      default_list(x, argc, argv);
    }
    return;
  }
  for (const MethodEntry& m : c->methods) {
    if (m.selector == s) {
      call_typed(m.fn, m.args, x, s, argc, argv, nullptr, class_name_of(x));
      return;
    }
  }
  call_any(x, s, argc, argv);
}

// What an inlet does with a message (m_obj.c: inlet_float, inlet_bang, inlet_anything...).
void inlet_receive(t_inlet* in, t_symbol* s, int argc, const t_atom* argv) {
  auto wrong = [&] {
    fault(std::string("inlet: expected '") +
          (in->kind == _inlet::kFloat    ? "float"
           : in->kind == _inlet::kSymbol ? "symbol"
           : in->kind == _inlet::kSignal ? "signal"
                                         : (in->from ? in->from->s_name : "")) +
          "' but got '" + s->s_name + "'");
  };
  switch (in->kind) {
    case _inlet::kFloat:
      if ((s == &s_float || s == &s_list) && argc >= 1 && argv->a_type == A_FLOAT) {
        *in->fp = argv->a_w.w_float;
      } else {
        wrong();
      }
      return;
    case _inlet::kSymbol:
      if ((s == &s_symbol || s == &s_list) && argc >= 1 && argv->a_type == A_SYMBOL) {
        *in->sp = argv->a_w.w_symbol;
      } else {
        wrong();
      }
      return;
    case _inlet::kSignal:
      if (s == &s_float && argc >= 1 && argv->a_type == A_FLOAT) {
        in->scalar = argv->a_w.w_float;
      } else {
        wrong();
      }
      return;
    case _inlet::kForward:
      if (in->from == s) {
        typedmess(in->dest, in->to, argc, argv);
      } else if (!in->from) {
        typedmess(in->dest, s, argc, argv);
      } else if (in->from == &s_list && (s == &s_float || s == &s_bang || s == &s_symbol)) {
        typedmess(in->dest, in->to, argc, argv);
      } else if (s == &s_list &&
                 (in->from == &s_float || in->from == &s_symbol || in->from == &s_bang)) {
        typedmess(in->dest, in->to, argc, argv);
      } else {
        wrong();
      }
      return;
  }
}

void emit(t_outlet* out, t_symbol* s, int argc, const t_atom* argv) {
  Host& h = host();
  if (!out) {
    fault("emission on a null outlet");
    return;
  }
  ObjectInfo* info = info_of(out->owner);
  int index = -1;
  if (info) {
    auto it = std::find(info->outlets.begin(), info->outlets.end(), out);
    index = it == info->outlets.end() ? -1 : static_cast<int>(it - info->outlets.begin());
  }
  if (index < 0) {
    fault("emission on an outlet that was freed");
    return;
  }
  if (h.recording) {
    h.emissions.push_back({out->owner, index, s->s_name, std::vector<t_atom>(argv, argv + argc)});
  }
  auto connections = out->connections;  // a receiver may change them
  for (auto& [to, inlet] : connections) {
    Args args;
    for (int i = 0; i < argc; i++) {
      if (argv[i].a_type == A_SYMBOL) {
        args.emplace_back(argv[i].a_w.w_symbol->s_name);
      } else {
        args.emplace_back(argv[i].a_w.w_float);
      }
    }
    send_to_inlet(to, inlet, s->s_name, args);
  }
}

void fire_clocks_before(double limit, bool inclusive) {
  Host& h = host();
  for (;;) {
    _clock* next = nullptr;
    for (_clock* c : h.clocks) {
      bool due = c->set && (inclusive ? c->settime <= limit : c->settime < limit);
      if (due && (!next || c->settime < next->settime ||
                  (c->settime == next->settime && c->sequence < next->sequence))) {
        next = c;
      }
    }
    if (!next) return;
    h.now = next->settime;
    next->set = false;
    h.callback = "a clock callback";
    reinterpret_cast<void (*)(void*)>(next->fn)(next->owner);
    h.callback = nullptr;
  }
}

void run_chain_once() {
  Host& h = host();
  std::vector<std::pair<long, t_object*>> order;
  for (auto& [object, info] : h.objects) {
    if (info.dsp_order >= 0) order.emplace_back(info.dsp_order, object);
  }
  std::sort(order.begin(), order.end());
  for (auto& [unused, object] : order) {
    ObjectInfo& info = h.objects[object];
    for (size_t i = 0; i < info.in_vecs.size(); i++) {
      std::vector<t_sample>& v = info.in_vecs[i];
      for (size_t k = 0; k < v.size(); k++) {
        v[k] = info.input_fns[i] ? info.input_fns[i](info.samples_done + static_cast<long>(k))
                                 : *info.scalars[i];
      }
    }
    for (std::vector<t_int>& entry : info.chain) {
      auto perform = reinterpret_cast<t_perfroutine>(entry[0]);
      h.callback = "a perform routine";
      t_int* next = perform(entry.data());
      h.callback = nullptr;
      if (next != entry.data() + entry.size()) {
        fault("perform routine returned the wrong pointer");
      }
    }
    for (size_t i = 0; i < info.out_vecs.size(); i++) {
      info.outputs[i].insert(info.outputs[i].end(), info.out_vecs[i].begin(),
                             info.out_vecs[i].end());
    }
    if (!info.in_vecs.empty()) info.samples_done += static_cast<long>(info.in_vecs[0].size());
    else if (!info.out_vecs.empty()) info.samples_done += static_cast<long>(info.out_vecs[0].size());
  }
}

void restart_dsp() {
  Host& h = host();
  std::vector<std::pair<long, t_object*>> order;
  for (auto& [object, info] : h.objects) {
    if (info.dsp_order >= 0) order.emplace_back(info.dsp_order, object);
  }
  std::sort(order.begin(), order.end());
  for (auto& [unused, object] : order) dsp(object, h.sr, h.block);
}

}  // namespace

// ---- Arg / Emission -------------------------------------------------------------------

t_atom Arg::atom() const {
  t_atom a;
  if (is_symbol) {
    SETSYMBOL(&a, gensym(s.c_str()));
  } else {
    SETFLOAT(&a, f);
  }
  return a;
}

float Emission::number(int i) const {
  return i < static_cast<int>(atoms.size()) && atoms[i].a_type == A_FLOAT ? atoms[i].a_w.w_float
                                                                          : 0.0f;
}

// ---- host as a whole ------------------------------------------------------------------

void reset() {
  Host& h = host();
  std::vector<std::pair<long, t_object*>> alive;
  for (auto& [object, info] : h.objects) alive.emplace_back(info.order, object);
  std::sort(alive.rbegin(), alive.rend());
  for (auto& [unused, object] : alive) pd_free(&object->ob_pd);
  for (_clock* c : h.clocks) delete c;
  for (auto& [name, array] : h.arrays) {
    delete[] array->words;
    delete array;
  }
  for (auto& [p, size] : h.allocations) std::free(p);
  h.classes.clear();
  h.class_storage.clear();
  h.objects.clear();
  h.arrays.clear();
  h.clocks.clear();
  h.allocations.clear();
  h.bytes = 0;
  h.now = 0;
  h.faults.clear();
  h.posts.clear();
  h.errors.clear();
  h.pending_post.clear();
  h.emissions.clear();
  h.recording = true;
  h.next_order = 0;
  h.next_dsp_order = 0;
  h.dsp_running = false;
  h.sr = 44100;
  h.block = 64;
  h.callback = nullptr;
  h.clock_may_allocate = false;
  garray_class_record.name = gensym("array");
}

const std::vector<std::string>& faults() { return host().faults; }
long bytes_in_use() { return host().bytes; }
const std::vector<std::string>& posts() { return host().posts; }
const std::vector<std::string>& errors() { return host().errors; }
void clear_console() {
  host().posts.clear();
  host().errors.clear();
}

// ---- objects --------------------------------------------------------------------------

t_object* create(const std::string& class_name, const Args& args) {
  Host& h = host();
  auto it = h.classes.find(class_name);
  if (it == h.classes.end()) {
    fault("couldn't create '" + class_name + "': no such class (was its setup called?)");
    return nullptr;
  }
  t_class* c = it->second;
  std::vector<t_atom> atoms;
  for (const Arg& a : args) atoms.push_back(a.atom());
  void* made = nullptr;
  if (!call_typed(reinterpret_cast<t_method>(c->creator), c->creator_args, nullptr, c->name,
                  static_cast<int>(atoms.size()), atoms.data(), &made, class_name.c_str())) {
    return nullptr;
  }
  return static_cast<t_object*>(made);
}

void destroy(t_object* object) { pd_free(&object->ob_pd); }

void send(t_object* object, const std::string& selector, const Args& args) {
  send_to_inlet(object, 0, selector, args);
}

void send_to_inlet(t_object* object, int inlet, const std::string& selector,
                   const Args& args) {
  ObjectInfo& info = checked_info(object);
  if (inlet < 0 || inlet >= static_cast<int>(info.inlets.size())) {
    fault("no inlet " + std::to_string(inlet));
    return;
  }
  std::vector<t_atom> atoms;
  for (const Arg& a : args) atoms.push_back(a.atom());
  t_symbol* s = gensym(selector.c_str());
  if (inlet == 0) {
    typedmess(&object->ob_pd, s, static_cast<int>(atoms.size()), atoms.data());
  } else if (!info.inlets[inlet]) {
    fault("inlet " + std::to_string(inlet) + " was freed");
  } else {
    inlet_receive(info.inlets[inlet], s, static_cast<int>(atoms.size()), atoms.data());
  }
}

void float_to_inlet(t_object* object, int inlet, t_float f) {
  send_to_inlet(object, inlet, "float", {Arg(f)});
}

void bang_to_inlet(t_object* object, int inlet) { send_to_inlet(object, inlet, "bang"); }

int inlet_count(t_object* object) {
  return static_cast<int>(checked_info(object).inlets.size());
}

int outlet_count(t_object* object) {
  return static_cast<int>(checked_info(object).outlets.size());
}

bool outlet_is_signal(t_object* object, int outlet) {
  ObjectInfo& info = checked_info(object);
  return outlet >= 0 && outlet < static_cast<int>(info.outlets.size()) &&
         info.outlets[outlet] && info.outlets[outlet]->type == &s_signal;
}

void connect(t_object* from, int outlet, t_object* to, int inlet) {
  ObjectInfo& info = checked_info(from);
  if (outlet < 0 || outlet >= static_cast<int>(info.outlets.size()) || !info.outlets[outlet]) {
    fault("connect: no outlet " + std::to_string(outlet));
    return;
  }
  info.outlets[outlet]->connections.emplace_back(to, inlet);
}

// ---- emissions ------------------------------------------------------------------------

const std::vector<Emission>& emissions() { return host().emissions; }

std::vector<Emission> emissions(t_object* object) {
  std::vector<Emission> out;
  for (const Emission& e : host().emissions) {
    if (e.object == object) out.push_back(e);
  }
  return out;
}

std::vector<float> floats(t_object* object, int outlet) {
  std::vector<float> out;
  for (const Emission& e : host().emissions) {
    if (e.object == object && e.outlet == outlet && e.selector == "float") {
      out.push_back(e.number());
    }
  }
  return out;
}

int bangs(t_object* object, int outlet) {
  int n = 0;
  for (const Emission& e : host().emissions) {
    n += e.object == object && e.outlet == outlet && e.selector == "bang";
  }
  return n;
}

void clear_emissions() { host().emissions.clear(); }
void allow_clock_allocation(bool on) { host().clock_may_allocate = on; }
void record_emissions(bool on) { host().recording = on; }

// ---- signal processing ----------------------------------------------------------------

void dsp(t_object* object, t_float sr, int block) {
  Host& h = host();
  ObjectInfo& info = checked_info(object);
  h.sr = sr;
  h.block = block;
  info.scalars.clear();
  if (info.cls->signal_onset) {
    info.scalars.push_back(reinterpret_cast<t_float*>(reinterpret_cast<char*>(object) +
                                                      info.cls->signal_onset));
  }
  for (t_inlet* in : info.inlets) {
    if (in && in->kind == _inlet::kSignal) info.scalars.push_back(&in->scalar);
  }
  int n_in = static_cast<int>(info.scalars.size());
  int n_out = 0;
  for (t_outlet* out : info.outlets) n_out += out && out->type == &s_signal;

  info.chain.clear();
  info.in_vecs.assign(n_in, std::vector<t_sample>(block, 0));
  info.out_vecs.assign(n_out, std::vector<t_sample>(block, 0));
  info.input_fns.resize(n_in);
  info.outputs.assign(n_out, {});
  info.samples_done = 0;
  info.in_signals.assign(n_in, t_signal{});
  info.out_signals.assign(n_out, t_signal{});
  std::vector<t_signal*> sp;
  for (int i = 0; i < n_in; i++) {
    info.in_signals[i] = {block, info.in_vecs[i].data(), sr, 1, 0, nullptr, nullptr, nullptr, block};
    sp.push_back(&info.in_signals[i]);
  }
  for (int i = 0; i < n_out; i++) {
    info.out_signals[i] = {block, info.out_vecs[i].data(), sr, 1, 0, nullptr, nullptr, nullptr, block};
    sp.push_back(&info.out_signals[i]);
  }
  if (info.dsp_order < 0) info.dsp_order = h.next_dsp_order++;
  h.dsp_running = true;

  t_symbol* dsp_symbol = gensym("dsp");
  for (const MethodEntry& m : info.cls->methods) {
    if (m.selector == dsp_symbol) {
      h.dsp_target = object;
      reinterpret_cast<void (*)(void*, t_signal**)>(m.fn)(object, sp.data());
      h.dsp_target = nullptr;
      return;
    }
  }
  fault(std::string(info.cls->name->s_name) + " has no dsp method");
}

void dsp_off() { host().dsp_running = false; }

void dsp_on() {
  restart_dsp();
  host().dsp_running = true;
}

void set_input(t_object* object, int index, std::function<t_sample(long)> fn) {
  ObjectInfo& info = checked_info(object);
  if (index < 0 || index >= static_cast<int>(info.input_fns.size())) {
    fault("set_input: no signal input " + std::to_string(index) + " (call dsp() first)");
    return;
  }
  info.input_fns[index] = std::move(fn);
}

t_sample* input_vector(t_object* object, int index) {
  return checked_info(object).in_vecs.at(index).data();
}

t_sample* output_vector(t_object* object, int index) {
  return checked_info(object).out_vecs.at(index).data();
}

const std::vector<t_sample>& output(t_object* object, int index) {
  return checked_info(object).outputs.at(index);
}

void run_blocks(int count) {
  Host& h = host();
  for (int i = 0; i < count; i++) {
    double next = h.now + 1000.0 * kUnitsPerMs * h.block / h.sr;
    fire_clocks_before(next, false);
    h.now = next;
    if (h.dsp_running) run_chain_once();
  }
}

// ---- time -----------------------------------------------------------------------------

double now_ms() { return host().now / kUnitsPerMs; }

void advance_ms(double ms) {
  double target = host().now + ms * kUnitsPerMs;
  fire_clocks_before(target, true);
  host().now = target;
}

bool clock_is_set(t_clock* clock) { return clock && clock->set; }

// ---- arrays ---------------------------------------------------------------------------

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
  t_word* w = array_words(name);
  for (int i = 0; w && i < array_size(name); i++) out.push_back(w[i].w_float);
  return out;
}

void fill_array(const std::string& name, const std::function<float(int)>& fn) {
  t_word* w = array_words(name);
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
  std::copy(a->words, a->words + std::min(a->size, size), words);
  delete[] a->words;
  a->words = words;
  a->size = size;
  if (a->used_in_dsp && host().dsp_running) restart_dsp();
}

void delete_array(const std::string& name) {
  auto it = host().arrays.find(name);
  if (it == host().arrays.end()) return;
  bool used = it->second->used_in_dsp;
  delete[] it->second->words;
  delete it->second;
  host().arrays.erase(it);
  if (used && host().dsp_running) restart_dsp();
}

// ---- fixture --------------------------------------------------------------------------

void Test::SetUp() { reset(); }

void Test::TearDown() {
  Host& h = host();
  std::vector<std::pair<long, t_object*>> alive;
  for (auto& [object, info] : h.objects) alive.emplace_back(info.order, object);
  std::sort(alive.rbegin(), alive.rend());
  for (auto& [unused, object] : alive) pd_free(&object->ob_pd);
  for (_clock* c : h.clocks) {
    ADD_FAILURE() << "a clock was not freed";
    (void)c;
  }
  EXPECT_EQ(h.bytes, 0) << "bytes taken with getbytes and never given back";
  for (const std::string& f : h.faults) ADD_FAILURE() << "host fault: " << f;
  reset();
}

}  // namespace pdhost

// =======================================================================================
// Pd's C interface
// =======================================================================================

using pdhost::host;

extern "C" {

t_symbol* gensym(const char* s) {
  auto& table = pdhost::symbol_table();
  auto it = table.find(s);
  if (it != table.end()) return it->second;
  auto* sym = new t_symbol{nullptr, nullptr, nullptr};
  auto inserted = table.emplace(s, sym).first;
  sym->s_name = inserted->first.c_str();
  return sym;
}

void* getbytes(size_t nbytes) {
  pdhost::check_not_in_callback("getbytes");
  void* p = std::calloc(nbytes ? nbytes : 1, 1);
  host().allocations[p] = nbytes;
  host().bytes += static_cast<long>(nbytes);
  return p;
}

void freebytes(void* x, size_t nbytes) {
  pdhost::check_not_in_callback("freebytes");
  auto it = host().allocations.find(x);
  if (it == host().allocations.end()) {
    pdhost::fault("freebytes of memory that getbytes did not give");
    return;
  }
  if (it->second != nbytes) {
    pdhost::fault("freebytes with size " + std::to_string(nbytes) + " of a block of " +
                  std::to_string(it->second));
  }
  host().bytes -= static_cast<long>(it->second);
  host().allocations.erase(it);
  std::free(x);
}

void* resizebytes(void* x, size_t oldsize, size_t newsize) {
  void* p = getbytes(newsize);
  if (x) {
    std::memcpy(p, x, std::min(oldsize, newsize));
    freebytes(x, oldsize);
  }
  return p;
}

// ---- classes --------------------------------------------------------------------------

static std::vector<t_atomtype> collect_types(t_atomtype first, va_list ap) {
  std::vector<t_atomtype> types;
  for (t_atomtype t = first; t != A_NULL; t = static_cast<t_atomtype>(va_arg(ap, int))) {
    types.push_back(t);
  }
  return types;
}

t_class* class_new(t_symbol* name, t_newmethod newmethod, t_method freemethod, size_t size,
                   int flags, t_atomtype arg1, ...) {
  auto c = std::make_unique<_class>();
  c->name = name;
  c->creator = newmethod;
  c->free_method = freemethod;
  c->size = size;
  c->flags = flags;
  va_list ap;
  va_start(ap, arg1);
  c->creator_args = collect_types(arg1, ap);
  va_end(ap);
  t_class* raw = c.get();
  host().class_storage.push_back(std::move(c));
  if (name) host().classes[name->s_name] = raw;
  return raw;
}

void class_addcreator(t_newmethod newmethod, t_symbol* s, t_atomtype type1, ...) {
  auto c = std::make_unique<_class>();
  c->name = s;
  c->creator = newmethod;
  va_list ap;
  va_start(ap, type1);
  c->creator_args = collect_types(type1, ap);
  va_end(ap);
  host().classes[s->s_name] = c.get();
  host().class_storage.push_back(std::move(c));
}

void class_addmethod(t_class* c, t_method fn, t_symbol* sel, t_atomtype arg1, ...) {
  va_list ap;
  va_start(ap, arg1);
  std::vector<t_atomtype> types = collect_types(arg1, ap);
  va_end(ap);
  if (sel == &s_bang) {
    c->bang_method = fn;
  } else if (sel == &s_float) {
    c->float_method = fn;
  } else if (sel == &s_symbol) {
    c->symbol_method = fn;
  } else if (sel == &s_list) {
    c->list_method = fn;
  } else if (sel == &s_anything) {
    c->any_method = fn;
  } else {
    c->methods.push_back({sel, fn, types});
  }
}

#undef class_addbang
#undef class_addsymbol
#undef class_addlist
#undef class_addanything
#undef class_addpointer
void class_addbang(t_class* c, t_method fn) { c->bang_method = fn; }
void class_doaddfloat(t_class* c, t_method fn) { c->float_method = fn; }
void class_addsymbol(t_class* c, t_method fn) { c->symbol_method = fn; }
void class_addlist(t_class* c, t_method fn) { c->list_method = fn; }
void class_addanything(t_class* c, t_method fn) { c->any_method = fn; }
void class_addpointer(t_class*, t_method) {}
void class_sethelpsymbol(t_class*, t_symbol*) {}
void class_domainsignalin(t_class* c, int onset) { c->signal_onset = onset; }
const char* class_getname(const t_class* c) { return c->name ? c->name->s_name : ""; }

// ---- objects --------------------------------------------------------------------------

t_pd* pd_new(t_class* cls) {
  auto* x = static_cast<t_pd*>(getbytes(cls->size));
  *x = cls;
  pdhost::ObjectInfo info;
  info.cls = cls;
  info.order = host().next_order++;
  if (!(cls->flags & CLASS_NOINLET)) info.inlets.push_back(nullptr);
  host().objects[reinterpret_cast<t_object*>(x)] = std::move(info);
  return x;
}

void pd_free(t_pd* x) {
  t_class* c = *x;
  if (c->free_method) reinterpret_cast<void (*)(t_pd*)>(c->free_method)(x);
  auto* object = reinterpret_cast<t_object*>(x);
  if (pdhost::ObjectInfo* info = pdhost::info_of(object)) {
    for (t_inlet* in : info->inlets) delete in;
    for (t_outlet* out : info->outlets) delete out;
    host().objects.erase(object);
  }
  // Forget connections into the freed object.
  for (auto& [other, info] : host().objects) {
    for (t_outlet* out : info.outlets) {
      if (!out) continue;
      auto& c2 = out->connections;
      c2.erase(std::remove_if(c2.begin(), c2.end(),
                              [&](const auto& conn) { return conn.first == object; }),
               c2.end());
    }
  }
  freebytes(x, c->size);
}

void pd_typedmess(t_pd* x, t_symbol* s, int argc, t_atom* argv) {
  pdhost::typedmess(x, s, argc, argv);
}
void pd_bang(t_pd* x) { pdhost::typedmess(x, &s_bang, 0, nullptr); }
void pd_float(t_pd* x, t_float f) {
  t_atom a;
  SETFLOAT(&a, f);
  pdhost::typedmess(x, &s_float, 1, &a);
}
void pd_symbol(t_pd* x, t_symbol* s) {
  t_atom a;
  SETSYMBOL(&a, s);
  pdhost::typedmess(x, &s_symbol, 1, &a);
}
void pd_list(t_pd* x, t_symbol*, int argc, t_atom* argv) {
  pdhost::typedmess(x, &s_list, argc, argv);
}
void pd_anything(t_pd* x, t_symbol* s, int argc, t_atom* argv) {
  pdhost::typedmess(x, s, argc, argv);
}

t_pd* pd_findbyclass(t_symbol* s, const t_class* c) {
  if (c != garray_class) return nullptr;
  auto it = host().arrays.find(s->s_name);
  return it == host().arrays.end() ? nullptr : &it->second->pd;
}

// ---- inlets and outlets ---------------------------------------------------------------

static t_inlet* add_inlet(t_object* owner, t_inlet* in) {
  pdhost::ObjectInfo* info = pdhost::info_of(owner);
  if (!info) {
    pdhost::fault("inlet made for something that is not an object");
    delete in;
    return nullptr;
  }
  info->inlets.push_back(in);
  return in;
}

t_inlet* inlet_new(t_object* owner, t_pd* dest, t_symbol* s1, t_symbol* s2) {
  auto kind = s1 == &s_signal ? _inlet::kSignal : _inlet::kForward;
  return add_inlet(owner, new _inlet{kind, owner, dest, s1, s2, nullptr, nullptr, 0});
}

t_inlet* floatinlet_new(t_object* owner, t_float* fp) {
  return add_inlet(owner, new _inlet{_inlet::kFloat, owner, nullptr, nullptr, nullptr, fp,
                                     nullptr, 0});
}

t_inlet* symbolinlet_new(t_object* owner, t_symbol** sp) {
  return add_inlet(owner, new _inlet{_inlet::kSymbol, owner, nullptr, nullptr, nullptr,
                                     nullptr, sp, 0});
}

t_inlet* signalinlet_new(t_object* owner, t_float f) {
  return add_inlet(owner, new _inlet{_inlet::kSignal, owner, nullptr, &s_signal, &s_signal,
                                     nullptr, nullptr, f});
}

void inlet_free(t_inlet* x) {
  if (!x) return;
  if (pdhost::ObjectInfo* info = pdhost::info_of(x->owner)) {
    auto it = std::find(info->inlets.begin(), info->inlets.end(), x);
    if (it != info->inlets.end()) {
      *it = nullptr;
      delete x;
      return;
    }
  }
  pdhost::fault("inlet_free of an unknown inlet");
}

t_outlet* outlet_new(t_object* owner, t_symbol* s) {
  pdhost::ObjectInfo* info = pdhost::info_of(owner);
  if (!info) {
    pdhost::fault("outlet made for something that is not an object");
    return nullptr;
  }
  auto* out = new _outlet{owner, s, {}};
  info->outlets.push_back(out);
  return out;
}

void outlet_free(t_outlet* x) {
  if (!x) return;
  if (pdhost::ObjectInfo* info = pdhost::info_of(x->owner)) {
    auto it = std::find(info->outlets.begin(), info->outlets.end(), x);
    if (it != info->outlets.end()) {
      *it = nullptr;
      delete x;
      return;
    }
  }
  pdhost::fault("outlet_free of an unknown outlet");
}

void outlet_bang(t_outlet* x) { pdhost::emit(x, &s_bang, 0, nullptr); }
void outlet_float(t_outlet* x, t_float f) {
  t_atom a;
  SETFLOAT(&a, f);
  pdhost::emit(x, &s_float, 1, &a);
}
void outlet_symbol(t_outlet* x, t_symbol* s) {
  t_atom a;
  SETSYMBOL(&a, s);
  pdhost::emit(x, &s_symbol, 1, &a);
}
void outlet_list(t_outlet* x, t_symbol*, int argc, t_atom* argv) {
  pdhost::emit(x, &s_list, argc, argv);
}
void outlet_anything(t_outlet* x, t_symbol* s, int argc, t_atom* argv) {
  pdhost::emit(x, s, argc, argv);
}

// ---- clocks ---------------------------------------------------------------------------

t_clock* clock_new(void* owner, t_method fn) {
  auto* c = new _clock{owner, fn, 0, false, 0};
  host().clocks.push_back(c);
  return c;
}

void clock_set(t_clock* x, double systime) {
  x->settime = systime < host().now ? host().now : systime;
  x->set = true;
  x->sequence = host().clock_sequence++;
}

void clock_delay(t_clock* x, double delaytime) {
  clock_set(x, host().now + (delaytime > 0 ? delaytime : 0) * pdhost::kUnitsPerMs);
}

void clock_unset(t_clock* x) { x->set = false; }

void clock_free(t_clock* x) {
  auto& clocks = host().clocks;
  auto it = std::find(clocks.begin(), clocks.end(), x);
  if (it == clocks.end()) {
    pdhost::fault("clock_free of an unknown clock");
    return;
  }
  clocks.erase(it);
  delete x;
}

double clock_getlogicaltime(void) { return host().now; }
double clock_getsystime(void) { return host().now; }
double clock_gettimesince(double prevsystime) {
  return (host().now - prevsystime) / pdhost::kUnitsPerMs;
}
double clock_getsystimeafter(double delaytime) {
  return host().now + delaytime * pdhost::kUnitsPerMs;
}

// ---- signal processing ----------------------------------------------------------------

void dsp_add(t_perfroutine f, int n, ...) {
  t_object* target = host().dsp_target;
  if (!target) {
    pdhost::fault("dsp_add outside a dsp method");
    return;
  }
  std::vector<t_int> entry;
  entry.push_back(reinterpret_cast<t_int>(f));
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n; i++) entry.push_back(va_arg(ap, t_int));
  va_end(ap);
  host().objects[target].chain.push_back(std::move(entry));
}

t_float sys_getsr(void) { return host().sr; }
int sys_getblksize(void) { return host().block; }
int pd_getdspstate(void) { return host().dsp_running ? 1 : 0; }

// ---- arrays ---------------------------------------------------------------------------

int garray_getfloatwords(t_garray* x, int* size, t_word** vec) {
  *size = x->size;
  *vec = x->words;
  return 1;
}

void garray_usedindsp(t_garray* x) { x->used_in_dsp = true; }
void garray_redraw(t_garray*) {}
int garray_npoints(t_garray* x) { return x->size; }

// ---- atoms ----------------------------------------------------------------------------

t_float atom_getfloat(const t_atom* a) { return a->a_type == A_FLOAT ? a->a_w.w_float : 0; }
t_int atom_getint(const t_atom* a) { return static_cast<t_int>(atom_getfloat(a)); }
t_symbol* atom_getsymbol(const t_atom* a) {
  return a->a_type == A_SYMBOL ? a->a_w.w_symbol : &s_float;
}
t_float atom_getfloatarg(int which, int argc, const t_atom* argv) {
  return which < argc ? atom_getfloat(argv + which) : 0;
}
t_int atom_getintarg(int which, int argc, const t_atom* argv) {
  return static_cast<t_int>(atom_getfloatarg(which, argc, argv));
}
t_symbol* atom_getsymbolarg(int which, int argc, const t_atom* argv) {
  return which < argc && argv[which].a_type == A_SYMBOL ? argv[which].a_w.w_symbol : &s_;
}

// ---- console --------------------------------------------------------------------------

void post(const char* fmt, ...) {
  pdhost::check_not_in_callback("post");
  va_list ap;
  va_start(ap, fmt);
  host().posts.push_back(pdhost::format(fmt, ap));
  va_end(ap);
}

void startpost(const char* fmt, ...) {
  pdhost::check_not_in_callback("startpost");
  va_list ap;
  va_start(ap, fmt);
  host().pending_post += pdhost::format(fmt, ap);
  va_end(ap);
}

void poststring(const char* s) {
  host().pending_post += " ";
  host().pending_post += s;
}

void postfloat(t_floatarg f) {
  char buf[64];
  snprintf(buf, sizeof buf, " %g", f);
  host().pending_post += buf;
}

void endpost(void) {
  host().posts.push_back(host().pending_post);
  host().pending_post.clear();
}

void pd_error(const void*, const char* fmt, ...) {
  pdhost::check_not_in_callback("pd_error");
  va_list ap;
  va_start(ap, fmt);
  host().errors.push_back(pdhost::format(fmt, ap));
  va_end(ap);
}

void logpost(const void*, int, const char* fmt, ...) {
  pdhost::check_not_in_callback("logpost");
  va_list ap;
  va_start(ap, fmt);
  host().posts.push_back(pdhost::format(fmt, ap));
  va_end(ap);
}

void verbose(int, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  host().posts.push_back(pdhost::format(fmt, ap));
  va_end(ap);
}

}  // extern "C"

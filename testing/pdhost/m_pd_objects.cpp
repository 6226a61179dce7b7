// Pd's C interface (m_pd.h), the part a plug-in uses to exist: symbols, memory, classes
// and their methods, objects and the messages sent to them, inlets and outlets.
#include "host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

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
// The empty symbol, which dispatch uses for missing symbol arguments.
t_symbol s_ = {"", nullptr, nullptr};

using pdhost::host;

extern "C" {

// Each name is interned once. The symbol's name points at the map key's own characters, which stay
// in place because map nodes do not move and the table is never destroyed.
t_symbol* gensym(const char* s) {
  auto& table = pdhost::symbol_table();
  auto it = table.find(s);
  if (it != table.end()) return it->second;
  // The name is set after insertion, so that it points into the stored key and not into the
  // caller's string.
  auto* sym = new t_symbol{nullptr, nullptr, nullptr};
  auto inserted = table.emplace(s, sym).first;
  sym->s_name = inserted->first.c_str();
  return sym;
}

// Memory is zeroed. A request of 0 still gets one byte while the recorded size stays 0, and each
// block is tracked so that freebytes can check it and bytes counts what is outstanding.
void* getbytes(size_t nbytes) {
  pdhost::check_not_in_callback("getbytes");
  void* p = std::calloc(nbytes ? nbytes : 1, 1);
  host().allocations[p] = nbytes;
  host().bytes += static_cast<long>(nbytes);
  return p;
}

// An unknown pointer is refused with a fault and is not freed. A wrong size is reported, but the
// block is still freed and its recorded size subtracted.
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

// Always a fresh block holding the old contents up to the smaller size, with any rest zero.
// Example: growing 4 bytes to 8 copies 4 bytes. A null x is a plain allocation.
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
  // Types are read up to A_NULL, read as int because enum arguments are promoted through varargs.
  for (t_atomtype t = first; t != A_NULL; t = static_cast<t_atomtype>(va_arg(ap, int))) {
    types.push_back(t);
  }
  return types;
}

// class_storage owns the class for the whole run. A named class is also registered by name,
// replacing any earlier class with that name.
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

// An alias is a separate record holding only a creator and its argument types, registered under
// the new name with no methods or size.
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
  // The five special selectors fill their own slots, replacing any earlier one, and their argument
  // types are dropped. Other selectors are appended, and typedmess uses the first match.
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
// Pointer methods and help symbols are accepted and ignored.
void class_addpointer(t_class*, t_method) {}
void class_sethelpsymbol(t_class*, t_symbol*) {}
// The onset is the byte offset of the float that a float message sets when the class has no float
// method; 0 means none.
void class_domainsignalin(t_class* c, int onset) { c->signal_onset = onset; }
const char* class_getname(const t_class* c) { return c->name ? c->name->s_name : ""; }

// ---- objects --------------------------------------------------------------------------

t_pd* pd_new(t_class* cls) {
  // Allocated through getbytes, so the object is zeroed and counted. Its first word is set to the
  // class, which dispatch reads as *x.
  auto* x = static_cast<t_pd*>(getbytes(cls->size));
  *x = cls;
  pdhost::ObjectInfo info;
  info.cls = cls;
  info.order = host().next_order++;
  // Index 0 stands for the main inlet, which has no t_inlet; a class with CLASS_NOINLET has none.
  if (!(cls->flags & CLASS_NOINLET)) info.inlets.push_back(nullptr);
  host().objects[reinterpret_cast<t_object*>(x)] = std::move(info);
  return x;
}

void pd_free(t_pd* x) {
  t_class* c = *x;
  // The free method runs first, while the object's inlets, outlets and record still exist.
  if (c->free_method) reinterpret_cast<void (*)(t_pd*)>(c->free_method)(x);
  auto* object = reinterpret_cast<t_object*>(x);
  if (pdhost::ObjectInfo* info = pdhost::info_of(object)) {
    // Slots cleared by inlet_free or outlet_free hold nullptr, and deleting nullptr does nothing.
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
  // Freed with the class size, matching the getbytes in pd_new.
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
  // Only arrays can be found; any other class gives nullptr. The returned pointer is the _garray's
  // first member.
  if (c != garray_class) return nullptr;
  auto it = host().arrays.find(s->s_name);
  return it == host().arrays.end() ? nullptr : &it->second->pd;
}

// ---- inlets and outlets ---------------------------------------------------------------

static t_inlet* add_inlet(t_object* owner, t_inlet* in) {
  // An inlet for an unknown owner is deleted and nullptr returned, with a fault.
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
  // signal as the first selector makes a signal inlet; anything else forwards to dest, and a null
  // s1 accepts any selector.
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
  // f is the value this inlet carries while unconnected.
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

// Each outlet call wraps its value in atoms and goes through emit, which records and delivers it.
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
  // The selector argument is ignored; a list always goes out as list.
  pdhost::emit(x, &s_list, argc, argv);
}
void outlet_anything(t_outlet* x, t_symbol* s, int argc, t_atom* argv) {
  pdhost::emit(x, s, argc, argv);
}

}  // extern "C"

// The host as a whole: its state, the symbol table and the checks every layer makes.
#include "host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pdhost {

// A single host per process, built on first use.
Host& host() {
  static Host h;
  return h;
}

// Symbols live for the whole process, as in Pd; the table is never destroyed.
std::map<std::string, t_symbol*>& symbol_table() {
  // Seeded with Pd's built-in symbols, so that gensym of their names returns those same globals
  // and pointer tests such as s == &s_float hold.
  static auto* table = new std::map<std::string, t_symbol*>{
      {"pointer", &s_pointer}, {"float", &s_float}, {"symbol", &s_symbol},
      {"bang", &s_bang},       {"list", &s_list},   {"anything", &s_anything},
      {"signal", &s_signal},   {"#N", &s__N},       {"#X", &s__X},
      {"x", &s_x},             {"y", &s_y},         {"", &s_}};
  return *table;
}

// Faults are only collected; nothing is printed or stopped.
void fault(const std::string& text) { host().faults.push_back(text); }

std::string format(const char* fmt, va_list ap) {
  char buf[4096];
  // vsnprintf cuts longer text to 4095 characters.
  vsnprintf(buf, sizeof buf, fmt, ap);
  return buf;
}

void check_not_in_callback(const char* what) {
  const char* callback = host().callback;
  // The one exception: a clock callback while clock_may_allocate is set.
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
    // A shared empty record lets callers go on without a null check; every such call gets the same
    // record.
    static ObjectInfo none;
    return none;
  }
  return *info;
}

const char* class_name_of(t_pd* x) { return (*x)->name ? (*x)->name->s_name : "?"; }

void free_live_objects() {
  Host& h = host();
  std::vector<std::pair<long, t_object*>> alive;
  // The objects are copied out first, because pd_free erases entries from h.objects while it runs.
  for (auto& [object, info] : h.objects) alive.emplace_back(info.order, object);
  // Descending creation order frees the newest object first.
  std::sort(alive.rbegin(), alive.rend());
  for (auto& [unused, object] : alive) pd_free(&object->ob_pd);
}

}  // namespace pdhost

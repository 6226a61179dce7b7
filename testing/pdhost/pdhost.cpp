// The test API of pdhost.h: the host as a whole, objects, messages and what they emitted,
// and the fixture. Signal processing and time are in signal.cpp, arrays in arrays.cpp.
#include "host.h"

#include <algorithm>
#include <cstdlib>

namespace pdhost {

// ---- Arg / Emission -------------------------------------------------------------------

t_atom Arg::atom() const {
  t_atom a;
  if (is_symbol) {
    // Symbol arguments are interned, so equal strings give the same t_symbol pointer.
    SETSYMBOL(&a, gensym(s.c_str()));
  } else {
    SETFLOAT(&a, f);
  }
  return a;
}

float Emission::number(int i) const {
  // An index past the end, or a non-float atom, gives 0.
  return i < static_cast<int>(atoms.size()) && atoms[i].a_type == A_FLOAT ? atoms[i].a_w.w_float
                                                                          : 0.0f;
}

// ---- host as a whole ------------------------------------------------------------------

void reset() {
  Host& h = host();
  // Objects go first because their free methods may call clock_free and freebytes, which look up
  // the clock list and allocation records cleared below.
  free_live_objects();
  // Only clocks still listed after the objects are freed are deleted here.
  for (_clock* c : h.clocks) delete c;
  for (auto& [name, array] : h.arrays) {
    delete[] array->words;
    delete array;
  }
  // Leftover getbytes blocks are freed so the next test starts with bytes at 0.
  for (auto& [p, size] : h.allocations) std::free(p);
  // Classes are forgotten, so each test must call a class's setup function again before create().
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
  // The defaults are: recording on, 44100 Hz, blocks of 64 and DSP switched off.
  h.recording = true;
  h.next_order = 0;
  h.next_dsp_order = 0;
  h.dsp_running = false;
  h.sr = 44100;
  h.block = 64;
  h.callback = nullptr;
  h.clock_may_allocate = false;
  garray_class->name = gensym("array");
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
  // The creator gets the atoms through the class's declared argument types, and the new object
  // comes back through made.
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
  // Index 0 is the main inlet, so the valid range is 0 to inlet_count - 1.
  if (inlet < 0 || inlet >= static_cast<int>(info.inlets.size())) {
    fault("no inlet " + std::to_string(inlet));
    return;
  }
  std::vector<t_atom> atoms;
  for (const Arg& a : args) atoms.push_back(a.atom());
  t_symbol* s = gensym(selector.c_str());
  // The main inlet dispatches to the object's own methods. Other inlets go through inlet_receive,
  // which applies what the inlet was made for: a float inlet stores the value, and a renaming
  // inlet turns "float" into another selector.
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
  // A freed outlet slot counts as not signal.
  return outlet >= 0 && outlet < static_cast<int>(info.outlets.size()) &&
         info.outlets[outlet] && info.outlets[outlet]->type == &s_signal;
}

void connect(t_object* from, int outlet, t_object* to, int inlet) {
  ObjectInfo& info = checked_info(from);
  // Only the outlet is checked. The target object and inlet are stored as given.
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
      // Uses atom 0 of the emission.
      out.push_back(e.number());
    }
  }
  return out;
}

int bangs(t_object* object, int outlet) {
  int n = 0;
  for (const Emission& e : host().emissions) {
    // The bool comparison adds 1 for each matching bang and 0 otherwise.
    n += e.object == object && e.outlet == outlet && e.selector == "bang";
  }
  return n;
}

void clear_emissions() { host().emissions.clear(); }
void allow_clock_allocation(bool on) { host().clock_may_allocate = on; }
void record_emissions(bool on) { host().recording = on; }

// ---- fixture --------------------------------------------------------------------------

void Test::SetUp() { reset(); }

void Test::TearDown() {
  Host& h = host();
  // Live objects are freed first so their clocks and getbytes memory are given back before the
  // checks below.
  free_live_objects();
  for (_clock* c : h.clocks) {
    // Reports one failure per clock left over.
    ADD_FAILURE() << "a clock was not freed";
    (void)c;
  }
  EXPECT_EQ(h.bytes, 0) << "bytes taken with getbytes and never given back";
  for (const std::string& f : h.faults) ADD_FAILURE() << "host fault: " << f;
  // Resets again so the faults and records of this test are gone before the next one.
  reset();
}

}  // namespace pdhost

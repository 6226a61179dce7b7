// The DSP chain and the scheduler, as m_sched.c runs them: clocks due before the end of a
// tick fire first, then logical time advances by one block and the chain runs once.
#include "host.h"

#include <algorithm>

namespace pdhost {
namespace {

// The objects given to dsp(), in the order they were first given.
std::vector<t_object*> dsp_objects_in_order() {
  // Pairs sort by dsp_order, so the result is the order of first dsp() calls whatever the map's
  // own order.
  std::vector<std::pair<long, t_object*>> order;
  for (auto& [object, info] : host().objects) {
    // A negative dsp_order marks an object never given to dsp().
    if (info.dsp_order >= 0) order.emplace_back(info.dsp_order, object);
  }
  std::sort(order.begin(), order.end());
  std::vector<t_object*> objects;
  for (auto& [unused, object] : order) objects.push_back(object);
  return objects;
}

void fire_clocks_before(double limit, bool inclusive) {
  Host& h = host();
  for (;;) {
    _clock* next = nullptr;
    for (_clock* c : h.clocks) {
      // run_blocks passes false, firing only clocks strictly before the tick's end. advance_ms
      // passes true, also firing clocks exactly at the target.
      bool due = c->set && (inclusive ? c->settime <= limit : c->settime < limit);
      // Picks the earliest set time, with ties broken by the lower sequence number.
      if (due && (!next || c->settime < next->settime ||
                  (c->settime == next->settime && c->sequence < next->sequence))) {
        next = c;
      }
    }
    // The list is scanned again after each call, so a callback that re-arms its clock within the
    // limit fires again in the same pass. A 1 ms clock over 145.12 ms fires 145 times.
    if (!next) return;
    // now is set to the clock's time before the call, so a clock_delay inside the callback
    // measures from that time.
    h.now = next->settime;
    // The clock is unset before the call so the callback can set it again.
    next->set = false;
    h.callback = "a clock callback";
    reinterpret_cast<void (*)(void*)>(next->fn)(next->owner);
    h.callback = nullptr;
  }
}

void run_chain_once() {
  Host& h = host();
  for (t_object* object : dsp_objects_in_order()) {
    ObjectInfo& info = h.objects[object];
    for (size_t i = 0; i < info.in_vecs.size(); i++) {
      std::vector<t_sample>& v = info.in_vecs[i];
      for (size_t k = 0; k < v.size(); k++) {
        // An input with a function gets fn(sample index since dsp()). Otherwise every sample is
        // the inlet's stored scalar, 0 unless a float set it.
        v[k] = info.input_fns[i] ? info.input_fns[i](info.samples_done + static_cast<long>(k))
                                 : *info.scalars[i];
      }
    }
    for (std::vector<t_int>& entry : info.chain) {
      auto perform = reinterpret_cast<t_perfroutine>(entry[0]);
      h.callback = "a perform routine";
      // The routine gets the whole entry, word 0 included, as in Pd.
      t_int* next = perform(entry.data());
      h.callback = nullptr;
      // With 3 arguments the routine must return w + 4, one past its last word.
      if (next != entry.data() + entry.size()) {
        fault("perform routine returned the wrong pointer");
      }
    }
    for (size_t i = 0; i < info.out_vecs.size(); i++) {
      // Each block is appended, so output() holds every sample since dsp().
      info.outputs[i].insert(info.outputs[i].end(), info.out_vecs[i].begin(),
                             info.out_vecs[i].end());
    }
    // The count advances by one block, measured from an input vector or else an output vector.
    if (!info.in_vecs.empty()) info.samples_done += static_cast<long>(info.in_vecs[0].size());
    else if (!info.out_vecs.empty()) info.samples_done += static_cast<long>(info.out_vecs[0].size());
  }
}

}  // namespace

void restart_dsp() {
  Host& h = host();
  // Uses the sample rate and block size of the last dsp() call.
  for (t_object* object : dsp_objects_in_order()) dsp(object, h.sr, h.block);
}

// ---- signal processing ----------------------------------------------------------------

void dsp(t_object* object, t_float sr, int block) {
  Host& h = host();
  ObjectInfo& info = checked_info(object);
  // Sample rate and block size are host-wide, so the last dsp() call sets them for all objects.
  h.sr = sr;
  h.block = block;
  info.scalars.clear();
  // A nonzero signal_onset gives the main signal inlet's scalar, inside the object itself.
  if (info.cls->signal_onset) {
    info.scalars.push_back(reinterpret_cast<t_float*>(reinterpret_cast<char*>(object) +
                                                      info.cls->signal_onset));
  }
  for (t_inlet* in : info.inlets) {
    if (in && in->kind == _inlet::kSignal) info.scalars.push_back(&in->scalar);
  }
  int n_in = static_cast<int>(info.scalars.size());
  int n_out = 0;
  // Only signal outlets get vectors. A freed slot counts as none.
  for (t_outlet* out : info.outlets) n_out += out && out->type == &s_signal;

  info.chain.clear();
  // The vectors are allocated anew, so pointers from an earlier dsp() call, and perform entries
  // holding them, no longer apply. The chain is emptied first.
  info.in_vecs.assign(n_in, std::vector<t_sample>(block, 0));
  info.out_vecs.assign(n_out, std::vector<t_sample>(block, 0));
  info.input_fns.resize(n_in);
  // Recorded output starts over, so output() is empty right after a restart.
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
  // Only the first call assigns an order, so later dsp() calls keep the object's place in the
  // chain.
  if (info.dsp_order < 0) info.dsp_order = h.next_dsp_order++;
  h.dsp_running = true;

  t_symbol* dsp_symbol = gensym("dsp");
  for (const MethodEntry& m : info.cls->methods) {
    // The first "dsp" method gets the inputs then the outputs in sp. Without one, a fault is
    // recorded.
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
  // Restarts every object in the chain with the last sample rate and block size.
  restart_dsp();
  host().dsp_running = true;
}

void set_input(t_object* object, int index, std::function<t_sample(long)> fn) {
  ObjectInfo& info = checked_info(object);
  // input_fns is sized by dsp(), so set_input before dsp() always faults.
  if (index < 0 || index >= static_cast<int>(info.input_fns.size())) {
    fault("set_input: no signal input " + std::to_string(index) + " (call dsp() first)");
    return;
  }
  info.input_fns[index] = std::move(fn);
}

t_sample* input_vector(t_object* object, int index) {
  // at() throws on a bad index rather than recording a fault.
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
    // One block in host units: 64 samples at 44100 Hz is 1.4512 ms, or 1.4512 * kUnitsPerMs.
    double next = h.now + 1000.0 * kUnitsPerMs * h.block / h.sr;
    fire_clocks_before(next, false);
    h.now = next;
    // With DSP off, time still advances and clocks still fire.
    if (h.dsp_running) run_chain_once();
  }
}

// ---- time -----------------------------------------------------------------------------

double now_ms() { return host().now / kUnitsPerMs; }

void advance_ms(double ms) {
  double target = host().now + ms * kUnitsPerMs;
  // Clocks set exactly at the target fire before now reaches it.
  fire_clocks_before(target, true);
  host().now = target;
}

bool clock_is_set(t_clock* clock) { return clock && clock->set; }

}  // namespace pdhost

// Cost of velkor_rec~'s perform routine per recorded sample ("ns_per_sample"),
// including its batched autosave writes, for a first take and for an overdub (degrade
// filter off and on), with the sync outlet unconnected and connected.
//
// Each figure also holds the host double's cost of running a block ("Idle": DSP on, not
// recording) and of taking each sync value ("SyncDelivery": the same number of
// outlet_float calls alone). "Connected" delivers every sync value to an object through
// the double, whose dispatch (selector strings, argument vectors) is far heavier than
// Pd's few nanoseconds per message; the recorder's own cost is roughly a figure minus
// Idle and the matching SyncDelivery. In Pd, a connected sync outlet costs the recorder's
// own figure plus whatever the receiving objects do with 44100 messages a second.
#include "pdhost.h"
#include "velkor_rec_tilde.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kBlock = 64;
constexpr int kArraySize = 441000;  // 10 s at 44.1 kHz

// A receiver for the sync outlet that only keeps the last value.
struct Sink {
  t_object x_obj;
  t_float last;
};
t_class* sink_class;

void* sink_new() { return pd_new(sink_class); }
void sink_float(Sink* x, t_floatarg f) { x->last = f; }

class Session {
 public:
  explicit Session(bool connected) {
    pdhost::reset();
    pdhost::record_emissions(false);
    velkor_rec_tilde_setup();
    sink_class = class_new(gensym("sink"), velkor::creator(sink_new), nullptr, sizeof(Sink),
                           CLASS_DEFAULT, A_NULL);
    class_addfloat(sink_class, velkor::method(sink_float));

    char pattern[] = "/tmp/velkor-bench-XXXXXX";
    dir_ = mkdtemp(pattern) ? pattern : "";
    pdhost::make_array("buf", kArraySize);
    rec_ = pdhost::create("velkor_rec~", {"buf", dir_});
    if (connected) {
      sink_ = pdhost::create("sink");
      pdhost::connect(rec_, 1, sink_, 0);
    }
    pdhost::float_to_inlet(rec_, 1, 0.25f);  // a constant input signal
    pdhost::dsp(rec_, 44100, kBlock);
  }

  ~Session() {
    pdhost::destroy(rec_);
    if (sink_) pdhost::destroy(sink_);
    for (const std::string& fault : pdhost::faults()) fprintf(stderr, "fault: %s\n", fault.c_str());
    pdhost::reset();
    pdhost::record_emissions(true);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  t_velkor_rec_tilde* rec() const { return reinterpret_cast<t_velkor_rec_tilde*>(rec_); }
  void send(const std::string& selector, const pdhost::Args& args = {}) {
    pdhost::send(rec_, selector, args);
  }

  // A held loop over the whole array, overdubbed from its start.
  void start_overdub(bool degrade) {
    pdhost::float_to_inlet(rec_, 3, kArraySize);
    send("loaded");
    send("length", {1});
    send("dub", {0.9});
    send("degfilt", {degrade ? 1 : 0});
    pdhost::float_to_inlet(rec_, 5, 1.5f);  // drive
    pdhost::float_to_inlet(rec_, 6, 0.3f);  // dry
    send("rec", {1});
  }

 private:
  std::string dir_;
  t_object* rec_ = nullptr;
  t_object* sink_ = nullptr;
};

void report_per_sample(benchmark::State& state) {
  state.counters["ns_per_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Idle(benchmark::State& state) {
  Session session(false);
  for (auto _ : state) pdhost::run_blocks(1);
  report_per_sample(state);
}

void FirstTake(benchmark::State& state) {
  Session session(state.range(0) != 0);
  session.send("rec", {1});
  for (auto _ : state) {
    if (session.rec()->recorder.write_pos > kArraySize - 2 * kBlock) {
      // Start over before the array fills and the take turns into an overdub.
      state.PauseTiming();
      session.send("bang");
      session.send("rec", {1});
      state.ResumeTiming();
    }
    pdhost::run_blocks(1);
  }
  report_per_sample(state);
}

void Overdub(benchmark::State& state) {
  Session session(state.range(0) != 0);
  session.start_overdub(state.range(1) != 0);
  for (auto _ : state) pdhost::run_blocks(1);
  report_per_sample(state);
}

void SyncDelivery(benchmark::State& state) {
  Session session(state.range(0) != 0);
  t_outlet* sync = session.rec()->out_sync;
  for (auto _ : state) {
    for (int i = 0; i < kBlock; i++) outlet_float(sync, 0.5f);
  }
  report_per_sample(state);
}

BENCHMARK(Idle);
BENCHMARK(FirstTake)->ArgName("connected")->Arg(0)->Arg(1);
BENCHMARK(Overdub)->ArgNames({"connected", "degrade"})->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(SyncDelivery)->ArgName("connected")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();

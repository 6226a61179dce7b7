// velkor_play~: what a crossfade rebuild, a signal block and the control tick cost.
//
//   Crossfade/tabulated, Crossfade/sincosf  one loop crossfade of n samples, from the
//       tabulated curve and from sincosf per sample (as every 2 ms refresh would cost).
//   Perform/<speed x100>/<position outlet connected>  the perform routine alone, per
//       output sample; HostOutlet is what one outlet_float costs in the host double, to
//       be subtracted (Pd's own outlet_float to an unconnected outlet costs next to
//       nothing).
//   Tick/<units>  the control tick per millisecond, playing a whole-recording window, and
//       its share of the time that a millisecond of playback (tick plus 44.1 samples of
//       perform routine at speed 1) takes.
#include "crossfade_curve.h"
#include "pdhost.h"
#include "velkor_play_tilde.h"

#include "../externals/player/tests/reference_crossfade.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

extern "C" void velkor_play_tilde_setup(void);

namespace {

using velkor::t_velkor_play_tilde;

std::vector<t_word> noise(int n, unsigned seed) {
  std::vector<t_word> words(static_cast<size_t>(n));
  for (t_word& w : words) {
    seed = seed * 1664525u + 1013904223u;
    w.w_float = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  return words;
}

void Crossfade_tabulated(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto curve = std::make_unique<velkor::CrossfadeCurve>();
  curve->len = 0;
  velkor::tabulate_crossfade(curve.get(), n);
  std::vector<t_word> out = noise(n, 1), in = noise(n, 2), dest(static_cast<size_t>(n));
  for (auto _ : state) {
    velkor::mix_crossfade(*curve, out.data(), in.data(), dest.data());
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
}

void Crossfade_sincosf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<t_word> out = noise(n, 1), in = noise(n, 2), dest(static_cast<size_t>(n));
  for (auto _ : state) {
    reference::mix_crossfade_per_sample(n, out.data(), in.data(), dest.data());
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(Crossfade_tabulated)->Arg(640)->Arg(8192);
BENCHMARK(Crossfade_sincosf)->Arg(640)->Arg(8192);

// A player looping the whole of a 10-second recording of noise, at `speed`, with a
// crossfade of `units`, its window laid out and playing.
t_object* playing_player(float speed, int units) {
  pdhost::reset();
  pdhost::record_emissions(false);
  velkor_play_tilde_setup();
  const int size = 441000;
  pdhost::make_array("loop", size);
  const std::vector<t_word> samples = noise(size, 3);
  pdhost::fill_array("loop", [&](int i) { return samples[static_cast<size_t>(i)].w_float; });
  t_object* p = pdhost::create("velkor_play~", {"loop"});
  pdhost::send(p, "duration", {size});
  pdhost::send(p, "length", {1});
  pdhost::send(p, "speed", {speed});
  pdhost::send(p, "clkdiv", {4});
  pdhost::dsp(p);
  pdhost::run_blocks(4);
  pdhost::float_to_inlet(p, 2, units);
  pdhost::run_blocks(200);  // past the transition into the crossfaded window
  return p;
}

// Receives the position outlet's floats, as a connected [f] would.
struct Sink {
  t_object x_obj;
};
t_class* sink_class;
void* sink_new() { return pd_new(sink_class); }
void sink_setup() {
  sink_class = class_new(gensym("sink"), reinterpret_cast<t_newmethod>(sink_new), nullptr,
                         sizeof(Sink), 0, A_NULL);
  class_addfloat(sink_class, reinterpret_cast<t_method>(+[](Sink*, t_floatarg) {}));
}

void per_sample(benchmark::State& state, int samples_per_iteration) {
  using benchmark::Counter;
  state.counters["per_sample"] = Counter(samples_per_iteration,
                                         Counter::kIsIterationInvariantRate | Counter::kInvert);
}

void Perform(benchmark::State& state) {
  t_object* p = playing_player(static_cast<float>(state.range(0)) / 100, 10);
  if (state.range(1)) {
    sink_setup();
    pdhost::connect(p, 1, pdhost::create("sink"), 0);
  }
  clock_unset(reinterpret_cast<t_velkor_play_tilde*>(p)->clock);  // the perform routine alone
  for (auto _ : state) pdhost::run_blocks(1);
  per_sample(state, 64);
  pdhost::reset();
}

BENCHMARK(Perform)->ArgsProduct({{100, 137}, {0, 1}});

void HostOutlet(benchmark::State& state) {
  pdhost::reset();
  pdhost::record_emissions(false);
  sink_setup();
  t_object* source = pdhost::create("sink");
  t_outlet* out = outlet_new(source, &s_float);
  if (state.range(0)) pdhost::connect(source, 0, pdhost::create("sink"), 0);
  for (auto _ : state) outlet_float(out, 0.5f);
  per_sample(state, 1);
  pdhost::reset();
}

BENCHMARK(HostOutlet)->Arg(0)->Arg(1);

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Tick(benchmark::State& state) {
  t_object* p = playing_player(1, static_cast<int>(state.range(0)));
  auto* x = reinterpret_cast<t_velkor_play_tilde*>(p);
  while (x->layout.current != &x->layout.seg_low) pdhost::run_blocks(1);  // no crossfade playing

  // A millisecond of the perform routine alone (the clock stopped)...
  clock_unset(x->clock);
  const int blocks = 400;
  auto start = std::chrono::steady_clock::now();
  pdhost::run_blocks(blocks);
  const double perform_ms = seconds_since(start) / (blocks * 64 / 44.1);
  // ...and of the tick alone: an odd tick and an even one, which remixes the crossfades
  // only when the playhead can reach one before the next even tick.
  clock_delay(x->clock, 1);
  int ticks = 0;
  start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    pdhost::advance_ms(2);
    ticks += 2;
  }
  const double tick_ms = seconds_since(start) / ticks;
  state.counters["tick_per_ms"] = tick_ms;
  state.counters["perform_per_ms"] = perform_ms;
  state.counters["tick_share"] = tick_ms / (tick_ms + perform_ms);
  pdhost::reset();
}

BENCHMARK(Tick)->Arg(10)->Arg(128);

}  // namespace

BENCHMARK_MAIN();

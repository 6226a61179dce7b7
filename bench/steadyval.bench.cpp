// One reading costs time proportional to the window: a knob polled every millisecond on
// the message thread must stay far below that budget even at the largest window.
#include "steady_value.h"

#include <benchmark/benchmark.h>

namespace {

void BM_SteadyvalReading(benchmark::State& state) {
  velkor::SteadyValue s{};
  velkor::steadyval_setArgs(&s, static_cast<float>(state.range(0)), 1, 50);
  const float noise[] = {0, 2, -1, 3, -2, 1, -3, 0};
  unsigned i = 0;
  for (auto _ : state) {
    velkor::SteadyOutput out = velkor::steadyval_takeReading(&s, 512 + noise[i++ & 7]);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SteadyvalReading)->Arg(10)->Arg(100);

}  // namespace

BENCHMARK_MAIN();

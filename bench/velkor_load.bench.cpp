// How long "autoload" holds up Pd's scheduler thread for a loop of a given length: the
// whole read happens inside the message, so this is the gap in the audio that a load
// made while playing would cause.
#include "pdhost.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" void velkor_load_setup();

namespace {

void BM_AutoloadLoopOfSeconds(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0)) * 44100;
  char dir_template[] = "/tmp/velkor-load-bench-XXXXXX";
  std::string dir = mkdtemp(dir_template);
  std::string file = dir + "/buf_auto";
  std::vector<float> loop(static_cast<size_t>(samples), 0.25f);
  FILE* out = fopen(file.c_str(), "w");
  fwrite(loop.data(), 4, loop.size(), out);
  fclose(out);

  pdhost::reset();
  velkor_load_setup();
  pdhost::make_array("buf", samples);
  t_object* x = pdhost::create("velkor_load", {"buf", dir, dir});
  pdhost::record_emissions(false);
  for (auto _ : state) {
    pdhost::send(x, "autoload");
  }
  state.SetBytesProcessed(state.iterations() * samples * 4L);
  pdhost::destroy(x);
  pdhost::reset();
  remove(file.c_str());
  remove(dir.c_str());
}
BENCHMARK(BM_AutoloadLoopOfSeconds)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

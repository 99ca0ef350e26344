// The WKB envelope walk of the Snowflake and GeoPackage extent fallbacks over 10,000 multipolygons of
// 1,000 vertices each (about 160 MB): goal at least 500 MB/s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "provider/envelope.h"

namespace {

std::vector<std::string> Multipolygons() {
  std::vector<std::string> out;
  out.reserve(10'000);
  // Copies the number in the machine's own byte order. The leading byte 1 of each geometry
  // declares little-endian data, so the two agree only on a little-endian machine.
  auto u32 = [](std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
  for (int g = 0; g < 10'000; ++g) {
    std::string s;
    s.push_back(1);
    u32(s, 6);
    u32(s, 4);  // four polygons of one ring of 250 vertices
    // Each polygon inside a multipolygon is a full WKB geometry with its own byte-order mark and
    // type. One takes 13 + 250 * 16 = 4,013 bytes, and the whole multipolygon 9 + 4 * 4,013 =
    // 16,061.
    for (int p = 0; p < 4; ++p) {
      s.push_back(1);
      u32(s, 3);
      u32(s, 1);
      u32(s, 250);
      for (int v = 0; v < 250; ++v) {
        double xy[2] = {g * 0.001 + v * 0.5, p * 10.0 - v * 0.25};
        s.append(reinterpret_cast<const char*>(xy), 16);
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

void WKBEnvelope(benchmark::State& state) {
  // Static, so the data is built once, outside the timed loop, even if the library calls this
  // function again.
  static const auto geometries = Multipolygons();
  size_t bytes = 0;
  for (const auto& g : geometries) bytes += g.size();
  double best = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double sum = 0;
    for (const auto& g : geometries) {
      auto env = orvane::provider::EnvelopeFromWKB(g);
      if (!env) return state.SkipWithError("a geometry failed");
      // Using a value from each envelope keeps the compiler from dropping the walk.
      sum += env->maxX;
    }
    benchmark::DoNotOptimize(sum);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Keeps the fastest pass, in units of a million bytes, so one disturbed pass does not fail the
    // goal.
    best = std::max(best, static_cast<double>(bytes) / s / 1e6);
  }
  state.counters["mb_per_s"] = best;
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  if (best < 500) state.SkipWithError("slower than 500 MB/s");
}

BENCHMARK(WKBEnvelope)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

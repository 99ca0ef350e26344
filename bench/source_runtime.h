// The report runtime the benchmarks run: the one `make runtime` builds in the source tree.
#pragma once

#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "jasper/runtime.h"

namespace orvane::bench {

// The source tree's tools/jasper-preview; none, with the benchmark skipped and why, when missing.
inline std::optional<jasper::Runtime> SourceTreeRuntime(benchmark::State& state) {
  jasper::Host h = jasper::Host::Current();
  auto base = h.getenv;
  h.getenv = [base](const std::string& name) {
    if (name == "ORVANE_JASPER_HOME") return std::string(ORVANE_SOURCE_DIR) + "/tools/jasper-preview";
    return base(name);
  };
  auto rt = jasper::FindRuntime(h);
  if (!rt) {
    state.SkipWithError(("report runtime: " + rt.error().message()).c_str());
    return std::nullopt;
  }
  return *rt;
}

}  // namespace orvane::bench

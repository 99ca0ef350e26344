// The readers a user could pick instead of the document sources (DuckDB, python-calamine, Python's
// json, lxml, SQLite), each run in a fresh Python of the test virtual environment that
// scripts/bootstrap makes, and the side-by-side line every document benchmark prints.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/process.h"
#include "base/strings.h"
#include "bench_figures.h"

namespace orvane::bench {

struct PeerFigures {
  double ms = -1;      // the peer's own time for the work, measured inside it
  double peakKB = -1;  // the peak resident size of its whole process
  json::Value all;     // everything it printed
  std::string error;
};

// Imports and a report(ms) that every peer script ends with.
// The peak is the process's own high-water mark since it started running Python: what
// getrusage tells would count the pages of the benchmark process it was forked from.
inline constexpr const char* kPeerPrelude = R"py(
import json, resource, statistics, sys, time
def peak_kb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
def report(ms):
    print(json.dumps({"ms": ms, "peak_kb": peak_kb()}))
)py";

inline std::string PeerPython() { return std::string(ORVANE_SOURCE_DIR) + "/.venv-tests/bin/python"; }

// Runs a child that prints its figures as one JSON line ({"ms", "peak_kb"}) last.
inline PeerFigures RunFigures(process::Command c) {
  c.timeout = std::chrono::minutes(5);
  PeerFigures f;
  auto r = process::Run(c);
  if (!r) {
    f.error = r.error().message();
    return f;
  }
  if (!r->Success()) {
    f.error = r->FailureText() + ": " + strings::TrimSpace(r->err).substr(0, 400);
    return f;
  }
  const std::string out = strings::TrimSpace(r->out);
  const size_t nl = out.rfind('\n');
  json::Value v = json::Value::parse(nl == std::string::npos ? out : out.substr(nl + 1), nullptr, false);
  if (v.is_discarded() || !v.contains("ms")) {
    f.error = "the child printed no figures: " + out.substr(0, 200);
    return f;
  }
  f.ms = v["ms"].get<double>();
  f.peakKB = v["peak_kb"].get<double>();
  f.all = std::move(v);
  return f;
}

// Runs the script (after the prelude) with the arguments and standard input.
inline PeerFigures RunPeer(const std::string& script, const std::vector<std::string>& args,
                           const std::string& input = {}) {
  process::Command c;
  c.path = PeerPython();
  c.args = {"-c", std::string(kPeerPrelude) + script};
  c.args.insert(c.args.end(), args.begin(), args.end());
  c.input = input;
  auto f = RunFigures(std::move(c));
  if (!f.error.empty()) f.error += " (scripts/bootstrap makes .venv-tests)";
  return f;
}

// The program's own reader in a fresh process (bench/document_child.cpp).
inline PeerFigures RunProgram(const std::vector<std::string>& args) {
  process::Command c;
  c.path = ORVANE_DOC_CHILD;
  c.args = args;
  return RunFigures(std::move(c));
}

// One figure of the program beside the peer's, with the ratio: printed, kept as counters, and a
// ratio over the goal (when there is one) marks the benchmark as failed.
inline void SideBySide(benchmark::State& state, const std::string& what, const std::string& unit,
                       double program, const std::string& peer, double peerValue, double goal) {
  const double ratio = peerValue > 0 ? program / peerValue : 0;
  std::fprintf(stderr, "  %s: program %.1f %s, %s %.1f %s, ratio %.2f%s\n", what.c_str(), program,
               unit.c_str(), peer.c_str(), peerValue, unit.c_str(), ratio,
               goal > 0 ? fmt::format(" (goal at most {})", goal).c_str() : "");
  state.counters["program_" + unit] = program;
  state.counters["peer_" + unit] = peerValue;
  state.counters["ratio"] = ratio;
  if (goal > 0) {
    Figure(what + " against " + peer, "ratio ≤ " + Number(goal, 0),
           Number(ratio, 2) + " (" + Number(program, 1, unit) + " vs " + Number(peerValue, 1, unit) + ")",
           ratio <= goal);
  }
  if (goal > 0 && ratio > goal) state.SkipWithError((what + ": over the goal").c_str());
}

// A peak resident size against the size of what was read, for the closing table of `make bench`:
// at most `goal` times `base` (e.g. "the file").
inline bool PeakFigure(const std::string& what, double programKB, double baseKB, const std::string& base,
                       double goal) {
  const bool met = baseKB > 0 && programKB <= goal * baseKB;
  Figure(what + " peak", "≤ " + Number(goal, 0) + "× " + base,
         Number(baseKB > 0 ? programKB / baseKB : 0, 2) + "× " + base + " (" + Number(programKB / 1024, 1, "MiB") + ")",
         met);
  return met;
}

}  // namespace orvane::bench

// The figures `make bench` gathers into one table at its end. Each benchmark that checks a goal
// appends one line per figure to the file ORVANE_BENCH_TABLE names (nothing when it is unset):
//   figure<TAB>goal<TAB>measured<TAB>met|missed
// A figure recorded more than once keeps its last line (a benchmark function runs several times
// while the library settles its iteration count; the last run is the measured one).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::bench {

inline void Figure(std::string_view figure, std::string_view goal, std::string_view measured, bool met) {
  const char* path = std::getenv("ORVANE_BENCH_TABLE");
  if (path == nullptr || *path == '\0') return;
  std::string line;
  for (std::string_view part : {figure, goal, measured}) {
    for (char c : part) line += (c == '\t' || c == '\n') ? ' ' : c;
    line += '\t';
  }
  line += met ? "met\n" : "missed\n";
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fputs(line.c_str(), f);
    std::fclose(f);
  }
}

// `value` in `unit` with `digits` decimals, e.g. Number(0.2412, 2, "ms") is "0.24 ms".
inline std::string Number(double value, int digits, std::string_view unit = {}) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, value);
  std::string s = buf;
  if (!unit.empty()) s += " " + std::string(unit);
  return s;
}

// The median of the values; NAN for none.
inline double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// A figure whose goal is an upper bound: "≤ goal unit"; returns whether it is met.
inline bool AtMost(std::string_view figure, double measured, double goal, int digits,
                   std::string_view unit = {}) {
  bool met = std::isfinite(measured) && measured <= goal;
  Figure(figure, "≤ " + Number(goal, digits, unit), Number(measured, digits, unit), met);
  return met;
}

}  // namespace orvane::bench

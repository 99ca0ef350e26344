// For tests of readers of outside input: documents nested past any real one, and seeded byte
// edits of sample answers for mutation loops.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::hostile {

// The nesting depths every reader is tried with.
inline constexpr int kLevels[] = {1000, 20000, 100000};

// levels nested <name> elements around inner.
inline std::string NestedXML(std::string_view name, int levels, std::string_view inner = "") {
  std::string out;
  out.reserve((name.size() * 2 + 5) * static_cast<size_t>(levels) + inner.size());
  for (int i = 0; i < levels; ++i) out.append("<").append(name).append(">");
  out.append(inner);
  for (int i = 0; i < levels; ++i) out.append("</").append(name).append(">");
  return out;
}

// [[…]] levels deep.
inline std::string NestedArrays(int levels) {
  return std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']');
}

// {"a":{"a":…{}}} levels deep.
inline std::string NestedObjects(int levels) {
  std::string out;
  for (int i = 1; i < levels; ++i) out += "{\"a\":";
  out += "{}";
  return out + std::string(static_cast<size_t>(levels - 1), '}');
}

// Random inserts, deletes and replacements of a few bytes of one of the samples, from a seed
// printed once so that a failing run can be repeated.
class Mutator {
 public:
  Mutator(std::vector<std::string> samples, std::string alphabet)
      : samples_(std::move(samples)), alphabet_(std::move(alphabet)), seed_(std::random_device{}()), rng_(seed_) {
    std::printf("mutation seed %u\n", seed_);
  }

  std::string Next() {
    std::string s = samples_[rng_() % samples_.size()];
    const int edits = 1 + static_cast<int>(rng_() % 6);
    for (int e = 0; e < edits; ++e) {
      const size_t at = s.empty() ? 0 : rng_() % (s.size() + 1);
      const char c = alphabet_[rng_() % alphabet_.size()];
      switch (rng_() % 3) {
        case 0: s.insert(s.begin() + static_cast<long>(at), c); break;
        case 1: if (at < s.size()) s.erase(at, 1); break;
        default: if (at < s.size()) s[at] = c; break;
      }
    }
    return s;
  }

  unsigned seed() const { return seed_; }

 private:
  std::vector<std::string> samples_;
  std::string alphabet_;
  unsigned seed_;
  std::mt19937 rng_;
};

}  // namespace orvane::hostile

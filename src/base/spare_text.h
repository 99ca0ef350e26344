// One large text buffer kept between answers. A megabyte answer built in fresh memory is
// fresh pages for the kernel to map and clear on every call (the hosts map each allocation of
// a megabyte or more on its own and give it back when freed); the host hands a sent answer's
// buffer back here and the next answer is written into it.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

namespace orvane::spare_text {

namespace detail {
// Buffers smaller than this come from the allocator's pools anyway; larger ones are not kept,
// so at most this much stays held.
inline constexpr size_t kKeptFrom = size_t{1} << 20;
inline constexpr size_t kKeptUpTo = size_t{32} << 20;
struct Held {
  std::mutex mu;
  std::string text;
};
// Never destroyed: a host thread may hand a buffer back while the program ends.
inline Held& held() {
  static Held* h = new Held;
  return *h;
}
}  // namespace detail

// An empty text with room for at least `size` bytes: the kept buffer when it is large enough.
inline std::string Take(size_t size) {
  std::string out;
  if (size >= detail::kKeptFrom) {
    detail::Held& h = detail::held();
    std::lock_guard<std::mutex> lock(h.mu);
    if (h.text.capacity() >= size) {
      out = std::move(h.text);
      h.text = std::string();
    }
  }
  out.clear();
  out.reserve(size);
  return out;
}

// Keeps the buffer of a text no longer needed for the next Take, when it is the largest held.
inline void Give(std::string&& text) {
  const size_t capacity = text.capacity();
  if (capacity < detail::kKeptFrom || capacity > detail::kKeptUpTo) return;
  detail::Held& h = detail::held();
  std::string previous;
  std::lock_guard<std::mutex> lock(h.mu);
  if (h.text.capacity() >= capacity) return;
  previous = std::move(h.text);
  h.text = std::move(text);
}

}  // namespace orvane::spare_text

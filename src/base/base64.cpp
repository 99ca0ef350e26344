/*
 * Packs each three bytes into a 24-bit number and writes it as four letters; the two public
 * functions differ only in alphabet and padding.
 */
#include "base/base64.h"

#include <cstdint>

namespace orvane::base64 {
namespace {

std::string encode(std::string_view data, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  // One or two bytes remain, and the missing ones count as zero bits. "f" is 0x66, so n is
  // 0x660000: indices 25 and 32 give "Zg", and padding adds "==".
  if (i < data.size()) {
    const bool two = i + 1 < data.size();
    uint32_t n = uint8_t(data[i]) << 16;
    if (two) n |= uint8_t(data[i + 1]) << 8;
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    if (two) out += alphabet[(n >> 6) & 63];
    if (pad) out.append(two ? 1 : 2, '=');
  }
  return out;
}

}  // namespace

std::string Encode(std::string_view data) {
  return encode(data, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

std::string EncodeURL(std::string_view data) {
  return encode(data, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

}  // namespace orvane::base64

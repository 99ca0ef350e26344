// Tests only: the byte forms of protocol frames, for servers that play scripted answers.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::cql::testframes {

inline std::string U8(uint8_t v) { return std::string(1, char(v)); }
inline std::string U16(uint16_t v) { return {char(v >> 8), char(v)}; }
inline std::string U32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline std::string Int(int32_t v) { return U32(uint32_t(v)); }
inline std::string Str(std::string_view s) { return U16(uint16_t(s.size())) + std::string(s); }
inline std::string Bytes(const std::optional<std::string>& s) {
  return s ? U32(uint32_t(s->size())) + *s : U32(0xFFFFFFFFu);
}
inline std::string ErrorBody(uint32_t code, std::string_view message) { return U32(code) + Str(message); }

// Reads exactly n bytes; false when the connection ends first.
inline bool ReadN(int fd, char* p, size_t n) {
  while (n) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

}  // namespace orvane::cql::testframes

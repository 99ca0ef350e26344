// Random identifiers for records (version 4 UUIDs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::uuid {

// NewString gives a random version-4 UUID in lower case, e.g.
// "9b2f0c1e-4d7a-4f3b-8e21-0a6c5d4e3f21". The bytes come from the operating system's random source;
// the program stops if there is none.
std::string NewString();

// Fills buf with n bytes from the operating system's random source (stops the program if none).
void RandomBytes(uint8_t* buf, size_t n);

// Valid reports whether s has the 8-4-4-4-12 hexadecimal form (either letter case).
bool Valid(std::string_view s);

}  // namespace orvane::uuid

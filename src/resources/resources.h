// The files of resources/ (themes, templates), compiled into the program.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace orvane::resources {

struct File {
  std::string_view path;  // relative to resources/, with "/" between parts
  std::string_view data;
};

// Every embedded file, in path order (each folder's entries by name, a folder's files before the
// entries of a later sibling), as a directory walk visits them.
const std::vector<File>& All();

// The files whose path starts with prefix + "/" (for example "themes"), in the same order.
std::vector<File> Under(std::string_view prefix);

// The generated table; ends with an entry whose path is null.
struct RawFile {
  const char* path;
  const unsigned char* data;
  std::size_t size;
};
extern const RawFile kRawFiles[];

}  // namespace orvane::resources

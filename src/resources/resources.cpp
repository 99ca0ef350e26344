/*
 * Turns the generated table of embedded files into a sorted list and serves parts of it by folder.
 * All sorts once, on its first call, and Under filters that list, so both answer in the same
 * order.
 */
#include "resources/resources.h"

#include <algorithm>

namespace orvane::resources {
namespace {

// Compares paths part by part, so "a/x" comes before "a-b/x" as a walk of the folders visits
// them.
bool WalkOrder(std::string_view a, std::string_view b) {
  while (true) {
    size_t ia = a.find('/'), ib = b.find('/');
    std::string_view pa = a.substr(0, ia), pb = b.substr(0, ib);
    if (pa != pb) return pa < pb;
    if (ia == std::string_view::npos || ib == std::string_view::npos) {
      // The path that runs out of parts first sorts first; equal paths give false, as std::sort
      // needs from its comparison.
      return ia == std::string_view::npos && ib != std::string_view::npos;
    }
    a.remove_prefix(ia + 1);
    b.remove_prefix(ib + 1);
  }
}

}  // namespace

const std::vector<File>& All() {
  static const std::vector<File> files = [] {
    std::vector<File> out;
    for (const RawFile* f = kRawFiles; f->path != nullptr; f++) {
      out.push_back(File{f->path, std::string_view(reinterpret_cast<const char*>(f->data), f->size)});
    }
    std::sort(out.begin(), out.end(),
              [](const File& x, const File& y) { return WalkOrder(x.path, y.path); });
    return out;
  }();
  return files;
}

std::vector<File> Under(std::string_view prefix) {
  std::vector<File> out;
  for (const File& f : All()) {
    // The size check keeps the index below in range, and the slash test lets "themes" match
    // "themes/a" but not "themes-old/a".
    if (f.path.size() > prefix.size() && f.path.substr(0, prefix.size()) == prefix &&
        f.path[prefix.size()] == '/') {
      out.push_back(f);
    }
  }
  return out;
}

}  // namespace orvane::resources

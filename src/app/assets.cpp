#include "app/assets.h"

#include <map>
#include <string>

#include "resources/resources.h"

namespace orvane::resources {
extern const RawFile kPageFiles[];
}

namespace orvane::app {

std::optional<platform::desktop::Asset> PageAsset(std::string_view path) {
  static const std::map<std::string, std::string_view, std::less<>> files = [] {
    std::map<std::string, std::string_view, std::less<>> out;
    for (const resources::RawFile* f = resources::kPageFiles; f->path != nullptr; f++) {
      out.emplace(f->path, std::string_view(reinterpret_cast<const char*>(f->data), f->size));
    }
    return out;
  }();
  auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  return platform::desktop::Asset{it->second, platform::desktop::MimeType(path)};
}

}  // namespace orvane::app

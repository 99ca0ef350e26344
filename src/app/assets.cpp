/*
 * Answers the window host's requests for page files and preview PDFs. ServePreviewPdf puts a file
 * under a random address at the end of a short list, which servedMu guards. PageAsset looks up
 * addresses with the preview prefix in that list, and all others in a map it builds once from the
 * built-in file table.
 */
#include "app/assets.h"

#include <sys/random.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "resources/resources.h"

namespace orvane::resources {
extern const RawFile kPageFiles[];
}

namespace orvane::app {

namespace {

constexpr std::string_view kPdfPrefix = "preview-pdf/";

std::mutex servedMu;
// Address (below the root) to file, oldest first.
std::deque<std::pair<std::string, std::string>>& Served() {
  static auto* served = new std::deque<std::pair<std::string, std::string>>();
  return *served;
}

}  // namespace

std::string ServePreviewPdf(const std::string& file) {
  unsigned char bytes[16] = {};
  // A failed or short read answers the empty string and adds nothing to the list.
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
  std::string name;
  for (unsigned char b : bytes) name += fmt::format("{:02x}", b);
  std::string path = std::string(kPdfPrefix) + name + ".pdf";
  std::lock_guard lock(servedMu);
  Served().emplace_back(path, file);
  while (Served().size() > 2) Served().pop_front();
  // The list holds the address without this slash, which is the form PageAsset compares.
  return "/" + path;
}

std::optional<platform::desktop::Asset> PageAsset(std::string_view path) {
  if (path.starts_with(kPdfPrefix)) {
    std::lock_guard lock(servedMu);
    for (const auto& [served, file] : Served()) {
      if (served == path) return platform::desktop::Asset{{}, "application/pdf", file};
    }
    return std::nullopt;
  }
  static const std::map<std::string, std::string_view, std::less<>> files = [] {
    std::map<std::string, std::string_view, std::less<>> out;
    // The table has no count: an entry with a null path ends it.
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

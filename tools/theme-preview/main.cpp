// Draws preview.png beside every theme.json below the given folder (resources/themes) from the
// theme's own colours. Run after changing a theme: the tests compare the committed pictures with
// what this draws.
#include <cstdio>
#include <filesystem>

#include "base/fs.h"
#include "theme/preview.h"
#include "theme/theme.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvane_theme_preview THEMES_FOLDER\n");
    return 2;
  }
  int failed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    auto json = entry.path() / "theme.json";
    if (!std::filesystem::is_regular_file(json)) continue;
    auto data = orvane::fs::ReadFile(json.string());
    auto theme = data ? orvane::theme::Parse(*data) : orvane::Result<orvane::model::Theme>(
                                                         std::unexpected(data.error()));
    if (!theme) {
      std::fprintf(stderr, "%s: %s\n", json.c_str(), theme.error().message().c_str());
      failed++;
      continue;
    }
    auto png = (entry.path() / "preview.png").string();
    if (auto st = orvane::fs::WriteFileAtomic(png, orvane::theme::ThemePreviewPNG(*theme), 0644); !st) {
      std::fprintf(stderr, "%s: %s\n", png.c_str(), st.error().message().c_str());
      failed++;
    }
  }
  return failed == 0 ? 0 : 1;
}

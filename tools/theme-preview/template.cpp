// Draws each document template's own preview.png from the report it builds (its page, bands and
// elements), into the given template folders under resources/templates. The tests compare the
// committed pictures with the drawing.
//
//   orvane_template_preview resources/templates/invoice resources/templates/atlas ...
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/fs.h"
#include "templatex/templatex.h"
#include "theme/preview.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orvane_template_preview TEMPLATE_FOLDER...\n");
    return 2;
  }
  auto templates = orvane::templatex::NewManager("");
  int failed = 0;
  for (int i = 1; i < argc; i++) {
    std::string folder = argv[i];
    std::string id = std::filesystem::path(folder).lexically_normal().filename().string();
    if (id.empty()) id = std::filesystem::path(folder).lexically_normal().parent_path().filename().string();
    auto report = templates->Instantiate(id, "");
    if (!report) {
      std::fprintf(stderr, "%s: %s\n", folder.c_str(), report.error().message().c_str());
      failed++;
      continue;
    }
    std::string path = folder + "/preview.png";
    std::string png = orvane::theme::LayoutPreviewPNG(*report);
    if (auto st = orvane::fs::WriteFileAtomic(path, png, 0644); !st) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), st.error().message().c_str());
      failed++;
    }
  }
  return failed == 0 ? 0 : 1;
}

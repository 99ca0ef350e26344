// Draws the shared placeholder preview.png into each given template folder (the nine document
// templates under resources/templates). The tests compare the committed pictures with it.
#include <cstdio>
#include <string>

#include "base/fs.h"
#include "theme/preview.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orvane_template_preview TEMPLATE_FOLDER...\n");
    return 2;
  }
  int failed = 0;
  std::string png = orvane::theme::PlaceholderPreviewPNG();
  for (int i = 1; i < argc; i++) {
    std::string path = std::string(argv[i]) + "/preview.png";
    if (auto st = orvane::fs::WriteFileAtomic(path, png, 0644); !st) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), st.error().message().c_str());
      failed++;
    }
  }
  return failed == 0 ? 0 : 1;
}

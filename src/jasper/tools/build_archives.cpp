// scripts/build-runtime runs this after building the runtime folder: with the Java that runtime
// discovery picks, it makes each runner's class archive (or keeps the current one).
//   orvane_jasper_archives <training.jrxml>   make the archives
//   orvane_jasper_archives --java             print the Java that discovery picks
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "jasper/launch.h"
#include "jasper/runtime.h"

int main(int argc, char** argv) {
  using namespace orvane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvane_jasper_archives <training.jrxml> | --java\n");
    return 2;
  }
  std::string arg = argv[1];
  if (arg == "--java") {
    auto java = jasper::FindJava();
    if (!java) {
      std::fprintf(stderr, "%s\n", java.error().message().c_str());
      return 1;
    }
    std::printf("%s\n", java->c_str());
    return 0;
  }
  auto runtime = jasper::FindRuntime();
  if (!runtime) {
    std::fprintf(stderr, "class archives: %s\n", runtime.error().message().c_str());
    return 1;
  }
  auto made = jasper::BuildArchives(*runtime, arg);
  if (!made) {
    std::fprintf(stderr, "class archives: %s\n", made.error().message().c_str());
    return 1;
  }
  for (const auto& path : *made) std::printf("class archive %s (%s)\n", path.c_str(), runtime->JavaBin.c_str());
  return 0;
}

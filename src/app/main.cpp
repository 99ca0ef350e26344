#include <cstdio>
#include <cstring>

#include "app/bindings.h"

// Until the window host exists the program says what it is, or lists its bound operations.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--print-bindings") == 0) {
    std::printf("%s\n", orvane::app::Bindings().ListJSON().c_str());
    return 0;
  }
  std::printf("Orvane Report Designer %s\n", ORVANE_VERSION);
  return 0;
}

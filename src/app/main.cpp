#include <cstdio>

// Until the window host exists the program only says what it is.
int main() {
  std::printf("Orvane Report Designer %s\n", ORVANE_VERSION);
  return 0;
}

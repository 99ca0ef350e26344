// For the App's tests: HOME (and so the configuration folder) in a temporary folder.
#pragma once

#include <cstdlib>
#include <string>

#include "base/test_files.h"

namespace orvane::app {

// HOME points at a temporary folder for the life of the object.
struct TempHome {
  TempHome() {
    const char* old = std::getenv("HOME");
    oldHome = old ? old : "";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    oldXdg = xdg ? xdg : "";
    setenv("HOME", dir.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  ~TempHome() {
    setenv("HOME", oldHome.c_str(), 1);
    if (!oldXdg.empty()) setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
  }
  std::string Config() const { return dir / ".config/Orvane Report Studio"; }
  testfiles::TempDir dir;
  std::string oldHome, oldXdg;
};

}  // namespace orvane::app

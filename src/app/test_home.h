// For the tests: a temporary HOME and a machine without Java.
#pragma once

#include <cstdlib>
#include <string>

#include "base/test_files.h"
#include "jasper/runtime.h"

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

// Discovery as on a machine without Java: no JAVA_HOME, no JDK folders, an empty PATH.
inline Result<jasper::Runtime> NoJava() {
  jasper::Host host = jasper::Host::Current();
  host.getenv = [](const std::string& name) { return name == "PATH" ? "/nonexistent" : ""; };
  host.jvmRoots.clear();
  return jasper::FindRuntime(host);
}

}  // namespace orvane::app

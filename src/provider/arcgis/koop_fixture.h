// Koop (tests/peers/koop) serving GeoJSON files of a temporary folder on loopback, for tests.
// Each feature query it answers is logged as "query <file>/<layer> offset=<n> count=<n>".
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/strings.h"
#include "base/test_files.h"

namespace orvane::provider::arcgis::testing {

class Koop {
 public:
  // Starts Koop over the folder; empty error text when it runs.
  std::string Start(const std::string& dataDir) {
    process::Command c;
    c.path = "node";
    c.args = {std::string(ORVANE_SOURCE_DIR) + "/tests/peers/koop/serve.js", dataDir};
    auto child = process::Child::Start(c);
    if (!child) return child.error().message();
    child_ = std::move(*child);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string line;
    while (child_->ReadLine(line, until) == process::Child::Read::kLine) {
      if (strings::HasPrefix(line, "listening ")) {
        base_ = "http://127.0.0.1:" + line.substr(10) + "/file-geojson/rest/services/";
        return "";
      }
    }
    return "koop did not start: " + child_->TakeErr();
  }

  // The FeatureServer address of one GeoJSON file (its name without extension).
  std::string Service(const std::string& file) const { return base_ + file + "/FeatureServer"; }

  // The query lines logged since the last call; waits up to a second for the first.
  std::vector<std::string> TakeQueries() { return Take("query "); }
  // The service listings logged since the last call.
  std::vector<std::string> TakeListings() { return Take("listing "); }

 private:
  std::vector<std::string> Take(const std::string& kind) {
    std::vector<std::string> out;
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (child_->ReadLine(line, until) == process::Child::Read::kLine) {
      if (strings::HasPrefix(line, kind)) out.push_back(line.substr(kind.size()));
      until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    }
    return out;
  }

  std::unique_ptr<process::Child> child_;
  std::string base_;
};

}  // namespace orvane::provider::arcgis::testing

// For tests: a PDF as a reader sees it (its text, its fonts, its pages at 72 dpi) and the plain
// Java filler (testdata/ServerFill.java) on JasperReports' jars and the report extension alone.
#pragma once

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/strings.h"
#include "fonts/catalog.h"
#include "jasper/runtime.h"

namespace orvane::preview::printcheck {

inline std::string Tool(const std::string& path, std::vector<std::string> args) {
  auto out = process::Run(
      process::Command{.path = path, .args = std::move(args), .timeout = std::chrono::seconds(60)});
  EXPECT_TRUE(out && out->Success()) << path << ": " << (out ? out->err : out.error().message());
  return out ? out->out : std::string();
}

struct Page {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

struct Printed {
  std::string text;
  std::vector<std::string> fonts;  // without their subset tags, sorted
  bool embedded = true;            // every font embedded
  std::vector<Page> pages;
};

// The PDF read back; its page pictures go to <pdf>-<n>.ppm.
inline Printed Read(const std::string& pdf) {
  Printed p;
  p.text = Tool("pdftotext", {pdf, "-"});
  std::vector<std::string> lines = strings::Split(Tool("pdffonts", {pdf}), "\n");
  for (size_t i = 2; i < lines.size(); ++i) {
    std::string name, emb;
    if (RE2::PartialMatch(lines[i],
                          R"(^(?:[A-Z]{6}\+)?(\S+)\s+.*\s(yes|no)\s+(yes|no)\s+(yes|no)\s)", &name,
                          &emb)) {
      p.embedded = p.embedded && emb == "yes";
      p.fonts.push_back(name);
    }
  }
  std::sort(p.fonts.begin(), p.fonts.end());
  Tool("pdftoppm", {"-r", "72", pdf, pdf});
  for (int n = 1;; ++n) {
    std::ifstream ppm(pdf + "-" + std::to_string(n) + ".ppm", std::ios::binary);
    if (!ppm) {
      // pdftoppm pads the page number to the count's width.
      ppm.open(pdf + "-" + (n < 10 ? "0" : "") + std::to_string(n) + ".ppm", std::ios::binary);
      if (!ppm) break;
    }
    Page page;
    std::string magic;
    int max = 0;
    ppm >> magic >> page.width >> page.height >> max;
    ppm.get();
    page.rgb.resize(static_cast<size_t>(page.width) * page.height * 3);
    ppm.read(reinterpret_cast<char*>(page.rgb.data()),
             static_cast<std::streamsize>(page.rgb.size()));
    p.pages.push_back(std::move(page));
  }
  return p;
}

// The same words and numbers, the same fonts all embedded, each page within 0.2 % of pixels.
inline void ExpectSame(const Printed& preview, const Printed& server) {
  EXPECT_EQ(server.text, preview.text);
  EXPECT_EQ(server.fonts, preview.fonts);
  EXPECT_TRUE(preview.embedded && server.embedded) << strings::Join(preview.fonts, ", ");
  ASSERT_EQ(server.pages.size(), preview.pages.size());
  for (size_t p = 0; p < server.pages.size(); ++p) {
    const auto& a = server.pages[p].rgb;
    const auto& b = preview.pages[p].rgb;
    ASSERT_EQ(a.size(), b.size()) << "page " << p + 1;
    size_t differ = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3) {
      differ += std::equal(&a[i], &a[i] + 3, &b[i]) ? 0 : 1;
    }
    const size_t pixels = a.size() / 3;
    EXPECT_LE(differ * 1000, pixels * 2)
        << "page " << p + 1 << ": " << differ << " of " << pixels << " pixels differ";
  }
}

// The class path README.md names: the runtime's lib folder without the runner's jar, and without
// the JDBC drivers of databases the tests' reports do not read and JasperReports modules README.md
// does not name, so that nothing printed depends on them.
inline std::string ServerClassPath(const jasper::Runtime& runtime) {
  static constexpr std::string_view kUnnamed[] = {
      "duckdb_jdbc-",       "jcc-",     "mariadb-java-client-", "mssql-jdbc-",
      "mysql-connector-j-", "ojdbc11-", "snowflake-jdbc-",      "protobuf-java-",
      "jasperreports-json-"};
  std::string jars;
  bool extension = false;
  for (const auto& entry : std::filesystem::directory_iterator(runtime.LibDir)) {
    const std::string name = entry.path().filename().string();
    if (name == jasper::kRunnerJar || !strings::HasSuffix(name, ".jar")) continue;
    if (std::any_of(std::begin(kUnnamed), std::end(kUnnamed),
                    [&](std::string_view prefix) { return strings::HasPrefix(name, prefix); })) {
      continue;
    }
    extension = extension || name == fonts::kFontJar;
    jars += (jars.empty() ? "" : ":") + entry.path().string();
  }
  EXPECT_TRUE(extension) << "no " << fonts::kFontJar << " in " << runtime.LibDir;
  return jars;
}

// ServerFill compiled into dir; false (with a failure) when javac refuses it.
inline bool BuildServerFill(const std::string& classPath, const std::string& dir) {
  std::filesystem::create_directories(dir);
  auto built = process::Run(process::Command{
      .path = "javac",
      .args = {"-nowarn", "-cp", classPath, "-d", dir,
               std::string(ORVANE_SOURCE_DIR) + "/src/preview/testdata/ServerFill.java"},
      .timeout = std::chrono::minutes(2)});
  EXPECT_TRUE(built && built->Success()) << (built ? built->err : built.error().message());
  return built && built->Success();
}

// ServerFill over its arguments (or a file of runs) on the server's class path.
inline bool RunServerFill(const jasper::Runtime& runtime, const std::string& classPath,
                          const std::string& dir, std::vector<std::string> args) {
  std::vector<std::string> all = {"-cp", dir + ":" + classPath, "ServerFill"};
  all.insert(all.end(), args.begin(), args.end());
  auto ran = process::Run(process::Command{
      .path = runtime.JavaBin, .args = std::move(all), .timeout = std::chrono::minutes(4)});
  EXPECT_TRUE(ran && ran->Success()) << (ran ? ran->err : ran.error().message());
  return ran && ran->Success();
}

}  // namespace orvane::preview::printcheck

// Test fixture for the tests that compile and fill generated designs on the real report runtime.
// In CI a missing runtime fails the test; elsewhere the test is skipped.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/process.h"
#include "fonts/catalog.h"
#include "jasper/runner.h"
#include "jasper/runtime.h"
#include "jrxml/writer.h"
#include "platform/sqldb/testenv.h"

namespace orvane::jrxml {

inline bool InCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// The design with chart texts written as PDF text rather than drawn, so that a test can read them
// back: a report property placed before the first property, parameter or field.
inline std::string WithChartText(std::string xml) {
  size_t at = xml.find("<property ");
  if (at == std::string::npos) at = xml.find("<parameter ");
  if (at == std::string::npos) at = xml.find("<field ");
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) {
    xml.insert(at,
               "<property name=\"net.sf.jasperreports.export.pdf.force.svg.shapes\" "
               "value=\"false\"/>\n  ");
  }
  return xml;
}

class RuntimeFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto found = jasper::FindRuntime();
    if (found) {
      runtime_ = new jasper::Runtime(*found);
    } else {
      missing_ = new std::string(found.error().message());
    }
  }
  static void TearDownTestSuite() {
    delete runtime_;
    runtime_ = nullptr;
    delete missing_;
    missing_ = nullptr;
  }

  void SetUp() override {
    if (runtime_ == nullptr) {
      if (InCI()) FAIL() << "report runtime missing: " << *missing_;
      GTEST_SKIP() << "report runtime missing: " << *missing_;
    }
    char tmpl[] = "/tmp/orvane-jrxml-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty() && std::getenv("ORVANE_KEEP_TEST_DIR") == nullptr) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // The keys of a fill request whose rows the PostgreSQL test server gives.
  static nlohmann::json PostgresRequest(const platform::sqldb::testenv::Server& pg) {
    return {{"jdbcUrl", "jdbc:postgresql://" + pg.host + ":" + pg.port + "/" + pg.database},
            {"jdbcDriver", "org.postgresql.Driver"},
            {"username", pg.user},
            {"password", pg.password}};
  }

  // The runtime's jars but the runner's (and the font jar's, unless asked for), joined as a
  // class path, with the test harness BareFill compiled against them into bare/: a program of
  // JasperReports alone, as a server runs a design. Empty, with a failure, when javac fails.
  std::string BareFillClassPath(bool withFontJar, std::string* fontJar = nullptr) {
    std::string jars;
    for (const auto& entry : std::filesystem::directory_iterator(runtime_->LibDir)) {
      const std::string name = entry.path().filename().string();
      if (name == fonts::kFontJar && !withFontJar) {
        if (fontJar != nullptr) *fontJar = entry.path().string();
      } else if (name != jasper::kRunnerJar && name.size() > 4 &&
                 name.compare(name.size() - 4, 4, ".jar") == 0) {
        jars += (jars.empty() ? "" : ":") + entry.path().string();
      }
    }
    std::filesystem::create_directories(Path("bare"));
    process::Command javac;
    javac.path = "javac";
    javac.args = {"-nowarn", "-cp", jars, "-d", Path("bare"),
                  std::string(ORVANE_SOURCE_DIR) + "/src/jrxml/testdata/BareFill.java"};
    javac.timeout = std::chrono::minutes(2);
    auto built = process::Run(javac);
    EXPECT_TRUE(built && built->Success()) << (built ? built->err : built.error().message());
    return built && built->Success() ? jars : std::string();
  }

  // A 1 x 1 PNG in the test folder; answers its path.
  std::string WritePixelPNG(std::string_view name) const {
    static constexpr unsigned char kPNG[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
        0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    std::string path = Path(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(kPNG), sizeof(kPNG));
    return path;
  }

  // Writes the report's design and compiles it; answers the compiled file, or fails the test.
  std::string Compile(const model::Report& report, std::string_view stem = "report",
                      std::string* xmlOut = nullptr) {
    auto xml = Generate(report);
    EXPECT_TRUE(xml.has_value()) << (xml ? std::string() : xml.error().message());
    if (!xml) return {};
    if (xmlOut != nullptr) *xmlOut = *xml;
    return CompileText(*xml, stem);
  }

  // Compiles a design text to <stem>.jasper (the stem may name a folder inside the test's).
  std::string CompileText(const std::string& xml, std::string_view stem) {
    std::string jrxml = Path(std::string(stem) + ".jrxml");
    std::string jasper = Path(std::string(stem) + ".jasper");
    std::filesystem::create_directories(std::filesystem::path(jrxml).parent_path());
    std::ofstream(jrxml, std::ios::binary) << xml;
    jasper::CompileReply reply = jasper::CompileJRXML(*runtime_, jrxml, jasper);
    std::string errors;
    for (const auto& e : reply.errors) errors += "\n  " + std::to_string(e.line) + ": " + e.message;
    EXPECT_TRUE(reply.ok) << reply.category << ": " << reply.message << errors << "\n" << xml;
    return reply.ok ? jasper : std::string();
  }

  // Fills the compiled report from the rows and answers the PDF's text (in its page layout when
  // asked), and its fonts when asked.
  std::string FillText(const std::string& jasper, const nlohmann::json& rows,
                       const nlohmann::json& parameters = nlohmann::json::object(),
                       std::string* fonts = nullptr, bool layout = false) {
    return FillWith(jasper, {{"parameters", parameters}, {"collectionData", rows}}, fonts, layout);
  }

  // The same with the data given by the request's own keys (collectionData, or jdbcUrl and its
  // login).
  std::string FillWith(const std::string& jasper, nlohmann::json request,
                       std::string* fonts = nullptr, bool layout = false) {
    if (jasper.empty()) return {};
    request["jasper"] = jasper;
    request["pdf"] = Path("out.pdf");
    if (!request.contains("parameters")) request["parameters"] = nlohmann::json::object();
    auto requestPath = jasper::WriteRequestFile(dir_, ".preview-*.json", request.dump());
    EXPECT_TRUE(requestPath.has_value());
    if (!requestPath) return {};
    jasper::PreviewRun run = jasper::RunPreview(*runtime_, *requestPath, dir_);
    EXPECT_TRUE(run.reply.ok) << run.reply.category << ": " << run.reply.message << "\n"
                              << run.err;
    if (!run.reply.ok) return {};
    if (fonts != nullptr) *fonts = Tool("pdffonts", {Path("out.pdf")});
    std::vector<std::string> args;
    if (layout) args.push_back("-layout");
    args.insert(args.end(), {Path("out.pdf"), "-"});
    return Tool("pdftotext", std::move(args));
  }

  // A page of out.pdf (from 1) at dpi pixels per inch, as RGB bytes row by row, drawn into
  // <name>.ppm of the test's folder.
  struct PageImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
  };
  PageImage RenderPage(int number, int dpi, const std::string& name = "page") {
    const std::string n = std::to_string(number);
    Tool("pdftoppm", {"-r", std::to_string(dpi), "-f", n, "-l", n, "-singlefile", Path("out.pdf"), Path(name)});
    std::ifstream ppm(Path(name + ".ppm"), std::ios::binary);
    std::string magic;
    int max = 0;
    PageImage page;
    ppm >> magic >> page.width >> page.height >> max;
    ppm.get();
    EXPECT_EQ(magic, "P6");
    page.rgb.resize(static_cast<size_t>(page.width) * page.height * 3);
    ppm.read(reinterpret_cast<char*>(page.rgb.data()), static_cast<std::streamsize>(page.rgb.size()));
    return page;
  }
  // The first page at one pixel per point.
  PageImage RenderFirstPage() { return RenderPage(1, 72); }

  static std::string Tool(const std::string& path, std::vector<std::string> args) {
    process::Command cmd;
    cmd.path = path;
    cmd.args = std::move(args);
    cmd.timeout = std::chrono::seconds(60);
    auto out = process::Run(cmd);
    EXPECT_TRUE(out.has_value() && out->Success()) << path;
    return out ? out->out : std::string();
  }

  static inline jasper::Runtime* runtime_ = nullptr;
  static inline std::string* missing_ = nullptr;
  std::string dir_;
};

}  // namespace orvane::jrxml

// Names in every script a customer list holds, printed by the real runtime and by JasperReports
// alone with the font jar the README names: whole, in embedded fonts.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "fonts/catalog.h"
#include "jrxml/runtime_fixture.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/new_report.h"

namespace orvane::jrxml {
namespace {

using UnicodeTextTest = RuntimeFixture;

const std::vector<std::string> kNames = {"Dvořák", "Łódź Trading", "Yılmaz", "Ελληνικά", "Москва", "日本商事",
                                         "Çelik A.Ş.", "Šimůnek"};

// The customers' names in a detail field, under a column label in the design's default font
// and one in each of the other families the designer offers.
model::Report Customers() {
  model::Report r = model::NewReport("Customers");
  r.fields = {{"", "customer", "java.lang.String", "text", ""}};
  auto add = [&](std::string_view kind, std::string_view band, model::Rect box) -> model::Element& {
    model::Element e = model::NewElement(kind, model::BandByType(r, band)->id, box.x, box.y);
    e.bounds = box;
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return r.elements[id];
  };
  model::BandByType(r, model::BandColumnHeader)->height = 20;
  add(model::ElementStaticText, model::BandColumnHeader, {0, 0, 300, 20}).text = "Kunde / 顧客 / Клиент";
  model::BandByType(r, model::BandDetail)->height = 20;
  add(model::ElementField, model::BandDetail, {0, 0, 250, 20}).binding =
      model::Expression{"field", "customer", "", "", ""};
  model::Element& bold = add(model::ElementField, model::BandDetail, {260, 0, 250, 20});
  bold.binding = model::Expression{"field", "customer", "", "", ""};
  bold.font->family = "Times New Roman";
  bold.font->bold = true;
  // And the same names as a crosstab's row headers and a pie chart's labels and legend.
  model::Band& summary = *model::BandByType(r, model::BandSummary);
  summary.height = 520;
  model::Element& crosstab = add(model::ElementCrosstab, model::BandSummary, {0, 0, 400, 200});
  crosstab.crosstabRowGroups = {model::CrosstabGroup{.name = "Customer", .field = "customer"}};
  crosstab.crosstabMeasures = {model::CrosstabMeasure{.name = "Orders", .field = "customer", .calculation = "count"}};
  model::Element& chart = add(model::ElementChart, model::BandSummary, {0, 210, 540, 300});
  chart.chartType = "pie";
  chart.title = "Orders / 注文";
  chart.categoryExpression = "customer";
  chart.valueExpression = "__record_count__";
  chart.datasetScope = "entireReport";
  chart.series = {model::ChartSeries{.id = "s", .name = "Orders", .valueExpression = "__record_count__"}};
  return r;
}

// pdffonts' rows after its header: each font's name and whether it is embedded.
std::vector<std::pair<std::string, std::string>> Fonts(const std::string& listing) {
  std::vector<std::pair<std::string, std::string>> out;
  bool rows = false;
  for (const std::string& line : strings::Split(listing, "\n")) {
    if (strings::HasPrefix(line, "-----")) {
      rows = true;
      continue;
    }
    if (!rows || strings::TrimSpace(line).empty()) continue;
    std::vector<std::string> t;
    for (const std::string& w : strings::Split(line, " ")) {
      if (!w.empty()) t.push_back(w);
    }
    if (t.size() >= 6) out.emplace_back(t[0], t[t.size() - 5]);
  }
  return out;
}

void ExpectWholeAndEmbedded(const std::string& text, const std::string& listing) {
  EXPECT_TRUE(text.find("Kunde / 顧客 / Клиент") != std::string::npos) << text;
  for (const std::string& n : kNames) {
    EXPECT_TRUE(text.find(n + "\n") != std::string::npos || text.find(n + " ") != std::string::npos)
        << n << " not printed whole in\n"
        << text;
  }
  auto fonts = Fonts(listing);
  EXPECT_FALSE(fonts.empty()) << listing;
  bool cjk = false;
  for (const auto& [name, embedded] : fonts) {
    EXPECT_EQ(embedded, "yes") << name << "\n" << listing;
    if (name.find("DroidSansFallback") != std::string::npos) cjk = true;
  }
  EXPECT_TRUE(cjk) << listing;
}

TEST_F(UnicodeTextTest, EveryNamePrintsWholeInEmbeddedFontsInThePreviewAndInJasperReportsAlone) {
  std::string xml;
  std::string jasper = Compile(Customers(), "customers", &xml);
  // The design keeps the families it names.
  EXPECT_TRUE(xml.find("fontName=\"SansSerif\"") != std::string::npos) << xml;
  EXPECT_TRUE(xml.find("fontName=\"Times New Roman\"") != std::string::npos) << xml;
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& n : kNames) rows.push_back({{"customer", n}});
  std::string fonts;
  std::string text = FillText(jasper, rows, nlohmann::json::object(), &fonts);
  ExpectWholeAndEmbedded(text, fonts);
  // Each name in both detail fields and as a crosstab's row header (the chart draws its texts as
  // shapes, in the fonts the report fonts' check of the runtime covers).
  for (const std::string& n : kNames) {
    size_t times = 0;
    for (size_t at = text.find(n); at != std::string::npos; at = text.find(n, at + n.size())) ++times;
    EXPECT_EQ(times, 3u) << n << " in\n" << text;
  }

  // The same design in a program of JasperReports' jars and the font jar alone.
  std::ofstream(Path("names.txt"), std::ios::binary) << strings::Join(kNames, "\n") << "\n";
  std::string jars, fontJar;
  for (const auto& entry : std::filesystem::directory_iterator(runtime_->LibDir)) {
    const std::string name = entry.path().filename().string();
    if (name == fonts::kFontJar) {
      fontJar = entry.path().string();
    } else if (name != jasper::kRunnerJar && strings::HasSuffix(name, ".jar")) {
      jars += (jars.empty() ? "" : ":") + entry.path().string();
    }
  }
  ASSERT_FALSE(fontJar.empty()) << "no " << fonts::kFontJar << " in " << runtime_->LibDir;
  std::filesystem::create_directories(Path("bare"));
  process::Command javac;
  javac.path = "javac";
  javac.args = {"-nowarn", "-cp", jars, "-d", Path("bare"),
                std::string(ORVANE_SOURCE_DIR) + "/src/jrxml/testdata/BareFill.java"};
  javac.timeout = std::chrono::minutes(2);
  auto built = process::Run(javac);
  ASSERT_TRUE(built && built->Success()) << (built ? built->err : built.error().message());
  auto bareFill = [&](const std::string& classpath, const std::string& pdf, std::string_view option = "") {
    process::Command java;
    java.path = runtime_->JavaBin;
    java.args = {"-cp", Path("bare") + ":" + classpath, "BareFill", Path("customers.jrxml"), Path(pdf), "customer",
                 Path("names.txt"), std::string(option)};
    java.timeout = std::chrono::minutes(2);
    auto ran = process::Run(java);
    EXPECT_TRUE(ran && ran->Success()) << (ran ? ran->err : ran.error().message());
  };
  bareFill(jars + ":" + fontJar, "bare.pdf");
  ExpectWholeAndEmbedded(Tool("pdftotext", {Path("bare.pdf"), "-"}), Tool("pdffonts", {Path("bare.pdf")}));

  // Without the font jar the same program loses the letters, as the issue found (given leave to
  // print the families the JVM lacks at all).
  bareFill(jars, "without.pdf", "ignore-missing-fonts");
  std::string lost = Tool("pdftotext", {Path("without.pdf"), "-"});
  EXPECT_TRUE(lost.find("Dvořák") == std::string::npos) << lost;
  EXPECT_TRUE(lost.find("Dvoák") != std::string::npos) << lost;
}

}  // namespace
}  // namespace orvane::jrxml

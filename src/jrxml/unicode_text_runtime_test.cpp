// Names in every script a customer list holds, printed by the real runtime and by JasperReports
// alone with the font jar the README names: whole, in embedded fonts.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include "base/strings.h"
#include "fonts/catalog.h"
#include "jrxml/runtime_fixture.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/groups.h"
#include "model/new_report.h"

namespace orvane::jrxml {
namespace {

using UnicodeTextTest = RuntimeFixture;

const std::vector<std::string> kNames = {"Dvořák", "Łódź Trading", "Yılmaz", "Ελληνικά", "Москва", "日本商事",
                                         "Çelik A.Ş.", "Šimůnek",
                                         // Place names in the world's major scripts: Arabic, Persian,
                                         // Urdu, Hebrew, Devanagari, Bengali, Tamil, Thai, Hangul, Han,
                                         // Vietnamese, Georgian, Armenian.
                                         "القاهرة", "کرمانشاه", "لاہور", "ירושלים", "दिल्ली", "ঢাকা", "சென்னை",
                                         "กรุงเทพมหานคร", "서울", "北京", "Hà Nội", "თბილისი", "Երևան"};
// The title's literal: names of scripts shaped in the PDF (conjuncts, marks, joined letters).
constexpr std::string_view kTitle = "Städte: दिल्ली · ঢাকা · சென்னை · กรุงเทพ · 서울";

// Whether a name is of Arabic script: the PDF's text holds its letters' contextual forms.
bool ArabicScript(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    char32_t c = strings::DecodeRune(s, pos);
    if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0xFB50 && c <= 0xFEFF)) return true;
  }
  return false;
}

// The PDF's text as a reader compares it: without the marks pdftotext puts around a
// right-to-left run, and under NFKC (which maps Arabic contextual forms to their letters).
std::string Readable(const std::string& text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    size_t at = pos;
    char32_t c = strings::DecodeRune(text, pos);
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) continue;
    out.append(text, at, pos - at);
  }
  utf8proc_uint8_t* nfkc = utf8proc_NFKC(reinterpret_cast<const utf8proc_uint8_t*>(out.c_str()));
  if (nfkc == nullptr) return out;
  std::string normal(reinterpret_cast<const char*>(nfkc));
  std::free(nfkc);
  return normal;
}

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
  model::BandByType(r, model::BandTitle)->height = 30;
  add(model::ElementStaticText, model::BandTitle, {0, 0, 540, 30}).text = std::string(kTitle);
  model::BandByType(r, model::BandColumnHeader)->height = 20;
  add(model::ElementStaticText, model::BandColumnHeader, {0, 0, 300, 20}).text = "Kunde / 顧客 / Клиент";
  // A group of each name, its header printing the name in bold.
  model::Group& group = model::AddGroupWithOptions(r, model::GroupOptions{.name = "byCustomer", .fieldName = "customer"});
  model::Band* header = model::BandByID(r, group.headerBandId);
  for (const auto& id : std::vector<std::string>(header->items)) model::RemoveElement(r, id);
  header->height = 20;
  {
    model::Element e = model::NewElement(model::ElementField, header->id, 0, 0);
    e.bounds = {0, 0, 300, 20};
    e.binding = model::Expression{"field", "customer", "", "", ""};
    e.font->bold = true;
    std::string id = e.id;
    model::AddElement(r, std::move(e));
  }
  if (model::Band* footer = model::BandByID(r, group.footerBandId)) footer->height = 0;
  model::BandByType(r, model::BandDetail)->height = 20;
  add(model::ElementField, model::BandDetail, {0, 0, 250, 20}).binding =
      model::Expression{"field", "customer", "", "", ""};
  model::Element& bold = add(model::ElementField, model::BandDetail, {260, 0, 250, 20});
  bold.binding = model::Expression{"field", "customer", "", "", ""};
  bold.font->family = "Times New Roman";
  bold.font->bold = true;
  // And the same names as a pie chart's labels and legend, and a crosstab's row headers (below
  // the chart, since the crosstab grows with its rows).
  model::Band& summary = *model::BandByType(r, model::BandSummary);
  summary.height = 520;
  model::Element& crosstab = add(model::ElementCrosstab, model::BandSummary, {0, 310, 400, 200});
  crosstab.crosstabRowGroups = {model::CrosstabGroup{.name = "Customer", .field = "customer"}};
  crosstab.crosstabMeasures = {model::CrosstabMeasure{.name = "Orders", .field = "customer", .calculation = "count"}};
  model::Element& chart = add(model::ElementChart, model::BandSummary, {0, 0, 540, 300});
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

// Every name whole in the PDF's text (Arabic script under NFKC), and every font embedded; the
// fonts named are among them.
void ExpectWholeAndEmbedded(const std::string& pdfText, const std::string& listing,
                            const std::vector<std::string>& faces) {
  const std::string text = Readable(pdfText);
  EXPECT_TRUE(text.find("Kunde / 顧客 / Клиент") != std::string::npos) << text;
  for (const std::string& name : kNames) {
    const std::string n = Readable(name);
    EXPECT_TRUE(text.find(n + "\n") != std::string::npos || text.find(n + " ") != std::string::npos)
        << name << " not printed whole in\n"
        << text;
    // Only Arabic script is written as other code points than its letters.
    if (!ArabicScript(name)) {
      EXPECT_TRUE(pdfText.find(name) != std::string::npos) << name << " not printed as its letters";
    }
  }
  EXPECT_TRUE(text.find("\uFFFD") == std::string::npos) << text;
  auto fonts = Fonts(listing);
  EXPECT_FALSE(fonts.empty()) << listing;
  std::vector<std::string> missing = faces;
  for (const auto& [name, embedded] : fonts) {
    EXPECT_EQ(embedded, "yes") << name << "\n" << listing;
    std::erase_if(missing, [&](const std::string& f) { return strings::HasSuffix(name, "+" + f); });
  }
  EXPECT_TRUE(missing.empty()) << strings::Join(missing, ", ") << " not in\n" << listing;
}

// The faces the names print in: the Latin, Hebrew, Georgian and Armenian ones of DejaVu, and the
// face of each other script.
const std::vector<std::string> kFaces = {"DejaVuSans",           "DejaVuSerif-Bold",           "DroidSansFallback",
                                         "NotoSansArabicUI-Regular", "NotoSansDevanagariUI-Regular",
                                         "NotoSansBengaliUI-Regular", "NotoSansTamilUI-Regular",
                                         "NotoSansThaiUI-Regular",    "NotoSansArabicUI-Bold", "NotoSansHebrew-Bold"};

TEST_F(UnicodeTextTest, EveryNamePrintsWholeInEmbeddedFontsInThePreviewAndInJasperReportsAlone) {
  std::string xml;
  std::string jasper = Compile(Customers(), "customers", &xml);
  // The design names the report fonts' sets for the families it holds (SansSerif, Times New Roman).
  EXPECT_TRUE(xml.find("fontName=\"Orvane Sans\"") != std::string::npos) << xml;
  EXPECT_TRUE(xml.find("fontName=\"Orvane Serif\"") != std::string::npos) << xml;
  EXPECT_TRUE(xml.find("fontName=\"SansSerif\"") == std::string::npos) << xml;
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& n : kNames) rows.push_back({{"customer", n}});
  std::string fonts;
  std::string text = FillText(jasper, rows, nlohmann::json::object(), &fonts);
  ExpectWholeAndEmbedded(text, fonts, kFaces);
  // The title's literal, then each name in its group's header, both detail fields and as a
  // crosstab's row header (the chart draws its texts as shapes: its picture is checked below).
  const std::string readable = Readable(text);
  EXPECT_TRUE(readable.find(Readable(std::string(kTitle))) != std::string::npos) << readable;
  for (const std::string& name : kNames) {
    const std::string n = Readable(name);
    size_t times = 0;
    for (size_t at = readable.find(n); at != std::string::npos; at = readable.find(n, at + n.size())) ++times;
    EXPECT_EQ(times, 4u + (kTitle.find(name) != std::string_view::npos ? 1 : 0)) << name << " in\n" << readable;
  }
  // The chart's picture (on the page with the pie's colours): its texts are drawn as shapes in
  // the report fonts (the runtime's tests check their faces and reading order); here, that its
  // labels and legend are drawn at all. ORVANE_KEEP_TEST_DIR keeps chart.png to look at.
  std::string info = Tool("pdfinfo", {Path("out.pdf")});
  size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  const int pages = std::stoi(info.substr(at + 6));
  size_t best = 0, dark = 0;
  int chartPage = 0;
  for (int page = 1; page <= pages; ++page) {
    const PageImage image = RenderPage(page, 72);
    const std::vector<unsigned char>& rgb = image.rgb;
    ASSERT_FALSE(rgb.empty()) << "page " << page;
    size_t coloured = 0, darkHere = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      const int lo = std::min({rgb[i], rgb[i + 1], rgb[i + 2]}), hi = std::max({rgb[i], rgb[i + 1], rgb[i + 2]});
      if (hi - lo > 100) ++coloured;
      if (hi < 80) ++darkHere;
    }
    if (coloured > best) {
      best = coloured;
      dark = darkHere;
      chartPage = page;
    }
  }
  ASSERT_GT(chartPage, 0) << "no chart drawn";
  Tool("pdftoppm", {"-r", "150", "-png", "-f", std::to_string(chartPage), "-l", std::to_string(chartPage),
                    "-singlefile", Path("out.pdf"), Path("chart")});
  EXPECT_GT(dark, 2000u) << "chart texts not drawn";

  // The same design in a program of JasperReports' jars and the font jar alone.
  std::ofstream(Path("names.txt"), std::ios::binary) << strings::Join(kNames, "\n") << "\n";
  std::string fontJar;
  const std::string jars = BareFillClassPath(false, &fontJar);
  ASSERT_FALSE(jars.empty());
  ASSERT_FALSE(fontJar.empty()) << "no " << fonts::kFontJar << " in " << runtime_->LibDir;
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
  ExpectWholeAndEmbedded(Tool("pdftotext", {Path("bare.pdf"), "-"}), Tool("pdffonts", {Path("bare.pdf")}), kFaces);

  // Without the font jar the same program loses the letters, as the issue found (given leave to
  // print the families the JVM lacks at all, and the charts as the library draws them: the
  // design's render type is the jar's).
  bareFill(jars, "without.pdf", "ignore-missing-fonts,library-chart-drawing");
  std::string lost = Tool("pdftotext", {Path("without.pdf"), "-"});
  EXPECT_TRUE(lost.find("Dvořák") == std::string::npos) << lost;
  EXPECT_TRUE(lost.find("Dvoák") != std::string::npos) << lost;
}

// A chart's right-to-left title against the same words printed as a text: the picture of each,
// column by column, is the same (in reading order, from the right), not the mirror of it.
TEST_F(UnicodeTextTest, AChartDrawsRightToLeftTextAsATextElementPrintsIt) {
  const std::string words = "ירושלים תל אביב";
  model::Report r = model::NewReport("Order");
  r.fields = {{"", "customer", "java.lang.String", "text", ""}};
  model::Band& title = *model::BandByType(r, model::BandTitle);
  title.height = 260;
  model::Element text = model::NewElement(model::ElementStaticText, title.id, 0, 0);
  text.bounds = {0, 0, 540, 30};
  text.text = words;
  text.font->size = 10;
  model::AddElement(r, std::move(text));
  model::Element chart = model::NewElement(model::ElementChart, title.id, 0, 40);
  chart.bounds = {0, 40, 540, 200};
  chart.chartType = "pie";
  chart.title = words;
  chart.categoryExpression = "customer";
  chart.valueExpression = "__record_count__";
  chart.datasetScope = "entireReport";
  chart.series = {model::ChartSeries{.id = "s", .name = "n", .valueExpression = "__record_count__"}};
  model::AddElement(r, std::move(chart));
  ASSERT_FALSE(FillText(Compile(r, "order"), nlohmann::json::array({{{"customer", "x"}}})).empty());

  // The first page at three pixels per point.
  constexpr int kScale = 3;
  const PageImage image = RenderPage(1, 72 * kScale, "order");
  const int width = image.width, height = image.height;
  const std::vector<unsigned char>& rgb = image.rgb;
  ASSERT_FALSE(rgb.empty());
  // Dark pixels per column in a band of the page (in points from the top margin), from the first
  // column with any to the last, each the mean over five columns.
  auto profile = [&](int top, int bottom) {
    top = (top + r.page.marginTop) * kScale;
    bottom = (bottom + r.page.marginTop) * kScale;
    std::vector<double> columns(static_cast<size_t>(width), 0);
    for (int y = top; y < bottom && y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned char* px = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        if (px[0] + px[1] + px[2] < 300) ++columns[static_cast<size_t>(x)];
      }
    }
    auto first = std::find_if(columns.begin(), columns.end(), [](double c) { return c > 0; });
    auto last = std::find_if(columns.rbegin(), columns.rend(), [](double c) { return c > 0; }).base();
    std::vector<double> ink = first < last ? std::vector<double>(first, last) : std::vector<double>();
    std::vector<double> smooth(ink.size());
    for (size_t x = 0; x < ink.size(); ++x) {
      size_t from = x < 2 ? 0 : x - 2, to = std::min(ink.size(), x + 3);
      smooth[x] = std::accumulate(ink.begin() + from, ink.begin() + to, 0.0) / static_cast<double>(to - from);
    }
    return smooth;
  };
  const std::vector<double> printed = profile(0, 30);
  // The chart's title: its top rows, above the pie.
  const std::vector<double> drawn = profile(42, 62);
  ASSERT_GT(printed.size(), 120u);
  // The chart's title font may be a little larger: the drawing is scaled to the text's width.
  ASSERT_NEAR(static_cast<double>(drawn.size()) / static_cast<double>(printed.size()), 1.0, 0.15);
  // The correlation of the two columns' ink, the drawing read forwards or mirrored.
  auto likeness = [&](bool mirrored) {
    const size_t n = printed.size();
    std::vector<double> a(n), b(n);
    for (size_t x = 0; x < n; ++x) {
      size_t at = std::min(drawn.size() - 1, x * drawn.size() / n);
      a[x] = printed[x];
      b[x] = drawn[mirrored ? drawn.size() - 1 - at : at];
    }
    auto mean = [&](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / n; };
    const double ma = mean(a), mb = mean(b);
    double ab = 0, aa = 0, bb = 0;
    for (size_t x = 0; x < n; ++x) {
      ab += (a[x] - ma) * (b[x] - mb);
      aa += (a[x] - ma) * (a[x] - ma);
      bb += (b[x] - mb) * (b[x] - mb);
    }
    return ab / std::sqrt(aa * bb);
  };
  EXPECT_GT(likeness(false), 0.7);
  EXPECT_GT(likeness(false), likeness(true) + 0.2) << likeness(false) << " " << likeness(true);
}

}  // namespace
}  // namespace orvane::jrxml

/*
 * Checks the theme code from reading a theme.json to the colour of a pixel on a printed page. The
 * early tests work on the catalogue, over the embedded themes or over a temporary user folder, and
 * on parsing. Later ones build small reports with the helpers below, restyle them and compare
 * exact colours, fonts and style names, so a change to a built-in theme's values can fail them.
 * The last test compiles themed reports through the runtime fixture, then fills one and reads its
 * rendered page back.
 */
#include "theme/theme.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/groups.h"
#include "model/new_report.h"
#include "model/styles.h"
#include "resources/resources.h"
#include "theme/preview.h"

namespace orvane::theme {
namespace {

namespace stdfs = std::filesystem;
using model::Element;
using model::Report;
using model::ReportStyle;

// A scratch folder that lives as long as the object, so a catalogue that may reload from it must
// not outlast it.
class TempDir {
 public:
  TempDir() {
    // The template is a writable array because mkdtemp replaces the X characters in place and
    // returns that same buffer, which is then copied into path_.
    char tmpl[] = "/tmp/orvane-theme-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    // With an error_code remove_all reports a failed removal instead of throwing, which would end
    // the program from inside a destructor.
    std::error_code ec;
    stdfs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // Parent folders are created first because an ofstream does not create them. Binary mode keeps
  // bytes such as the byte-order mark as given.
  void Write(const std::string& rel, std::string_view data) const {
    stdfs::create_directories(stdfs::path(path_ + "/" + rel).parent_path());
    std::ofstream(path_ + "/" + rel, std::ios::binary) << data;
  }

 private:
  std::string path_;
};

// A missing style fails the test but still yields a reference, to a static empty style, so the
// caller's remaining checks can run without a null pointer.
const ReportStyle& StyleNamed(const Report& r, std::string_view name) {
  const ReportStyle* s = model::StyleByName(r, name);
  EXPECT_NE(s, nullptr) << name;
  static const ReportStyle none;
  return s != nullptr ? *s : none;
}

// Gives the first band of the type for editing, or null. With several groups there can be several
// bands of one type, and only the first is reached.
model::Band* BandOfType(Report& r, std::string_view type) {
  for (auto& b : r.bands) {
    if (b.type == type) return &b;
  }
  return nullptr;
}

// The report must already have a band of this type, since the band pointer is used unchecked. The
// returned reference is to the element stored in the report, so changes made through it count.
Element& Put(Report& r, std::string_view kind, std::string_view bandType, std::string name = "",
             std::string text = "") {
  model::Band* band = BandOfType(r, bandType);
  Element e = model::NewElement(kind, band->id, 0, 0);
  e.name = std::move(name);
  e.text = std::move(text);
  // The id is copied out before the element is moved into the report, because e can no longer be
  // relied on for it afterwards.
  std::string id = e.id;
  model::AddElement(r, std::move(e));
  return r.elements.at(id);
}

Theme Builtin(std::string_view id) {
  // One catalogue without a user folder is loaded on the first call and shared by later ones, so
  // themes written by a test cannot leak in here.
  static const Manager catalog;
  auto t = catalog.Get(id);
  EXPECT_TRUE(t.has_value()) << id;
  return t.value_or(Theme{});
}

// Every width and height of a PNG header.
std::pair<uint32_t, uint32_t> PNGSize(std::string_view png) {
  // Joins four bytes, highest first, as PNG stores its numbers: 00 00 00 F0 gives 240. The casts
  // to uint8_t stop bytes above 127 from being sign-extended. It does no range check, so it may
  // run only after the size test below.
  auto be = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  // The height occupies bytes 20 to 23, hence the minimum of 24. The comparison starts at index 1
  // because the signature has a non-letter byte before "PNG".
  if (png.size() < 24 || png.substr(1, 3) != "PNG") return {0, 0};
  // Eight signature bytes, a four-byte length and the four-byte "IHDR" name come first, which puts
  // the width at 16 and the height at 20.
  return {be(16), be(20)};
}

TEST(Catalog, BuiltinThemesFilesAndPictures) {
  Manager m;
  std::vector<std::string> names;
  for (const auto& t : m.List()) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Classic", "Corporate", "Dark", "GIS", "Government",
                                              "Minimal", "Modern"}));
  int themes = 0;
  for (const auto& f : resources::Under("themes")) {
    // The same resource folder also holds other files, so only paths ending in the theme file name
    // are parsed and counted.
    if (!strings::HasSuffix(f.path, "/theme.json")) continue;
    themes++;
    EXPECT_TRUE(strings::HasPrefix(f.data, "\xEF\xBB\xBF")) << f.path;
    auto parsed = Parse(f.data);
    ASSERT_TRUE(parsed) << f.path;
    // The picture is looked up by the id the parser gave, so this also proves that the parser and
    // the catalogue agree on ids.
    auto png = m.PreviewPNG(parsed->id);
    ASSERT_TRUE(png) << f.path;
    EXPECT_EQ(PNGSize(*png), std::make_pair(uint32_t(240), uint32_t(160))) << f.path;
    // The committed picture is exactly what the generator draws from the committed theme.
    EXPECT_TRUE(*png == ThemePreviewPNG(*parsed)) << f.path << ": run orvane_theme_preview";
  }
  // Without this count the loop above would pass even if no theme were embedded.
  EXPECT_EQ(themes, 7);
}

TEST(Parse, Cases) {
  auto plain = Parse(R"({"name":"Ocean Blue"})");
  ASSERT_TRUE(plain);
  auto marked = Parse("\xEF\xBB\xBF{\"name\":\"Ocean Blue\"}");
  ASSERT_TRUE(marked);
  // Comparing the serialised forms covers the filled-in defaults too, not just the name.
  EXPECT_EQ(json::Marshal(*plain), json::Marshal(*marked));
  EXPECT_EQ(plain->id, "ocean-blue");
  EXPECT_EQ(plain->version, "1.0");
  // With no colours in the input the list is still completed to eight entries, and a repeated
  // colour is not removed.
  EXPECT_EQ(plain->chartColors,
            (std::vector<std::string>{"#0E639C", "#0E639C", "#2D2D30", "#F58518", "#54A24B",
                                      "#E45756", "#72B7B2", "#B279A2"}));
  EXPECT_EQ(plain->bands.title.background, "#FFFFFF");
  EXPECT_EQ(plain->bands.title.foreground, "#0E639C");
  EXPECT_EQ(plain->colors.accent, "#0E639C");

  // An empty error marks a case that must parse. In "Gov_2024 (final)" the underscore and brackets
  // are dropped and the blank becomes "-", giving "gov2024-final". Two non-ASCII letters leave
  // nothing, so the id is "theme", but with a blank between them the "-" survives and is the whole
  // id. An id given in the file is kept with its capitals.
  struct Case {
    std::string data, id, error;
  } cases[] = {
      {"{}", "", "theme name required"},
      {R"({"name":"  "})", "", "theme name required"},
      {R"x({"name":"Gov_2024 (final)"})x", "gov2024-final", ""},
      {"{\"name\":\"\xC3\x98\xC3\x85\"}", "theme", ""},
      {"{\"name\":\"\xC3\x98 \xC3\x85\"}", "-", ""},
      {R"({"name":"X","id":"Keep"})", "Keep", ""},
  };
  for (const auto& c : cases) {
    auto t = Parse(c.data);
    if (c.error.empty()) {
      ASSERT_TRUE(t) << c.data;
      EXPECT_EQ(t->id, c.id) << c.data;
    } else {
      ASSERT_FALSE(t) << c.data;
      EXPECT_EQ(t.error().message(), c.error) << c.data;
    }
  }
  // Valid JSON with a value of the wrong type must come back as an error with the same prefix as
  // malformed JSON, not as an exception.
  auto wrongType = Parse(R"({"name":42})");
  ASSERT_FALSE(wrongType);
  EXPECT_TRUE(strings::HasPrefix(wrongType.error().message(), "theme json: "));
  auto broken = Parse("{");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(strings::HasPrefix(broken.error().message(), "theme json: "));

  // The parsed theme is already complete, so a second pass must change nothing.
  Theme again = *plain;
  normalizeTheme(again);
  EXPECT_EQ(json::Marshal(again), json::Marshal(*plain));
}

TEST(Catalog, UserThemes) {
  TempDir dir;
  // The folder name plays no part in the match: the id "Classic" is lower-cased and so replaces
  // the built-in "classic".
  dir.Write("a-classic/theme.json", R"({"id":"Classic","name":"My Classic"})");
  dir.Write("broken/theme.json", R"({"id":"modern","name":)");
  dir.Write("ocean/theme.json", "\xEF\xBB\xBF{\"name\":\"Ocean Blue\"}");
  dir.Write("ocean/preview.png", "PNGDATA");
  dir.Write("empty/theme.json", R"({"name":"Empty Picture"})");
  dir.Write("empty/preview.png", "");
  dir.Write("loose.json", R"({"name":"Loose"})");
  Manager m(dir.path());

  auto classic = m.Get("classic");
  ASSERT_TRUE(classic);
  EXPECT_EQ(classic->name, "My Classic");
  EXPECT_TRUE(m.PreviewPNG("classic").has_value());  // the built-in picture stays
  auto modern = m.Get(" MODERN ");
  ASSERT_TRUE(modern);
  EXPECT_EQ(modern->name, "Modern");  // the broken user file left it alone
  EXPECT_TRUE(m.Get("Modern"));
  // The id is "ocean-blue", so the lookup by id misses and the name matches without regard to
  // case. That second step uses the untrimmed argument, which is why the leading blank in the next
  // check finds nothing.
  EXPECT_TRUE(m.Get("ocean blue"));   // only through the scan of names
  EXPECT_FALSE(m.Get(" ocean blue"));
  EXPECT_EQ(m.PreviewPNG("Ocean-Blue").value_or(""), "PNGDATA");
  EXPECT_FALSE(m.PreviewPNG("empty-picture"));
  EXPECT_FALSE(m.Get("loose"));
  // Seven built-in themes plus "ocean-blue" and "empty-picture" make nine. The user's classic
  // replaces an entry, while the broken file and the loose file outside a sub-folder add none.
  EXPECT_EQ(m.List().size(), 9u);

  // Changing the folder reloads by itself, with no call to Reload. A folder that does not exist
  // leaves just the built-in themes, so the replaced classic returns.
  m.SetUserDir(dir.path() + "/missing");
  EXPECT_EQ(m.List().size(), 7u);
  EXPECT_EQ(m.Get("classic")->name, "Classic");
}

TEST(Catalog, ReadersSeeAWholeCatalogDuringReloads) {
  TempDir dir;
  for (int i = 0; i < 20; i++) {
    // The raw literal ends at the bracket and quote after "User ", so the text for 3 is
    // {"name":"User 3"}. The twenty names give twenty different ids, none of them a built-in one.
    dir.Write("t" + std::to_string(i) + "/theme.json",
              R"({"name":"User )" + std::to_string(i) + "\"}");
  }
  Manager m(dir.path());
  // Readers count wrong results in an atomic and the main thread checks the total once they have
  // finished.
  std::atomic<bool> stop = false;
  std::atomic<int> torn = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; i++) {
    readers.emplace_back([&] {
      while (!stop) {
        // The size must be 20 user themes plus 7 built-in ones at each moment. A reload that
        // cleared or filled the live map step by step would show a smaller number.
        if (m.List().size() != 27) torn++;
        if (!m.Get("classic")) torn++;
      }
    });
  }
  for (int i = 0; i < 30; i++) m.Reload();
  // The flag has to be set before the joins, as the readers loop until they see it. The joins in
  // turn must come before the captured locals go out of scope.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn, 0);
}

TEST(StylesFromTheme, ClassicAndSmallHeadings) {
  auto styles = StylesFromTheme(Builtin("classic"));
  ASSERT_EQ(styles.size(), 9u);
  for (size_t i = 0; i < styles.size(); i++) EXPECT_EQ(styles[i].name, model::StyleNames()[i]);
  const auto& h1 = styles[0];
  EXPECT_EQ(h1.font.family, "Serif");
  EXPECT_EQ(h1.font.size, 18);
  EXPECT_TRUE(h1.bold && h1.font.bold);
  EXPECT_EQ(h1.foreground, "#0F3460");
  EXPECT_EQ(styles[1].font.size, 14);
  EXPECT_EQ(styles[1].foreground, "#16213E");
  EXPECT_EQ(styles[3].font.size, 9);
  EXPECT_TRUE(styles[3].italic);
  EXPECT_EQ(styles[3].foreground, "#666666");
  const auto& th = styles[4];
  EXPECT_EQ(th.background, "#E8E8E8");
  EXPECT_EQ(th.border.width, 1);
  EXPECT_EQ(th.border.color, "#999999");
  EXPECT_EQ(th.border.style, "solid");
  EXPECT_EQ(styles[7].font.size, 12);
  EXPECT_EQ(styles[7].foreground, "#1A1A2E");

  // Only a name and a heading size are set, so the other values must be completed on the way. The
  // second heading is normally smaller than the first (14 against 18 in classic), but with a
  // heading size of 4 it is held at 10.
  Theme small;
  small.name = "Small";
  small.fonts.headingSize = 4;
  EXPECT_EQ(StylesFromTheme(small)[1].font.size, 10);
}

TEST(Apply, DarkBandsAndTexts) {
  Report r = model::NewReport("R");
  Element& detailField = Put(r, model::ElementField, model::BandDetail);
  // Ids are kept instead of references because more elements and bands are added before the
  // results are read.
  std::string fieldId = detailField.id;
  model::Band* footer = nullptr;
  {
    // A group is added so that the report has a group footer band to restyle.
    model::GroupOptions o;
    o.name = "G";
    o.fieldName = "g";
    model::AddGroupWithOptions(r, o);
    footer = BandOfType(r, model::BandGroupFooter);
  }
  ASSERT_NE(footer, nullptr);
  std::string footerText = Put(r, model::ElementStaticText, model::BandGroupFooter, "Note").id;
  model::Band* title = model::BandByType(r, model::BandTitle);
  // This band opts out of the theme background and has its own colour, so Apply must leave that
  // colour alone.
  title->useThemeBackground = false;
  title->backgroundColor = "#123456";
  std::string titleText = Put(r, model::ElementStaticText, model::BandTitle, "Report title").id;
  r.elements.at(titleText).foregroundColor = "#ABCDEF";

  Apply(&r, Builtin("dark"));
  // The report stores the lower-case form, not the display name "Dark".
  EXPECT_EQ(r.themeName, "dark");
  EXPECT_EQ(model::BandByType(r, model::BandDetail)->backgroundColor, "#1E1E1E");
  EXPECT_EQ(r.elements.at(fieldId).foregroundColor, "#E0E0E0");
  EXPECT_EQ(BandOfType(r, model::BandGroupFooter)->backgroundColor, "#252526");
  EXPECT_EQ(r.elements.at(footerText).foregroundColor, "#E0E0E0");
  // A band that opted out keeps its colours, and so do its texts after their style.
  EXPECT_EQ(model::BandByType(r, model::BandTitle)->backgroundColor, "#123456");
  EXPECT_EQ(r.elements.at(titleText).styleName, "Heading1");
  EXPECT_EQ(r.elements.at(titleText).foregroundColor, "#FFFFFF");  // Heading1 of dark
}

// A theme applied after another leaves no text colour of the first where it has its own: the
// captions and values of a column layout (styled TableHeader and TableCell) take the new table
// styles' font and colours, as they would on a report that never had the first theme; a fill
// only where they had one.
TEST(Apply, ASecondThemeLeavesNoneOfTheFirstsTextColours) {
  // Builds the same report afresh for each run, so that one copy can receive two themes and the
  // other only the second.
  auto make = [] {
    Report r = model::NewReport("R");
    Element& caption =
        Put(r, model::ElementStaticText, model::BandColumnHeader, "Amount", "Amount");
    caption.styleName = "TableHeader";
    Element& value = Put(r, model::ElementField, model::BandDetail, "amount");
    value.styleName = "TableCell";
    Element& filled = Put(r, model::ElementStaticText, model::BandColumnHeader, "Filled", "City");
    filled.styleName = "TableHeader";
    // This is the one element given a fill and a border, so it shows that these are updated where
    // they exist, while the other two show that none is added.
    filled.backgroundColor = "#2D2D30";
    filled.border = model::Border{1, "#3E3E42", "solid"};
    return r;
  };
  // Reduces each element to one line of text keyed by its name, so two separately built reports
  // can be compared whatever ids their elements were given.
  auto looks = [](const Report& r) {
    std::map<std::string, std::string> out;
    for (const auto& [id, e] : r.elements) {
      out[e.name] = (e.font ? e.font->family + " " + std::to_string(e.font->size) +
                                  (e.font->bold ? " bold " : " ")
                            : std::string("no font ")) +
                    e.foregroundColor + " " + e.backgroundColor + " " + e.border.color;
    }
    return out;
  };
  Report twice = make();
  Apply(&twice, Builtin("dark"));
  // Confirms that the first theme really left its text colour; otherwise the comparison after the
  // second would prove nothing.
  for (const auto& [id, e] : twice.elements) EXPECT_EQ(e.foregroundColor, "#E0E0E0") << e.name;
  Apply(&twice, Builtin("government"));
  Report once = make();
  Apply(&once, Builtin("government"));
  EXPECT_EQ(looks(twice), looks(once));
  for (const auto& [id, e] : twice.elements) {
    EXPECT_EQ(e.foregroundColor, "#1B1B1B") << e.name;
    ASSERT_TRUE(e.font) << e.name;
    EXPECT_EQ(e.font->bold, e.styleName == "TableHeader") << e.name;
  }
  const Element* filled = nullptr;
  for (const auto& [id, e] : twice.elements) {
    if (e.name == "Filled") filled = &e;
  }
  ASSERT_NE(filled, nullptr);
  EXPECT_EQ(filled->backgroundColor, "#E8EEF7");
  EXPECT_EQ(filled->border.color, "#7A869A");
}

TEST(Apply, CustomStylesKeptAfterTheStandardOnes) {
  Report r = model::NewReport("R");
  ReportStyle accent, note, oldBody;
  accent.name = "Accent";
  accent.foreground = "#FF0000";
  note.name = "Note";
  oldBody.name = "Body";
  oldBody.foreground = "#00FF00";
  // The report's own "Body" sits between two custom styles, to show that a standard name is
  // replaced wherever it stands while the others keep their order.
  r.styles = {accent, oldBody, note};
  Element& text = Put(r, model::ElementStaticText, model::BandDetail, "t", "x");
  text.styleName = "Accent";
  std::string id = text.id;

  Theme dark = Builtin("dark");
  Apply(&r, dark);
  // Nine standard styles plus Accent and Note make eleven. The old Body is not kept as a twelfth,
  // and index 2 now holds the theme's.
  ASSERT_EQ(r.styles.size(), 11u);
  EXPECT_EQ(r.styles[2].name, "Body");
  EXPECT_EQ(r.styles[2].foreground, "#E0E0E0");
  EXPECT_EQ(r.styles[9].name, "Accent");
  EXPECT_EQ(r.styles[10].name, "Note");
  const Element& e = r.elements.at(id);
  // An element with a custom style keeps the style's name even though its colours and font come
  // from the theme.
  EXPECT_EQ(e.styleName, "Accent");
  EXPECT_EQ(e.foregroundColor, StyleNamed(r, "Body").foreground);  // Body's look, not Accent's
  ASSERT_TRUE(e.font);
  EXPECT_EQ(e.font->family, "SansSerif");
}

TEST(Apply, KindRules) {
  Report r = model::NewReport("R");
  std::string rounded = Put(r, model::ElementRoundedRectangle, model::BandDetail).id;
  Element& chart = Put(r, model::ElementChart, model::BandSummary);
  // Nine series are one more than the palette holds, so the last one shows the wrap: index 8 lands
  // on entry 0.
  chart.series.resize(9);
  chart.backgroundColor = "#ffffff";
  std::string chartId = chart.id;

  Apply(&r, Builtin("classic"));
  EXPECT_EQ(r.elements.at(rounded).radius, 8);
  // This reference is read again after later calls to Apply, so Apply must change elements where
  // they are and not remove and re-insert them.
  const Element& c = r.elements.at(chartId);
  EXPECT_EQ(c.backgroundColor, "#ffffff");  // only the exact upper-case white is replaced
  Apply(&r, Builtin("dark"));
  EXPECT_EQ(r.elements.at(rounded).radius, 4);
  EXPECT_EQ(c.palette, "theme");
  EXPECT_EQ(c.series[0].color, "#3FA9F5");
  EXPECT_EQ(c.series[2].color, "#26A69A");
  EXPECT_EQ(c.series[8].color, "#3FA9F5");  // the ninth wraps to the first
  // ... and a ground the theme's text cannot be read on: dark's light text on white.
  EXPECT_EQ(c.backgroundColor, "#1E1E1E");
  // Government's dark text cannot be read on dark's ground either.
  Apply(&r, Builtin("government"));
  EXPECT_EQ(c.backgroundColor, "#FFFFFF");
  // Government's dark text is readable on this pale colour, so the user's choice must survive a
  // further Apply.
  r.elements.at(chartId).backgroundColor = "#FFF3C4";  // a pale ground of the user's
  Apply(&r, Builtin("government"));
  EXPECT_EQ(c.backgroundColor, "#FFF3C4");

  // Opaque white, the word "transparent", an empty string and white with zero alpha all have to
  // give way to the dark ground, as light text would otherwise stand on white or on nothing.
  for (const char* bg : {"#FFFFFF", "transparent", "", "#FFFFFF00"}) {
    r.elements.at(chartId).backgroundColor = bg;
    Apply(&r, Builtin("dark"));
    EXPECT_EQ(r.elements.at(chartId).backgroundColor, "#1E1E1E") << bg;
  }

  Element& map = Put(r, model::ElementMap, model::BandDetail);
  std::string mapId = map.id;
  map.styleName = "Body";
  map.backgroundColor = "#E8F0E8";
  Element& map2 = Put(r, model::ElementMap, model::BandDetail);
  map2.styleName = "";
  std::string map2Id = map2.id;
  Apply(&r, Builtin("modern"));
  // A map styled as Body gets a light tint, #EBF2F7 for these inputs, in place of its own fill.
  // The second map has no style, so it is inferred to be MapTitle and gets a fully transparent
  // ground instead.
  EXPECT_EQ(r.elements.at(mapId).backgroundColor, mixLight("#0E639C", 0.92));
  EXPECT_EQ(r.elements.at(map2Id).styleName, "MapTitle");
  EXPECT_EQ(r.elements.at(map2Id).backgroundColor, "#FFFFFF00");

  // The map library draws the decorations in the theme's colours, not in the ones they had.
  std::vector<std::string> decorations;
  for (std::string_view kind : {model::ElementScaleBar, model::ElementNorthArrow}) {
    Element& d = Put(r, kind, model::BandDetail);
    d.foregroundColor = "#336633";
    decorations.push_back(d.id);
  }
  Apply(&r, Builtin("modern"));
  for (const std::string& id : decorations) {
    EXPECT_EQ(r.elements.at(id).foregroundColor, Builtin("modern").colors.secondary);
    // Guards the check above: if the theme's secondary colour were the starting colour, an
    // untouched element would pass it.
    EXPECT_NE(r.elements.at(id).foregroundColor, "#336633");
  }
}

TEST(MixLight, Cases) {
  // Each channel moves towards 255 by the factor and its fraction is cut off. For 0E (14) at 0.85,
  // 14 + 241 × 0.85 = 218.85, which gives 218, or DA. The leading "#" is optional, a text of the
  // wrong length gives the fallback colour, and a pair that is not hexadecimal counts as 0, so
  // "#GG0000" mixes like black.
  struct Case {
    std::string color;
    double factor;
    std::string want;
  } cases[] = {
      {"#0E639C", 0.85, "#DAE7F0"}, {"#0E639C", 0.88, "#E2ECF3"}, {"#0E639C", 0.92, "#EBF2F7"},
      {"#000000", 0.85, "#D8D8D8"}, {"#000000", 0.88, "#E0E0E0"}, {"000000", 0.92, "#EAEAEA"},
      {"#FFFFFF", 0.5, "#FFFFFF"},  {"abc", 0.85, "#F0F4F8"},     {"#GG0000", 0.85, "#D8D8D8"},
  };
  for (const auto& c : cases) EXPECT_EQ(mixLight(c.color, c.factor), c.want) << c.color;
}

TEST(InferStyleName, Cases) {
  Report r = model::NewReport("R");
  auto infer = [&](std::string_view kind, std::string_view band, std::string name,
                   std::optional<model::Font> font) {
    Element& e = Put(r, kind, band, std::move(name));
    // The style name is cleared because an element that has one gets it back at once, and the
    // rules under test would never run.
    e.styleName = "";
    e.font = font;
    return InferStyleName(r, e);
  };
  // The three flags are bold, italic and underline, in that order.
  model::Font big{"SansSerif", 20, false, false, false};
  model::Font bold12{"SansSerif", 12, true, false, false};
  model::Font italic9{"SansSerif", 9, false, true, false};
  EXPECT_EQ(infer(model::ElementStaticText, model::BandTitle, "Report title", std::nullopt),
            "Heading1");
  // The name "x" says nothing, so the font size alone makes this a Heading1. Without a large font
  // or a telling name, text in the title band falls to Heading2.
  EXPECT_EQ(infer(model::ElementStaticText, model::BandTitle, "x", big), "Heading1");
  EXPECT_EQ(infer(model::ElementStaticText, model::BandTitle, "Sub", std::nullopt), "Heading2");
  EXPECT_EQ(infer(model::ElementField, model::BandDetail, "x", bold12), "Heading2");
  EXPECT_EQ(infer(model::ElementField, model::BandDetail, "x", italic9), "Caption");
  EXPECT_EQ(infer(model::ElementField, model::BandDetail, "Page number", std::nullopt), "Footer");
  // The page footer band wins over the large font that made a Heading1 above, so the order of the
  // rules matters.
  EXPECT_EQ(infer(model::ElementField, model::BandPageFooter, "x", big), "Footer");
  EXPECT_EQ(infer(model::ElementMap, model::BandDetail, "x", std::nullopt), "MapTitle");
  EXPECT_EQ(infer(model::ElementField, model::BandDetail, "x", std::nullopt), "Body");
  Element& named = Put(r, model::ElementField, model::BandDetail, "x");
  // The blanks show that an existing style name is returned exactly as stored, without trimming.
  named.styleName = " Mine ";
  EXPECT_EQ(InferStyleName(r, named), " Mine ");
}

TEST(EnsureReportTheme, SeedsFromClassicForAnUnknownTheme) {
  Manager m;
  Report r = model::NewReport("R");
  // Styles are built only for a report that has none, so the list must be emptied to reach that
  // path.
  r.styles.clear();
  r.themeName = "nope";
  Element& e = Put(r, model::ElementField, model::BandDetail, "x");
  e.styleName = "";
  e.font = model::Font{"Monospaced", 11, false, false, true};
  e.foregroundColor = "#112233";
  std::string id = e.id;
  EnsureReportTheme(&r, m);
  // An unknown theme name is kept on the report; classic only supplies the styles.
  EXPECT_EQ(r.themeName, "nope");
  ASSERT_EQ(r.styles.size(), 9u);
  const ReportStyle& body = StyleNamed(r, "Body");
  // The field is inferred to be Body, so its font, underline and colour seed that style. No
  // element stands for Heading1, which therefore keeps classic's font.
  EXPECT_EQ(body.font.family, "Monospaced");
  EXPECT_TRUE(body.underline);
  EXPECT_EQ(body.foreground, "#112233");
  EXPECT_EQ(StyleNamed(r, "Heading1").font.family, "Serif");  // classic
  EXPECT_EQ(r.elements.at(id).styleName, "Body");

  Report blank = model::NewReport("B");
  blank.themeName = " ";
  size_t before = blank.styles.size();
  EnsureReportTheme(&blank, m);
  EXPECT_EQ(blank.themeName, "classic");
  // The check holds only for a report that starts with styles, since one without them would be
  // given the standard set.
  if (before > 0) {
    EXPECT_EQ(blank.styles.size(), before);  // a report with styles keeps them
  }
}

// Themed designs compile under every built-in theme, and a dark report prints dark.
using ThemeRuntimeTest = jrxml::RuntimeFixture;

// Every kind; for a fill, all but a sub-report, which prints only once a report is chosen.
Report EveryKindReport(bool forFill = false) {
  Report r = model::NewReport("Themed");
  r.fields = {model::Field{"", "name", "java.lang.String", "text", ""}};
  model::Band* detail = model::BandByType(r, model::BandDetail);
  // With the field from 5 to 25 inside a height of 30, the top of each detail row stays free of
  // text, which the pixel check below relies on.
  detail->height = 30;
  for (std::string_view kind :
       {model::ElementStaticText, model::ElementLine, model::ElementRectangle,
        model::ElementRoundedRectangle, model::ElementEllipse, model::ElementFrame,
        model::ElementTable, model::ElementChart, model::ElementCrosstab,
        model::ElementFrequencyTable, model::ElementMap, model::ElementLegend,
        model::ElementScaleBar, model::ElementNorthArrow, model::ElementBarcode,
        model::ElementQRCode, model::ElementList, model::ElementSubreport}) {
    if (forFill && kind == model::ElementSubreport) continue;
    Element e = model::NewElement(kind, model::BandByType(r, model::BandSummary)->id, 0, 0);
    e.bounds = model::Rect{0, 0, 40, 20};
    model::AddElement(r, std::move(e));
  }
  if (forFill) {
    // The loop adds a chart with its default type, so a pie is added to have a second chart type
    // filled as well.
    Element pie = model::NewElement(model::ElementChart, model::BandByType(r, model::BandSummary)->id, 0, 0);
    pie.chartType = "pie";
    pie.bounds = model::Rect{0, 0, 40, 20};
    model::AddElement(r, std::move(pie));
  }
  Element field = model::NewElement(model::ElementField, detail->id, 0, 0);
  field.bounds = model::Rect{0, 5, 120, 20};
  // The binding must name the declared field "name", which is also the key in the rows given to
  // the fill.
  field.binding.type = "field";
  field.binding.field = "name";
  model::AddElement(r, std::move(field));
  return r;
}

TEST_F(ThemeRuntimeTest, EveryBuiltinThemeCompilesAndDarkPrintsDark) {
  Manager m;
  for (const auto& t : m.List()) {
    Report r = EveryKindReport();
    Apply(&r, t);
    EXPECT_FALSE(Compile(r, t.id).empty()) << t.id;
  }
  Report dark = EveryKindReport(true);
  Apply(&dark, *m.Get("dark"));
  std::string darkJasper = Compile(dark, "dark-fill");
  ASSERT_FALSE(darkJasper.empty());
  nlohmann::json rows = nlohmann::json::array(
      {{{"name", "Alpha"}}, {{"name", "Bravo"}}, {{"name", "Charlie"}}});
  std::string text = FillText(darkJasper, rows);
  for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
    EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
  }

  // The first detail row sits below the title, page header and column header bands.
  Report r = EveryKindReport();
  double y = r.page.marginTop;
  for (std::string_view type : {model::BandTitle, model::BandPageHeader, model::BandColumnHeader}) {
    if (const model::Band* b = model::BandByType(r, type)) y += b->height;
  }
  // At 72 dots per inch one pixel equals one point, so report coordinates serve directly as pixel
  // positions. The -singlefile option writes page.ppm without a page number in its name.
  Tool("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-singlefile", Path("out.pdf"), Path("page")});
  auto image = fs::ReadFile(Path("page.ppm"));
  ASSERT_TRUE(image);
  // P6 header: "P6\n<w> <h>\n255\n".
  std::string_view data = *image;
  size_t at = 0;
  int fields = 0;
  // Steps over four tokens: the format mark, the width, the height and the maximum value. The
  // position then rests on the whitespace after the last one.
  while (fields < 4 && at < data.size()) {
    while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) at++;
    while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) at++;
    fields++;
  }
  // Exactly one byte is skipped, because pixel data starts right after it and its first bytes
  // could themselves look like whitespace.
  at++;
  // The width starts at index 3, after "P6" and the line break, and runs to the next space.
  int width = std::stoi(std::string(data.substr(3, data.find(' ', 3) - 3)));
  // The field ends 120 points in and starts 5 points down, so a point 400 across and 2 down hits
  // bare band background.
  int px = static_cast<int>(r.page.marginLeft + 400), py = static_cast<int>(y + 2);
  // Rows are stored one after another with three bytes to a pixel, so the row count is multiplied
  // by the width before the column is added.
  size_t offset = at + (static_cast<size_t>(py) * width + px) * 3;
  ASSERT_LT(offset + 2, data.size());
  // 30 is 1E in hexadecimal, so the three channels together are #1E1E1E, the detail background of
  // the dark theme.
  EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(data[offset])), 30);
  EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(data[offset + 1])), 30);
  EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(data[offset + 2])), 30);
}

}  // namespace
}  // namespace orvane::theme

/*
 * Checks saving and listing of brands against a real temporary folder, then the effect of applying
 * a brand to a report built in memory. The folder tests look at file contents, permissions and
 * refused ids as well as at what the manager returns. The last test goes through the report
 * runtime and inspects the printed PDF.
 */
#include "branding/branding.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/new_report.h"

namespace orvane::branding {
namespace {

namespace stdfs = std::filesystem;

// Gives each test its own new root. The brands folder below it isn't created here; constructing a
// Manager on dir_ does that.
class BrandDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // string literal pointer.
    char tmpl[] = "/tmp/orvane-brand-XXXXXX";
    root_ = mkdtemp(tmpl);
    dir_ = root_ + "/brands";
  }
  void TearDown() override {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }
  // Masks off the file type bits so that only the permissions are compared. A failed stat leaves
  // the zeroed struct and gives 0.
  static int Mode(const std::string& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  std::string root_, dir_;
};

TEST_F(BrandDir, SaveWritesPrivatelyInOrderAndGetFinds) {
  Manager m(dir_);
  BrandPackage b;
  b.name = "Acme Corp.";
  b.primaryColor = "#112233";
  b.secondaryColor = "#445566";
  b.disclaimer = "Confidential";
  ASSERT_TRUE(m.Save(b));
  std::string file = dir_ + "/acme-corp/brand.json";
  auto data = fs::ReadFile(file);
  ASSERT_TRUE(data);
  // Compares the exact text, which pins the key order and shows the id and version that Save
  // filled in. Unset values such as the header are left out, while the fonts object is written
  // with empty strings.
  EXPECT_EQ(*data,
            "{\n  \"name\": \"Acme Corp.\",\n  \"id\": \"acme-corp\",\n  \"version\": \"1.0\",\n"
            "  \"fonts\": {\n    \"heading\": \"\",\n    \"body\": \"\",\n    \"monospace\": \"\"\n"
            "  },\n  \"primaryColor\": \"#112233\",\n  \"secondaryColor\": \"#445566\",\n"
            "  \"disclaimer\": \"Confidential\"\n}");
  EXPECT_EQ(Mode(file), 0600);
  EXPECT_EQ(Mode(dir_ + "/acme-corp"), 0700);
  // Get trims and lower-cases its argument, so this spelling reaches the key "acme-corp".
  auto got = m.Get(" ACME-CORP ");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->name, "Acme Corp.");

  // No character of this name survives slug, so the fallback folder "brand" is used.
  BrandPackage nordic;
  nordic.name = "ØÅ";
  ASSERT_TRUE(m.Save(nordic));
  EXPECT_TRUE(stdfs::exists(dir_ + "/brand/brand.json"));
  EXPECT_EQ(m.List().size(), 2u);

  BrandPackage blank;
  blank.name = "  ";
  EXPECT_EQ(m.Save(blank).error().message(), "brand name required");
  // The brand has a valid name, so the check that fails is the one for the empty folder path.
  EXPECT_EQ(Manager("").Save(b).error().message(), "brand directory not configured");
}

TEST_F(BrandDir, FolderWithoutIdListsLowerCased) {
  stdfs::create_directories(dir_ + "/MyBrand");
  std::ofstream(dir_ + "/MyBrand/brand.json") << R"({"name":"Mine"})";
  // Unparsable JSON must drop just this folder, leaving one brand in the list.
  stdfs::create_directories(dir_ + "/broken");
  std::ofstream(dir_ + "/broken/brand.json") << "{";
  Manager m(dir_);
  auto list = m.List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "mybrand");
  EXPECT_EQ(list[0].version, "1.0");
}

TEST_F(BrandDir, UnsafeIdsAndLinksRefused) {
  Manager m(dir_);
  stdfs::create_directories(root_ + "/outside");
  // The Manager has to exist by now, because its constructor creates the folder this link is
  // placed in.
  stdfs::create_symlink(root_ + "/outside", dir_ + "/evil");
  // The first five ids are refused by the name check. "evil" is a valid name and fails later, when
  // the folder is opened without following links.
  for (const char* id : {"../x", "a/b", "..", ".", "a\\b", "evil"}) {
    BrandPackage b;
    b.name = "N";
    b.id = id;
    EXPECT_FALSE(m.Save(b)) << id;
  }
  BrandPackage nul;
  nul.name = "N";
  // The explicit length keeps the NUL and the "b" after it; a plain literal would end at "a".
  nul.id = std::string("a\0b", 3);
  EXPECT_FALSE(m.Save(nul));
  EXPECT_TRUE(stdfs::is_empty(root_ + "/outside"));
  EXPECT_FALSE(stdfs::exists(root_ + "/x"));
  // This folder would exist if the id had been cut at its NUL.
  EXPECT_FALSE(stdfs::exists(dir_ + "/a"));
}

TEST_F(BrandDir, FailedWriteKeepsOldFile) {
  bool fail = false;
  // Captures the flag by reference, so the same manager can save once and then fail.
  Manager m(dir_, [&](std::string_view p, std::string_view d) -> Status {
    if (fail) return Fail("disk full");
    return fs::WritePrivateFile(p, d);
  });
  BrandPackage b;
  b.name = "Acme";
  b.header = "old";
  ASSERT_TRUE(m.Save(b));
  auto before = fs::ReadFile(dir_ + "/acme/brand.json");
  fail = true;
  b.header = "new";
  EXPECT_FALSE(m.Save(b));
  EXPECT_EQ(fs::ReadFile(dir_ + "/acme/brand.json").value(), before.value());
  // The failed Save returned before Reload, so the catalogue still holds the first header.
  EXPECT_EQ(m.Get("acme")->header, "old");
}

// The order of the styles matters: the tests read styles[0] as Heading1.
model::Report StyledReport() {
  model::Report r = model::NewReport("R");
  model::ReportStyle h1;
  h1.name = "Heading1";
  h1.font.family = "Serif";
  h1.foreground = "#000000";
  model::ReportStyle body = h1;
  body.name = "Body";
  model::ReportStyle footer = h1;
  footer.name = "Footer";
  r.styles = {h1, body, footer};
  return r;
}

TEST(Apply, StylesTextsAndDisclaimer) {
  {
    model::Report r = StyledReport();
    BrandPackage b;
    b.name = "Acme Corp.";
    b.primaryColor = "#FF0000";
    Apply(&r, b);
    EXPECT_EQ(r.brandName, "acme-corp");
    EXPECT_EQ(r.styles[0].foreground, "#FF0000");
    EXPECT_EQ(r.styles[0].font.family, "Serif");
  }
  {
    model::Report r = StyledReport();
    BrandPackage b;
    b.name = "B";
    // A font without a primary colour changes nothing, so both the old colour and "Serif" must
    // remain.
    b.fonts.heading = "Mono";
    Apply(&r, b);
    EXPECT_EQ(r.styles[0].foreground, "#000000");
    EXPECT_EQ(r.styles[0].font.family, "Serif");
  }
  // Disclaimer: added once, skipped for a group's page footer and with a default page footer.
  model::Report r = StyledReport();
  // This copy goes in front of the report's own page footer, so a search that ignored groupId
  // would pick the wrong band.
  model::Band groupFooter = *model::BandByType(r, model::BandPageFooter);
  groupFooter.id = "group-footer";
  groupFooter.groupId = "g1";
  r.bands.insert(r.bands.begin(), groupFooter);
  BrandPackage b;
  b.name = "B";
  b.disclaimer = "Legal text";
  Apply(&r, b);
  // The second call must find the element added by the first and update it, keeping the item count
  // at one.
  Apply(&r, b);
  const model::Band* footer = nullptr;
  for (const auto& band : r.bands) {
    if (band.type == model::BandPageFooter && band.groupId.empty()) footer = &band;
  }
  ASSERT_NE(footer, nullptr);
  ASSERT_EQ(footer->items.size(), 1u);
  EXPECT_TRUE(r.bands[0].items.empty());
  const auto& e = r.elements.at(footer->items[0]);
  EXPECT_EQ(e.name, "Disclaimer");
  EXPECT_EQ(e.text, "Legal text");
  EXPECT_EQ(e.styleName, "Footer");
  EXPECT_EQ(e.bounds.x, 0);
  EXPECT_EQ(e.bounds.y, 4);
  EXPECT_EQ(e.bounds.width, 300);
  EXPECT_EQ(e.bounds.height, 14);

  // The disclaimer is still set in b, but a default page footer stops the element from being
  // added.
  model::Report plain = StyledReport();
  b.defaultPageFooter = "Footer text";
  Apply(&plain, b);
  EXPECT_TRUE(model::BandByType(plain, model::BandPageFooter)->items.empty());
}

using BrandRuntimeTest = jrxml::RuntimeFixture;

TEST_F(BrandRuntimeTest, LogoPathWithQuotesCompilesAndPrintsTheImage) {
  std::string logo = WritePixelPNG("odd \"name\" logo.png");
  model::Report r = StyledReport();
  model::Band* title = model::BandByType(r, model::BandTitle);
  model::Element image = model::NewElement(model::ElementImage, title->id, 0, 0);
  image.name = "Company Logo";
  image.bounds = model::Rect{0, 0, 40, 40};
  model::AddElement(r, std::move(image));
  BrandPackage b;
  b.name = "Acme";
  b.logo = logo;
  // Copied before either Apply, so both reports start without a brand.
  model::Report quoted = r;
  BrandPackage back = b;
  // Unescaped, the quote and plus sign would end the Java literal and continue as an expression.
  back.logo = "C:\\logos\\a\" + x.png";
  Apply(&quoted, back);
  // Checks every element, which works because the image is the only one in the report.
  for (const auto& [id, e] : quoted.elements) {
    EXPECT_EQ(e.expression, "\"C:\\\\logos\\\\a\\\" + x.png\"");
  }
  Apply(&r, b);
  std::string xml;
  std::string jasper = Compile(r, "report", &xml);
  ASSERT_FALSE(jasper.empty());
  FillText(jasper, nlohmann::json::array({nlohmann::json::object()}));
  std::string images = Tool("pdfimages", {"-list", Path("out.pdf")});
  int lines = 0;
  for (char c : images) lines += c == '\n';
  EXPECT_EQ(lines, 3) << images;  // two header lines and one image
}

}  // namespace
}  // namespace orvane::branding

/*
 * Checks the image helpers with tables of inputs and expected results, looped over inside one test
 * per topic. Image and Bind build the elements, so a row states only the settings that matter. The
 * element table is run through source, expression and preview together, which shows how the three
 * answers for one input fit. No image files are read; the path cases rest on lexical rules and the
 * current directory.
 */
#include "model/images.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvane::model {
namespace {

TEST(Images, Normalisers) {
  // The functions share one signature, so a plain function pointer lets a single table cover them.
  struct Case {
    std::string (*fn)(std::string_view);
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {NormalizeImageSource, " HTTPS ", "URL"},
      {NormalizeImageSource, "picture", "Expression"},
      {NormalizeImageSource, "  ", ""},
      {NormalizeImageSource, "DatabaseField", "Database"},
      {NormalizeImageSource, "static file", "Expression"},
      {NormalizeImageSource, "Param", "Parameter"},
      {NormalizeImageSource, "file", "Static"},
      {NormalizeScaleImage, "fit", "RealSize"},
      {NormalizeScaleImage, "Real Height", "RealHeight"},
      {NormalizeScaleImage, " Fill Frame ", "FillFrame"},
      {NormalizeScaleImage, "", "RetainShape"},
      {NormalizeScaleImage, " stretch ", " stretch "},
      {NormalizeOnErrorType, " ICON ", "Icon"},
      {NormalizeOnErrorType, "placeholder", "Icon"},
      {NormalizeOnErrorType, "place holder", "place holder"},
      {NormalizeOnErrorType, "", "Blank"},
      {NormalizeRotation, "Upside Down", "UpsideDown"},
      {NormalizeRotation, "upside-down", "UpsideDown"},
      {NormalizeRotation, "LEFT", "Left"},
      {NormalizeRotation, "", "None"},
      {NormalizeRotation, "Sideways", "Sideways"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.want) << c.in;
}

// An empty source makes InferImageSource work from the binding and the text; naming one skips
// that.
Element Image(std::string source, std::string expression, Expression binding = {}) {
  Element e;
  e.type = "image";
  e.imageSource = source;
  e.expression = expression;
  e.binding = binding;
  return e;
}

// Sets only the member that belongs to the type. Bind("field", " ") gives a typed binding with a
// blank name, the case where the text has to take over.
Expression Bind(std::string type, std::string name) {
  Expression b;
  b.type = type;
  if (type == "field") b.field = name;
  if (type == "parameter") b.parameter = name;
  if (type == "variable") b.variable = name;
  if (type == "literal") b.literal = name;
  return b;
}

TEST(Images, InferAndExpression) {
  struct Case {
    const char* what;
    Element element;
    std::string source;
    std::string expression;
    std::string preview;
  };
  // Raw strings keep the Java escapes visible: the first row's text has doubled backslashes, its
  // preview single ones and its expression forward slashes. In the literal web binding the
  // backslash survives and is only escaped again for Java.
  const Case cases[] = {
      {"quoted windows path", Image("", R"("C:\\img\\logo.png")"), "Static", R"("C:/img/logo.png")",
       R"(C:\img\logo.png)"},
      {"parameter reference", Image("", "$P{Logo}"), "Parameter", "$P{Logo}", ""},
      {"variable reference", Image("", "$V{Pic}"), "Expression", "$V{Pic}", ""},
      {"field reference", Image("", " $F{photo} "), "Database", "$F{photo}", ""},
      {"explicit database wins over text", Image("Database", "$P{x}", Bind("field", "photo")),
       "Database", "$F{photo}", ""},
      {"empty literal", Image("", "\"\""), "Static", "\"\"", ""},
      {"nothing", Image("", ""), "Static", "\"\"", ""},
      {"web address", Image("", "\"https://x.org/a.png\""), "URL", "\"https://x.org/a.png\"",
       "https://x.org/a.png"},
      {"literal binding", Image("", "", Bind("literal", " images\\a.png ")), "Static",
       "\"images/a.png\"", "images\\a.png"},
      {"literal web binding", Image("", "", Bind("literal", "http://h/a\\b.png")), "URL",
       "\"http://h/a\\\\b.png\"", "http://h/a\\b.png"},
      {"java call", Image("", "new java.io.File(\"a\")"), "Expression", "new java.io.File(\"a\")",
       ""},
      {"unknown word is expression", Image("picture", "", Bind("field", "f")), "Expression",
       "$F{f}", ""},
      {"variable binding", Image("", "", Bind("variable", "v")), "Expression", "$V{v}", ""},
      {"blank binding falls to text", Image("", "$P{p}", Bind("field", " ")), "Parameter", "$P{p}",
       ""},
      {"static with unquoted text", Image("Static", "logo.png"), "Static", "logo.png", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InferImageSource(c.element), c.source) << c.what;
    EXPECT_EQ(EffectiveImageExpression(c.element), c.expression) << c.what;
    EXPECT_EQ(ImagePreviewRef(c.element), c.preview) << c.what;
  }
  Element field = Image("", "\"a.png\"");
  // As an image this element would give "a.png"; changing the type alone must lead to the empty
  // literal and no preview.
  field.type = "field";
  EXPECT_EQ(EffectiveImageExpression(field), "\"\"");
  EXPECT_EQ(ImagePreviewRef(field), "");
}

TEST(Images, HTTPURL) {
  struct Case {
    std::string in;
    bool want;
  };
  const Case cases[] = {
      {"https://example.com/a.png", true},
      {" HTTP://Example.com ", true},
      {"http:opaque", true},
      {"http://host:8080/p?q=1#f", true},
      {"http://user:pw@host/", true},
      {"http://[::1]:80/", true},
      {"ftp://host/a", false},
      {"C:/img/a.png", false},
      {"images/a.png", false},
      {"://x", false},
      {"http://exa mple.com/", false},
      {"http://host:80x/", false},
      {"http://host/a%zz", false},
      {"http://host/\x01", false},
      {"http://[::1/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isHTTPURL(c.in), c.want) << c.in;
}

TEST(Images, NormalizeJRImagePath) {
  EXPECT_EQ(NormalizeJRImagePath(" C:\\a\\b.png "), "C:/a/b.png");
  EXPECT_EQ(NormalizeJRImagePath("http://h/a\\b"), "http://h/a\\b");
  EXPECT_EQ(NormalizeJRImagePath("  "), "");
}

TEST(Images, RelativizeImagePath) {
  // Serves as a base below, so that "rel/a.png" resolves inside it wherever the test runs.
  const std::string cwd = std::filesystem::current_path().generic_string();
  struct Case {
    std::string base;
    std::string path;
    std::string want;
  };
  // "/tmp/proj/./images/../img/a.png" is normalised to "/tmp/proj/img/a.png" before the base comes
  // off. The drive-letter rows also hold where such names are ordinary relative paths, since base
  // and path then resolve against the same directory.
  const Case cases[] = {
      {"P", "P/images/a.png", "images/a.png"},
      {"C:/proj", "C:/proj/images/a.png", "images/a.png"},
      {"C:/proj", "D:/other/a.png", "D:/other/a.png"},
      {"/tmp/proj/", "/tmp/proj/./images/../img/a.png", "img/a.png"},
      {"/tmp/proj", "/tmp/project/a.png", "/tmp/project/a.png"},
      {"/tmp/proj", "/tmp/proj/..x.png", "..x.png"},
      {"/tmp/proj", "/tmp/proj", "/tmp/proj"},
      {"/tmp/proj", " https://x.org/a\\b.png ", "https://x.org/a\\b.png"},
      {"", " img\\a.png ", "img/a.png"},
      {cwd, "rel/a.png", "rel/a.png"},
      {"/tmp/proj", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RelativizeImagePath(c.base, c.path), c.want) << c.base << " | " << c.path;
  }
}

}  // namespace
}  // namespace orvane::model

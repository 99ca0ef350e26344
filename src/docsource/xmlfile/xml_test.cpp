#include "docsource/xmlfile/xml.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/depth.h"
#include "base/test_files.h"

namespace orvane::docsource::xmlfile {
namespace {

Result<Document> parse(std::string_view text) {
  cf::StringSource src(text);
  return Parse(&src);
}

std::string collections(const Result<Document>& d) {
  if (!d) return d.error().message();
  std::string out;
  for (const auto& c : d->Collections()) out += (out.empty() ? "" : ",") + c.path + ":" + std::to_string(c.rows);
  return out;
}

std::string utf16le(std::string_view ascii, bool bom) {
  std::string out = bom ? "\xFF\xFE" : "";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

TEST(XMLDocuments, DecodingAndRefusals) {
  struct Case {
    std::string name;
    std::string xml;
    std::string want;  // collections or the error
  };
  const std::string books = "<catalog><book><t>a</t></book><book><t>b</t></book></catalog>";
  const Case cases[] = {
      {"books with children", books, "/catalog/book:2"},
      {"attribute-only books", "<catalog><book id='1'/><book id='2'/></catalog>", "/catalog:1,/catalog/book:2"},
      {"one book", "<catalog><book><t>a</t></book></catalog>", "/catalog/book:1"},
      {"text-only items", "<r><item>a</item><item>b</item></r>", "/r:1"},
      {"ambiguous lines",
       "<orders><order><line n='1'/><line n='2'/></order><order><line n='3'/><line n='4'/></order></orders>",
       "XML document has ambiguous record collection \"/orders/order/line\""},
      {"BOM and UTF-8 declaration", "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>" + books, "/catalog/book:2"},
      {"UTF-16LE with BOM", utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + books, true), "/catalog/book:2"},
      {"UTF-16LE declaring Latin-1", utf16le("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + books, true),
       "XML encoding \"ISO-8859-1\" does not match the UTF-16 document"},
      {"UTF-16LE signature", utf16le("<?xml version=\"1.0\"?>" + books, false), "/catalog/book:2"},
      {"UTF-16 label on bytes", "<?xml version='1.0' encoding='utf-16'?>" + books,
       "UTF-16 XML requires a byte-order mark or a UTF-16 signature"},
      {"ASCII label, high byte", "<?xml version='1.0' encoding='US-ASCII'?><r a='\xE9'/>",
       "XML encoding \"US-ASCII\" does not match the document bytes"},
      {"EBCDIC", "<?xml version='1.0' encoding='EBCDIC'?><r a='1'/>", "XML encoding \"EBCDIC\" is not supported"},
      {"Latin1 mixed case", "<?xml version='1.0' encoding=' LaTiN1 '?><r a='\xE9'/>", "/r:1"},
      {"doctype SYSTEM", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
       "XML documents with a DTD or entity declaration are not supported"},
      {"billion laughs", "<?xml version='1.0'?><!DOCTYPE l [<!ENTITY a \"aa\"><!ENTITY b \"&a;&a;\">]><l>&b;</l>",
       "XML documents with a DTD or entity declaration are not supported"},
      {"doctype in a comment", "<r a='1'><!-- <!DOCTYPE x> --></r>",
       "XML documents with a DTD or entity declaration are not supported"},
      {"undefined entity", "<r a='1'>&nbsp;</r>", "XML document is not valid"},
      {"repeated attribute", "<r a='1' a='2'/>", "XML document is not valid"},
      {"only a comment", "<!-- x -->", "XML document is not valid"},
      {"two roots", "<a x='1'/><b/>", "XML document is not valid"},
      {"text after root", "<a x='1'/>junk", "XML document is not valid"},
      {"version 1.1", "<?xml version='1.1'?><a x='1'/>", "XML document is not valid"},
      {"dot in a name", "<r><a.b>1</a.b></r>", "XML element name \"a.b\" cannot be used as a field"},
      {"brace in an attribute", "<r x{='1'/>", "XML document is not valid"},
      {"no collection", "<r/>", "XML document has no record collection"},
      {"blank", "   ", "XML document is not valid"},
  };
  for (const auto& c : cases) EXPECT_EQ(collections(parse(c.xml)), c.want) << c.name;

  auto latin = parse("<?xml version='1.0' encoding='latin1'?><r a='\xE9'/>");
  ASSERT_TRUE(latin.has_value());
  EXPECT_EQ(latin->Table("/r")->Row(0)[0], cf::Value(std::string("\xC3\xA9")));
  auto normalized = normalize("<?xml version='1.0' encoding=''?><r/>");
  EXPECT_EQ(*normalized, "<?xml version='1.0'?><r/>");
}

TEST(XMLDocuments, Limits) {
  std::string deep32, deep33;
  for (int i = 0; i < 32; ++i) deep32 += "<e" + std::to_string(i) + (i == 0 ? " a='1'>" : ">");
  for (int i = 31; i >= 0; --i) deep32 += "</e" + std::to_string(i) + ">";
  EXPECT_TRUE(parse(deep32).has_value()) << collections(parse(deep32));
  for (int i = 0; i < 33; ++i) deep33 += "<e>";
  for (int i = 0; i < 33; ++i) deep33 += "</e>";
  EXPECT_EQ(collections(parse(deep33)), "XML document is nested too deeply");

  std::string attrs = "<r xmlns='u' xmlns:p='v'";
  for (int i = 0; i < 512; ++i) attrs += " a" + std::to_string(i) + "='1'";
  EXPECT_TRUE(parse(attrs + "/>").has_value());
  EXPECT_EQ(collections(parse(attrs + " extra='1'/>")), "XML document has too many fields");

  const std::string run(600000, 'x');
  EXPECT_EQ(collections(parse("<r a='1'>" + run + "<!-- -->" + run + "</r>")),
            "XML value exceeds the 1048576 byte limit");

  std::string many = "<r>";
  many.reserve(2000001 * 4 + 10);
  for (int i = 0; i < 2000000; ++i) many += "<e/>";
  EXPECT_EQ(collections(parse(many + "</r>")), "XML document has too many elements");

  EXPECT_EQ(collections(parse("<r a='1'>" + std::string(kMaxXMLBytes, ' ') + "</r>")),
            "XML file exceeds the 33554432 byte limit");
}

TEST(XMLDocuments, Flattening) {
  auto d = parse(R"(<orders xmlns:x="urn:x" xmlns:y="urn:y">
    <order id="1"><tag>1</tag><tag>2</tag><price currency="EUR">10</price><note>a <b>bold</b> c</note>
      <empty/><spaces>  </spaces><x:id>7</x:id><y:id>8</y:id>
      <addr type="home"><street>Main</street><phone>1</phone><phone>2</phone><geo><lat>1.5</lat></geo></addr>
    </order>
    <order id="2"><tag>a</tag><tag></tag><tag>c</tag><late>x</late>stray</order>
  </orders>)");
  ASSERT_TRUE(d.has_value()) << d.error().message();
  auto t = d->Table(" /orders/order ");
  ASSERT_TRUE(t.has_value()) << t.error().message();
  std::string cols;
  for (const auto& c : t->columns) cols += c.name + ":" + c.kind + " ";
  EXPECT_EQ(cols, "@id:integer tag:string price.@currency:string price:integer note:string empty:string "
                  "spaces:string {urn:x}id:integer {urn:y}id:integer addr.@type:string addr.street:string "
                  "addr.phone:string addr.geo.lat:decimal #text:string late:string ");
  const auto json = cf::ToJSON(*t)["rows"];
  EXPECT_EQ(json[0]["tag"], "1 | 2");
  EXPECT_EQ(json[1]["tag"], "a |  | c");
  EXPECT_EQ(json[0]["note"], "a bold c");
  EXPECT_EQ(json[0]["empty"], nullptr);
  EXPECT_EQ(json[0]["spaces"], "  ");
  EXPECT_EQ(json[1]["#text"], "stray");
  EXPECT_EQ(json[0]["late"], nullptr);
  EXPECT_EQ(d->Table("/nope").error().message(), "XML document has no record collection \"/nope\"");
  EXPECT_EQ(*d->Select("", "SELECT * FROM \"data\".\"/orders/order\""), "/orders/order");

  // A chain nine levels below the record: eight segments, the level-8 element as canonical text.
  std::string chain = "<r><rec><k>1</k><l1><l2><l3><l4><l5><l6><l7><l8 a='x'><l9>deep</l9></l8>"
                      "</l7></l6></l5></l4></l3></l2></l1></rec><rec><k>2</k></rec></r>";
  auto c = parse(chain);
  ASSERT_TRUE(c.has_value()) << c.error().message();
  auto ct = c->Table("/r/rec");
  ASSERT_TRUE(ct.has_value());
  EXPECT_EQ(ct->columns[1].name, "l1.l2.l3.l4.l5.l6.l7.l8");
  EXPECT_EQ(cf::ToJSON(*ct)["rows"][0]["l1.l2.l3.l4.l5.l6.l7.l8"], "{@a=\"x\" l9=\"deep\"}");
}

// Collections are found in one pass and their records read again from the text: records far
// into a large document, under prefixes bound on the way, come back whole, and again on a
// second read.
TEST(XMLDocuments, RecordsReadAgainFromTheText) {
  std::string text = "<o:orders xmlns:o=\"urn:o\" xmlns=\"urn:d\">";
  for (int i = 0; i < 3000; ++i) {
    const std::string id = std::to_string(i);
    text += i == 2999 ? "<order id=\"" + id + "\" xmlns:o=\"urn:other\">" : "<order id=\"" + id + "\">";
    text += "<o:no>" + id + "</o:no><note>x &amp; y<!-- c -->z</note>";
    if (i == 2999) text += "<line n=\"1\">a</line><line n=\"2\"><![CDATA[<b>]]></line>";
    text += "</order>";
  }
  text += "</o:orders>";
  ASSERT_GT(text.size(), 200000u);
  auto d = parse(text);
  EXPECT_EQ(collections(d), "/orders/order:3000,/orders/order/line:2");
  ASSERT_TRUE(d.has_value());
  for (int pass = 0; pass < 2; ++pass) {
    auto orders = d->Table("/orders/order");
    ASSERT_TRUE(orders.has_value()) << orders.error().message();
    std::string cols;
    for (const auto& c : orders->columns) cols += c.name + ":" + c.kind + " ";
    EXPECT_EQ(cols, "@id:integer no:integer note:string line.@n:string line:string ");
    ASSERT_EQ(orders->RowCount(), 3000u);
    EXPECT_EQ(orders->Row(2998)[1], cf::Value(int64_t{2998}));
    EXPECT_EQ(orders->Row(2998)[3], cf::Value());
    EXPECT_EQ(orders->Row(2999)[2], cf::Value(std::string("x & yz")));
    EXPECT_EQ(orders->Row(2999)[3], cf::Value(std::string("1 | 2")));
    EXPECT_EQ(orders->Row(2999)[4], cf::Value(std::string("a | <b>")));
  }
  auto lines = d->Table("/orders/order/line");
  ASSERT_TRUE(lines.has_value()) << lines.error().message();
  ASSERT_EQ(lines->RowCount(), 2u);
  EXPECT_EQ(lines->Row(1)[0], cf::Value(int64_t{2}));
  EXPECT_EQ(lines->Row(1)[1], cf::Value(std::string("<b>")));
}

// Run by DTDFileIsNeverOpened under strace: parses the file named in ORVANE_XML_FILE.
TEST(XMLDocuments, ParseNamedFile) {
  const char* file = std::getenv("ORVANE_XML_FILE");
  if (file == nullptr) GTEST_SKIP() << "run by DTDFileIsNeverOpened";
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(collections(parse(text)), "XML documents with a DTD or entity declaration are not supported");
}

TEST(XMLDocuments, DTDFileIsNeverOpened) {
  testfiles::TempDir dir;
  testfiles::WriteFile(dir / "secret.txt", "top secret");
  testfiles::WriteFile(dir / "doc.xml", "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                                            dir.path() + "/secret.txt\">]><r a='1'>&x;</r>");
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // LeakSanitizer (in the sanitizer build) cannot run under ptrace.
  const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 ORVANE_XML_FILE='" + dir.path() + "/doc.xml' strace -f -e trace=openat -o '" +
                          dir.path() + "/trace' '" + self +
                          "' --gtest_filter=XMLDocuments.ParseNamedFile > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir / "trace");
  const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(trace.find("doc.xml"), std::string::npos);
  EXPECT_EQ(trace.find("secret.txt"), std::string::npos);
}

// Nested elements far past the reader's depth, read on a worker's stack: refused by name.
TEST(XMLDocuments, DeepDocumentsOnAWorkerStack) {
  depth::RunOnWorkerStack([] {
    for (size_t levels : {1000u, 20000u, 100000u}) {
      std::string open, close;
      for (size_t i = 0; i < levels; ++i) {
        open += "<a x=\"1\">";
        close += "</a>";
      }
      EXPECT_EQ(collections(parse("<r>" + open + close + "</r>")), "XML document is nested too deeply")
          << levels;
    }
  });
}

}  // namespace
}  // namespace orvane::docsource::xmlfile

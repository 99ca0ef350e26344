/*
 * Pins the exact text that the serialiser produces and checks that the reader recovers it. The
 * first tests build small Design or Element records, marshal them and compare the whole string or
 * search for a fragment, covering layout, omitted attributes, escaping and CDATA. The later ones
 * feed XML to UnmarshalDesign: a round trip, inputs that must fail, nesting that is too deep, and
 * oddities that must be accepted. The tests share no state, so each can run alone.
 */
#include "jrxml/records.h"

#include <gtest/gtest.h>

namespace orvane::jrxml {
namespace {

TEST(MarshalDesign, LayoutOfAMinimalRoot) {
  Design d;
  d.name = "R";
  d.language = "java";
  d.properties.push_back(Property{"a", "1", {}});
  // The empty order and the untouched type must both disappear, as must columnCount and
  // columnSpacing, which stay 0.
  d.sortFields.push_back(SortField{"city", ""});
  BandSection title;
  title.height = 20;
  d.title = title;
  EXPECT_EQ(MarshalDesign(d),
            "<jasperReport name=\"R\" language=\"java\" pageWidth=\"0\" pageHeight=\"0\" "
            "columnWidth=\"0\" leftMargin=\"0\" rightMargin=\"0\" topMargin=\"0\" "
            "bottomMargin=\"0\">\n"
            "  <property name=\"a\" value=\"1\"></property>\n"
            "  <sortField name=\"city\"></sortField>\n"
            "  <title height=\"20\"></title>\n"
            "</jasperReport>");
}

TEST(MarshalDesign, EmptyRootHasNoLineBreaks) {
  Design d;
  std::string out = MarshalDesign(d);
  EXPECT_EQ(out.front(), '<');
  // Without children the closing tag follows the opening one directly, so no indentation or line
  // break may slip in.
  EXPECT_EQ(out.find('\n'), std::string::npos);
  EXPECT_TRUE(out.ends_with("></jasperReport>"));
}

TEST(MarshalElement, NestedChildrenAndTexts) {
  Element frame;
  frame.kind = "frame";
  frame.x = 1;
  Element text;
  text.kind = "staticText";
  // Set but empty, so the text child is expected with nothing inside it, not even an empty CDATA
  // section.
  text.text = "";
  text.bold = false;
  frame.elements.push_back(text);
  // A body of white space does not count: the property keeps value="" and the two blanks are
  // dropped.
  frame.properties.push_back(Property{"p", "", "  "});
  // Assigned last yet expected first, since the order comes from Describe.
  frame.pen = Pen{"1.0", "#000000", "Solid"};
  EXPECT_EQ(MarshalElement(frame),
            "<element kind=\"frame\" x=\"1\" y=\"0\" width=\"0\" height=\"0\">\n"
            "  <pen lineWidth=\"1.0\" lineColor=\"#000000\" lineStyle=\"Solid\"></pen>\n"
            "  <element kind=\"staticText\" x=\"0\" y=\"0\" width=\"0\" height=\"0\" "
            "bold=\"false\">\n"
            "    <text></text>\n"
            "  </element>\n"
            "  <property name=\"p\" value=\"\"></property>\n"
            "</element>");
}

TEST(MarshalElement, CDataSplitsTheEndMarker) {
  Element e;
  e.kind = "textField";
  // The end marker cannot occur inside CDATA, so each one is cut between its brackets and the
  // final character. Three sections result, holding a]], then >b]], then >, which a parser joins
  // back into the original text.
  e.expression = "a]]>b]]>";
  EXPECT_NE(MarshalElement(e).find(
                "<expression><![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]></expression>"),
            std::string::npos);
}

TEST(MarshalElement, PropertyBodyIsCDataWithoutValue) {
  Element e;
  e.kind = "frame";
  // The blanks around the statement must survive, and "ignored" must not appear.
  e.properties.push_back(Property{"sql", "ignored", " select 1 "});
  EXPECT_NE(MarshalElement(e).find("<property name=\"sql\"><![CDATA[ select 1 ]]></property>"),
            std::string::npos);
}

TEST(MarshalElement, AttributeEscapes) {
  Element e;
  e.kind = "k";
  // Tab, line feed and carriage return become character references because a parser would
  // otherwise normalise them to spaces inside an attribute. The last two bytes, a control
  // character and invalid UTF-8, each become one U+FFFD.
  e.pattern = "&<>\"'\t\n\r\x01\xff";
  EXPECT_NE(MarshalElement(e).find("pattern=\"&amp;&lt;&gt;&#34;&#39;&#x9;&#xA;&#xD;"
                                   "\xEF\xBF\xBD\xEF\xBF\xBD\""),
            std::string::npos);
}

TEST(ValidXMLText, ReplacesWhatXMLDoesNotAllow) {
  // Tab, carriage return and line feed are the control characters XML permits. U+FFFE is valid
  // UTF-8 yet still forbidden, so checking the encoding alone would not be enough.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain\ttext\r\n", "plain\ttext\r\n"},
      {"a\x01z", "a\xEF\xBF\xBDz"},
      {"a\x0bz", "a\xEF\xBF\xBDz"},
      {"\xff", "\xEF\xBF\xBD"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},        // U+FFFE
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // U+1F600
  };
  for (const auto& c : cases) EXPECT_EQ(ValidXMLText(c.in), c.want) << c.in;
}

TEST(MarshalElement, ControlCharactersInBodiesAreReplaced) {
  Element e;
  e.kind = "staticText";
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
  // letter b would become part of the escape.
  e.text = "a\x0b" "b\xfe";
  EXPECT_NE(MarshalElement(e).find("<text><![CDATA[a\xEF\xBF\xBD" "b\xEF\xBF\xBD]]></text>"),
            std::string::npos);
}

TEST(UnmarshalDesign, ReadsBackWhatWasWritten) {
  Design d;
  d.name = "R";
  d.language = "java";
  d.pageWidth = 612;
  d.summaryNewPage = true;
  d.properties.push_back(Property{"a", "1", {}});
  d.properties.push_back(Property{"b", "", "body ]]> text"});
  // Carries an end marker through both directions, so the split made when writing must be undone
  // when reading.
  d.query = Query{"SQL", "select ']]>' from t"};
  Group g;
  g.name = "G";
  g.expression = "$F{x}";
  BandList header;
  Band band;
  band.height = 20;
  Element e;
  e.kind = "textField";
  e.x = 3;
  e.blankWhenNull = true;
  e.expression = "$F{x}";
  band.elements.push_back(e);
  header.bands.push_back(band);
  g.groupHeader = header;
  d.groups.push_back(g);

  auto back = UnmarshalDesign(MarshalDesign(d));
  // Stops here on failure, as the lines below dereference the result.
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->pageWidth, 612);
  EXPECT_TRUE(back->summaryNewPage);
  ASSERT_EQ(back->properties.size(), 2u);
  EXPECT_EQ(back->properties[1].body, "body ]]> text");
  ASSERT_TRUE(back->query.has_value());
  EXPECT_EQ(back->query->text, "select ']]>' from t");
  ASSERT_EQ(back->groups.size(), 1u);
  const auto& el = back->groups[0].groupHeader->bands[0].elements[0];
  EXPECT_EQ(el.x, 3);
  EXPECT_EQ(el.blankWhenNull, std::optional<bool>(true));
  EXPECT_EQ(el.expression, std::optional<std::string>("$F{x}"));
}

TEST(UnmarshalDesign, Failures) {
  struct Case {
    const char* name;
    std::string xml;
  } cases[] = {
      {"malformed", "<jasperReport><title></jasperReport>"},
      {"other root", "<report name=\"x\"></report>"},
      {"fractional x",
       "<jasperReport><title height=\"10\"><element kind=\"line\" x=\"1.5\"></element></title>"
       "</jasperReport>"},
      {"odd boolean", "<jasperReport summaryNewPage=\"yes\"></jasperReport>"},
      {"other encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><jasperReport></jasperReport>"},
      {"invalid utf-8", "<jasperReport name=\"\xff\"></jasperReport>"},
      {"control character", "<jasperReport name=\"\x01\"></jasperReport>"},
  };
  // Prints the case name, which tells the rows apart when one is unexpectedly accepted.
  for (const auto& c : cases) EXPECT_FALSE(UnmarshalDesign(c.xml).has_value()) << c.name;
}

TEST(UnmarshalDesign, DeepNestingIsRefusedNotFollowed) {
  std::string xml = "<jasperReport><title height=\"1\">";
  // Opening and closing tags balance, so the input is well formed and its depth is what stands
  // out. A reader that recursed once per level without a limit could exhaust the stack.
  for (int i = 0; i < 100000; ++i) xml += "<element kind=\"frame\">";
  for (int i = 0; i < 100000; ++i) xml += "</element>";
  xml += "</title></jasperReport>";
  EXPECT_FALSE(UnmarshalDesign(xml).has_value());
}

TEST(UnmarshalDesign, Tolerance) {
  // Combines what the reader must tolerate: a lower-case encoding name, a namespace prefix on the
  // root, unknown names, blanks around a number, "T" for true and an empty number.
  auto d = UnmarshalDesign(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<jr:jasperReport xmlns:jr=\"urn:x\" unknown=\"1\" pageWidth=\" 7 \" summaryNewPage=\"T\" "
      "columnCount=\"\"><unknown><property name=\"n\" value=\"v\"/></unknown>"
      "<query language=\"sql\">a<![CDATA[ b ]]>c</query></jr:jasperReport>");
  ASSERT_TRUE(d.has_value()) << d.error().message();
  EXPECT_EQ(d->pageWidth, 7);
  EXPECT_TRUE(d->summaryNewPage);
  // The property sits inside an unknown element, which has to be skipped with its contents instead
  // of passing its children up to the root.
  EXPECT_TRUE(d->properties.empty());
  // Plain text and CDATA in one element are joined in order, and the blanks inside the CDATA
  // section are kept.
  EXPECT_EQ(d->query->text, "a b c");
}

}  // namespace
}  // namespace orvane::jrxml

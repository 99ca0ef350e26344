/*
 * Checks that compile and fill errors reach the user with the faulty element named by label and
 * band, its id carried in elementId and absent from the texts. The first two tests go the whole
 * way, from a report in memory through a real engine to the reworded error. The others call the
 * lookup and rewording functions directly with small hand-written designs and messages, so each
 * way of finding an owner can be checked without Java: by place, by expression text, by id, by
 * key, by style name and by opening label.
 */
#include "compile/owners.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/test_files.h"
#include "jrxml/emitter.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/element_label.h"
#include "model/groups.h"
#include "model/new_report.h"

namespace orvane::compile {
namespace {

// A text field whose expression does not compile (the engine's fault), and one reading a field
// the report lacks (refused before the engine): each is named by its label and band, carried by
// its id, and no text shows the id.
class OwnersRuntime : public jrxml::RuntimeFixture {};

TEST_F(OwnersRuntime, CompileErrorsNameTheElement) {
  model::Report r = model::NewReport("Owners");
  r.fields = {{"", "region", "java.lang.String", "text", ""}};
  // The pointer is used in both rounds of the loop, which empties and refills this band but leaves
  // the list of bands alone.
  model::Band* summary = model::BandByType(r, model::BandSummary);
  summary->height = 40;
  struct Case {
    const char* expression;
    // An empty reason stands for a message whose wording is Java's own and is not checked.
    const char* reason;
  } cases[] = {{"$F{region} +", ""}, {"$F{nofield}", "reads field \"nofield\", which the report does not declare"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    // The element map and the band's item list are cleared together, so the second round does not
    // meet the first round's element in either.
    r.elements.clear();
    summary->items.clear();
    model::Element e = model::NewElement(model::ElementField, summary->id, 0, 0);
    e.bounds = model::Rect{10, 5, 120, 20};
    e.name = "Total";
    e.expression = c.expression;
    // Copied now, because the element is moved into the report on the next line.
    const std::string id = e.id;
    model::AddElement(r, std::move(e));

    auto engine = NewEngine();
    ASSERT_TRUE(engine) << engine.error().message();
    testfiles::TempDir dir;
    Result out = (*engine)->Compile(&r, dir.path());
    ASSERT_FALSE(out.ok);
    ASSERT_TRUE(out.error);
    ASSERT_FALSE(out.error->errors.empty());
    const Diagnostic& d = out.error->errors.front();
    EXPECT_EQ(d.elementId, id);
    // The first letter is left out so that the label matches both at the start of a sentence, as
    // "Text field", and inside one, as "text field".
    EXPECT_NE(d.message.find("ext field \"Total\" in the Summary band"), std::string::npos)
        << d.message;
    // find of an empty string answers 0, so the case without a reason passes here.
    EXPECT_NE(d.message.find(c.reason), std::string::npos) << d.message;
    EXPECT_EQ(d.message.find(id), std::string::npos) << d.message;
    EXPECT_EQ(out.error->message.find(id), std::string::npos) << out.error->message;
  }
}

// The user's own broken Java in every band and in every kind that holds an expression: the
// engine refuses it, and the message names the element that holds it by its label and band,
// never by an id.
TEST_F(OwnersRuntime, BrokenJavaIsNamedInEveryBandAndKind) {
  struct Case {
    const char* what;
    // Places the element holding the broken expression and answers the one to be named.
    std::function<std::string(model::Report&)> make;
  };
  // A fresh report for each case. Its group adds bands beyond those of a new report, and a height
  // of 60 leaves room in each band for the 200 by 40 elements placed at its top.
  auto base = [] {
    model::Report r = model::NewReport("Owners");
    r.fields = {{"", "region", "java.lang.String", "text", ""},
                {"", "qty", "java.lang.Integer", "integer", ""}};
    model::GroupOptions o;
    o.name = "By region";
    o.fieldName = "region";
    model::AddGroupWithOptions(r, o);
    for (auto& b : r.bands) b.height = 60;
    return r;
  };
  // Adds an element to the band and answers its id, which the cases use to find it again in the
  // report; the id is copied before the element is moved away.
  auto place = [](model::Report& r, const model::Band& band, std::string_view kind,
                  std::string name) {
    model::Element e = model::NewElement(kind, band.id, 0, 0);
    e.bounds = model::Rect{0, 0, 200, 40};
    e.name = std::move(name);
    const std::string id = e.id;
    model::AddElement(r, std::move(e));
    return id;
  };
  // The trailing plus leaves the expression unfinished, so it is broken whatever the type of the
  // field.
  auto broken = [](model::Report& r, const std::string& id) {
    r.elements.at(id).expression = "$F{region}.foo() +";
    return id;
  };
  std::vector<Case> cases;
  const model::Report proto = base();
  // The prototype supplies just the band types to loop over. Each case runs on a report of its own
  // from base(), so it looks its band up again by type and takes nothing else from the prototype.
  for (const model::Band& band : proto.bands) {
    const std::string type = band.type;
    auto of = [type](model::Report& r) -> const model::Band& {
      for (const auto& b : r.bands) {
        if (b.type == type) return b;
      }
      // Needed for a return on every path; base() builds the same bands each time, so the type is
      // found above.
      return r.bands.front();
    };
    // Captured by value, since the case runs after this pass of the loop and its local lambdas are
    // gone.
    cases.push_back({"a text field", [=](model::Report& r) {
                       return broken(r, place(r, of(r), model::ElementField, "Amount"));
                     }});
    cases.push_back({"a text field in a frame", [=](model::Report& r) {
                       const std::string frame = place(r, of(r), model::ElementFrame, "Box");
                       const std::string child = place(r, of(r), model::ElementField, "Inside");
                       // The parent id is what puts the field inside the frame; its bounds, 100 by
                       // 20 at 5,5, then lie within the frame's 200 by 40. The id answered is the
                       // child's, because the innermost element is the one to be named.
                       r.elements.at(child).parentElementId = frame;
                       r.elements.at(child).bounds = model::Rect{5, 5, 100, 20};
                       return broken(r, child);
                     }});
  }
  auto inSummary = [](model::Report& r) -> const model::Band& {
    return *model::BandByType(r, model::BandSummary);
  };
  cases.push_back({"a table column", [=](model::Report& r) {
                     const std::string id = place(r, inSummary(r), model::ElementTable, "Sheet");
                     // A column is not an entry in the report's elements, so the table that holds
                     // it is the owner to be named.
                     r.elements.at(id).columns = {model::TableColumn{
                         .id = "c1", .header = "Region", .expression = "$F{region}.foo() +",
                         .width = 100}};
                     return id;
                   }});
  cases.push_back({"a list column", [=](model::Report& r) {
                     const std::string id = place(r, inSummary(r), model::ElementList, "Listing");
                     r.elements.at(id).columns = {model::TableColumn{
                         .id = "c1", .header = "Region", .expression = "$F{region}.foo() +",
                         .width = 100}};
                     return id;
                   }});
  cases.push_back({"a crosstab measure", [=](model::Report& r) {
                     const std::string id = place(r, inSummary(r), model::ElementCrosstab, "Pivot");
                     model::Element& x = r.elements.at(id);
                     x.crosstabRowGroups = {model::CrosstabGroup{.name = "Region", .field = "region"}};
                     // As with columns, the measure's fault is expected under the crosstab's own
                     // id.
                     x.crosstabMeasures = {model::CrosstabMeasure{
                         .name = "Qty", .expression = "$F{qty}.foo() +", .calculation = "Count"}};
                     return id;
                   }});
  cases.push_back({"a print-when condition", [=](model::Report& r) {
                     const std::string id = place(r, inSummary(r), model::ElementStaticText, "Note");
                     r.elements.at(id).text = "note";
                     // The text is sound; the condition alone is at fault, calling a method String
                     // does not have.
                     r.elements.at(id).printWhenExpression = "$F{region}.isFine()";
                     return id;
                   }});
  for (const Case& c : cases) {
    model::Report r = base();
    const std::string id = c.make(r);
    // Taken after make has finished, so the label reflects the element's final name and band.
    const std::string label = model::ElementLabel(r, r.elements.at(id));
    SCOPED_TRACE(std::string(c.what) + ": " + label);
    auto engine = NewEngine();
    ASSERT_TRUE(engine) << engine.error().message();
    testfiles::TempDir dir;
    Result out = (*engine)->Compile(&r, dir.path());
    ASSERT_FALSE(out.ok);
    ASSERT_TRUE(out.error);
    ASSERT_FALSE(out.error->errors.empty()) << out.error->message;
    const Diagnostic& d = out.error->errors.front();
    EXPECT_EQ(d.elementId, id) << d.message;
    // The label without its first letter, which the rewording may have capitalized.
    EXPECT_NE(d.message.find(label.substr(1)), std::string::npos) << d.message;
    // Every element is tried, not just the owner: for a field in a frame, the frame's id must not
    // show either, in the summary or in any diagnostic.
    for (const auto& [key, e] : r.elements) {
      EXPECT_EQ(out.error->message.find(key), std::string::npos) << out.error->message;
      for (const auto& diagnostic : out.error->errors) {
        EXPECT_EQ(diagnostic.message.find(key), std::string::npos) << diagnostic.message;
      }
    }
  }
}

TEST(Owners, PlaceInTheDesign) {
  model::Report r = model::NewReport("Owners");
  model::Band* title = model::BandByType(r, model::BandTitle);
  model::Element frame = model::NewElement(model::ElementFrame, title->id, 0, 0);
  model::Element child = model::NewElement(model::ElementField, title->id, 0, 0);
  const std::string f = frame.id, c = child.id;
  model::AddElement(r, frame);
  model::AddElement(r, child);
  // The design line by line: 3 opens the frame, 4 opens the child and holds its expression, 5
  // closes the child, 6 and 7 hold an element whose id the report does not have, 8 closes the
  // frame and 9 closes the title.
  const std::string x = "<jasperReport>\n<title height=\"40\">\n<element kind=\"frame\" uuid=\"" + f +
                        "\">\n<element kind=\"textField\" uuid=\"" + c +
                        "\"><expression><![CDATA[\"<element \"]]></expression>\n</element>\n" +
                        "<element kind=\"textField\" uuid=\"00000000-0000-4000-8000-000000000000\">\n" +
                        "x</element>\n</element>\n</title>\n</jasperReport>\n";
  EXPECT_EQ(ElementAtPosition(r, x, 4, 110), c);  // inside the child, past a CDATA "<element"
  EXPECT_EQ(ElementAtPosition(r, x, 6, 1), f);   // a cell the writer made belongs to its frame
  EXPECT_EQ(ElementAtPosition(r, x, 9, 1), "");  // after the frame
  EXPECT_EQ(ElementAtPosition(r, x, 0, 0), "");
}

// A fill failure of an expression names the element whose design holds it.
TEST(Owners, FillFailureOfAnExpression) {
  model::Report r = model::NewReport("Owners");
  model::Band* summary = model::BandByType(r, model::BandSummary);
  model::Element e = model::NewElement(model::ElementField, summary->id, 0, 0);
  e.name = "Ratio";
  model::AddElement(r, e);
  const std::string x = "<jasperReport>\n<summary height=\"20\">\n<element kind=\"textField\" uuid=\"" +
                        e.id + "\">\n<expression><![CDATA[$F{a} < $F{b}]]></expression>\n" +
                        "</element>\n</summary>\n</jasperReport>\n";
  Error err{"runtime", "The expression \"$F{a} < $F{b}\" failed: Cannot compare", {}, {}};
  NameFillOwner(r, x, err);
  // The message did not contain the label, so the label is put in front with a colon.
  EXPECT_EQ(err.message,
            "Text field \"Ratio\" in the Summary band: The expression \"$F{a} < $F{b}\" failed: "
            "Cannot compare");
  // The error came without diagnostics; this one is added to carry the element's id.
  ASSERT_EQ(err.errors.size(), 1u);
  EXPECT_EQ(err.errors[0].elementId, e.id);

  Error other{"runtime", "Filling the report failed: Illegal character", {}, {}};
  NameFillOwner(r, x, other);
  // No expression, id, key or style to go by: the text stays as it was and no diagnostic is added.
  EXPECT_EQ(other.message, "Filling the report failed: Illegal character");
  EXPECT_TRUE(other.errors.empty());
}

// However the engine's messages carry an element (as "kind element <id>", a bare or quoted id,
// or its key), the page reads the element's label and band and never an id.
TEST(Owners, EngineMessagesShowNoIdWithoutItsLabel) {
  model::Report r = model::NewReport("Owners");
  model::Element total =
      model::NewElement(model::ElementField, model::BandByType(r, model::BandSummary)->id, 0, 0);
  total.name = "Total";
  model::Element chart =
      model::NewElement(model::ElementChart, model::BandByType(r, model::BandTitle)->id, 0, 0);
  // The key a message may quote in place of the id.
  chart.embedId = "sales-chart";
  // Without a name the label is plain "Chart in the Title band", with no quoted part.
  chart.name.clear();
  model::AddElement(r, total);
  model::AddElement(r, chart);
  // Well formed as an id but belonging to no element of the report, like a cell the writer adds.
  const std::string cell = "00000000-0000-4000-8000-000000000000";
  // The owner is the expected elementId, empty when the message names no element of the report.
  // Where a message names two elements, the first one is the owner.
  struct Case {
    std::string message;
    std::string owner;
    std::string want;
  } cases[] = {
      {"textField element " + total.id + ": Field not found : x", total.id,
       "Text field \"Total\" in the Summary band: Field not found : x"},
      {"Element \"" + chart.id + "\" reaches outside band area", chart.id,
       "Chart in the Title band reaches outside band area"},
      {"Element " + chart.id + " and " + total.id + " overlap", chart.id,
       "Chart in the Title band and text field \"Total\" in the Summary band overlap"},
      {"Duplicate key \"sales-chart\"", chart.id,
       "Chart in the Title band: Duplicate key \"sales-chart\""},
      {"textField element " + cell + ": Field not found : y", "", "textField element: Field not found : y"},
      {"Cell " + cell + " is too wide", "", "Cell is too wide"},
      // The writer names an element's conditional style after the element.
      {"style \"" + jrxml::conditionalStyleName("cf", total.id) + "\": Syntax error", total.id,
       "Text field \"Total\" in the Summary band: its conditional formats: Syntax error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The summary ends with the diagnostic's own text, as NameOwners expects: it cuts that ending
    // off and appends the reworded diagnostic. Line and column are 0, so the owner must come from
    // the message and not from the design.
    Error err{"compilation", "Report design not valid: " + c.message, {Diagnostic{0, 0, c.message, ""}}, {}};
    NameOwners(r, "<jasperReport/>", err);
    ASSERT_EQ(err.errors.size(), 1u);
    // Two traces: in "Element <id> reaches", the word, the quotes and the id all give way to the
    // label, capitalized at the start of the text. In "Cell <id> is too wide", the unknown id goes
    // together with the space before it, leaving "Cell is too wide".
    EXPECT_EQ(err.errors[0].message, c.want);
    EXPECT_EQ(err.errors[0].elementId, c.owner);
    EXPECT_EQ(err.message, "Report design not valid: " + c.want);
    for (const std::string& id : {total.id, chart.id, cell}) {
      EXPECT_EQ(err.message.find(id), std::string::npos) << err.message;
    }
  }
  // A summary that does not end with the first diagnostic still names the element.
  Error err{"compilation", "Compile failed at " + chart.id, {}, {}};
  NameOwners(r, "", err);
  // With no diagnostics there is no ending to swap, so the whole summary is reworded. The label
  // stands inside the sentence and keeps its small first letter.
  EXPECT_EQ(err.message, "Compile failed at chart in the Title band");
}

// A refusal of the writer opens with the element's label; the longest label that ends there
// wins.
TEST(Owners, LabelOpeningAMessage) {
  model::Report r = model::NewReport("Owners");
  model::Band* title = model::BandByType(r, model::BandTitle);
  model::Element a = model::NewElement(model::ElementCrosstab, title->id, 0, 0);
  // The two names begin alike; the labels part after "Sales", where one has the closing quote and
  // the other a space.
  a.name = "Sales";
  model::Element b = model::NewElement(model::ElementCrosstab, title->id, 0, 0);
  b.name = "Sales 2";
  model::AddElement(r, a);
  model::AddElement(r, b);
  // A label counts when the message ends with it or goes on with a space or a colon. This message
  // goes on with a space, the next one with a colon, and the last opens with no label at all.
  EXPECT_EQ(ElementNamedAtStart(r, "Crosstab \"Sales\" in the Title band reads ..."), a.id);
  EXPECT_EQ(ElementNamedAtStart(r, "Crosstab \"Sales 2\" in the Title band: x"), b.id);
  EXPECT_EQ(ElementNamedAtStart(r, "parameter \"x\": reserved"), "");
}

}  // namespace
}  // namespace orvane::compile

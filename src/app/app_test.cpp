/*
 * Drives App's commands and checks what each leaves behind: the returned copy of the report, the
 * undo history, the dirty flag and the live report's JSON. A test builds or loads a report, runs a
 * command, then reads the result through Decode() or looks at the live state through Design().
 * Loading with Design().SetReport puts a report in place without counting as an edit, while
 * App::SetReport is a command with an undo step of its own. MarkClean resets the dirty flag, so
 * that a later check sees only the effect of the command under test. Commands that can be refused
 * return a result that tests false and carries a message.
 */
#include "app/app.h"

#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/assets.h"
#include "app/bindings.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/numfmt.h"
#include "base/strings.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/groups.h"
#include "model/new_report.h"
#include "model/totals.h"

namespace orvane::app {
namespace {

using model::Element;
using model::Report;

// The band is dereferenced without a check, so the report must have a detail band. The id is
// returned by value and stays usable after the report changes.
std::string DetailID(const Report& r) { return model::BandByType(r, "detail")->id; }

// A preview's PDF is served from its file at a random address while it is one of the two
// latest; an address never served, or an older one, finds nothing.
TEST(App, PreviewPdfsAreServedFromTheirFiles) {
  const std::string a = ServePreviewPdf("/w/a.pdf");
  ASSERT_TRUE(strings::HasPrefix(a, "/preview-pdf/")) << a;
  // The prefix is 13 characters, the random part 32 and ".pdf" 4, so the whole address is 49
  // characters long.
  EXPECT_EQ(a.size(), std::string("/preview-pdf/").size() + 32 + 4);
  // PageAsset takes the path without its leading slash, so each lookup drops the first character
  // of the address.
  auto asset = PageAsset(a.substr(1));
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->file, "/w/a.pdf");
  EXPECT_EQ(asset->mimeType, "application/pdf");
  // The asset carries the path instead of the bytes, so the content has to be read from the file
  // when it is served.
  EXPECT_TRUE(asset->data.empty());
  const std::string b = ServePreviewPdf("/w/b.pdf");
  EXPECT_NE(a, b);
  // With two previews registered, a and b are the two latest and both are still found.
  EXPECT_TRUE(PageAsset(a.substr(1)));
  // A third preview leaves b and c as the two latest, so a stops resolving while b still finds its
  // file.
  ServePreviewPdf("/w/c.pdf");
  EXPECT_FALSE(PageAsset(a.substr(1)));
  EXPECT_EQ(PageAsset(b.substr(1))->file, "/w/b.pdf");
  EXPECT_FALSE(PageAsset("preview-pdf/00000000000000000000000000000000.pdf"));
}

TEST(App, NewReport) {
  App app;
  // An edit comes first so that there is a step and a dirty flag for NewReport to clear; on an
  // untouched App the checks below would prove little.
  app.CreateElement("rectangle", DetailID(app.Design().Report()), 0, 0, 10, 10);
  Report r = app.NewReport("").Decode();
  EXPECT_EQ(r.name, "Untitled Report");
  EXPECT_EQ(app.GetProjectPath(), "");
  EXPECT_FALSE(app.IsDirty());
  EXPECT_FALSE(app.CanUndo());
  EXPECT_EQ(app.NewReport("Sales").Decode().name, "Sales");
}

// The copy the page gets is the live report's own JSON, byte for byte the JSON of a clone.
TEST(App, CopiesAreTheCloneJSON) {
  // The path is built from the source directory given at compile time, so the test does not depend
  // on the directory it is run from.
  auto golden = fs::ReadFile(std::string(ORVANE_SOURCE_DIR) + "/src/model/testdata/project.json");
  ASSERT_TRUE(golden);
  auto report = model::UnmarshalReport(*golden);
  ASSERT_TRUE(report);
  App app;
  // The second argument becomes the project path, which GetProjectPath returns at the end.
  app.Design().SetReport(*report, "/tmp/project");
  // EXPECT_EQ does not fix which argument is evaluated first. The empty id list moves no element,
  // so the live report reads the same before and after the command.
  EXPECT_EQ(app.BringElementsForward({}).JSON(),
            json::Marshal(model::CloneReport(app.Design().Report())));
  EXPECT_EQ(app.GetProjectPath(), "/tmp/project");
}

// The steps of other subsystems run when they are there.
TEST(App, HooksRunWhenSet) {
  App app;
  std::vector<std::string> roots;
  // Records each root it is given. NewReport has no project behind it, so the one call expected
  // passes an empty root.
  app.Hooks().syncProjectRoot = [&](const std::string& root) { roots.push_back(root); };
  app.Hooks().applyNewReportTheme = [](Report& r) { r.themeName = "classic"; };
  app.Hooks().ensureReportTheme = [](Report& r) {
    // The check for an empty list makes the hook repeatable: run twice on the same report, it
    // still leaves one style, which the counts of 1 below rely on.
    if (r.styles.empty()) r.styles.push_back(model::ReportStyle{.name = "Heading1"});
  };
  EXPECT_EQ(app.NewReport("Themed").Decode().themeName, "classic");
  EXPECT_EQ(roots, std::vector<std::string>{""});
  // The style added by the hook shows up in GetReport's copy, yet it counts as no edit: there is
  // no undo step and the report stays clean.
  ASSERT_EQ(app.GetReport().Decode().styles.size(), 1u);
  EXPECT_FALSE(app.CanUndo());
  EXPECT_FALSE(app.IsDirty());
  EXPECT_EQ(app.ApplyPageSize("A4").Decode().styles.size(), 1u) << "later copies keep them";
}

TEST(App, GetReportNormalisesInPlaceWithoutAStep) {
  App app;
  Report r = model::NewReport("Raw");
  // The element has only expression text and no binding. GetReport has to derive the binding from
  // "$F{amount}", giving type "field" and field "amount".
  Element raw;
  raw.id = "raw";
  raw.type = std::string(model::ElementField);
  raw.bandId = DetailID(r);
  raw.expression = "$F{amount}";
  r.elements.emplace(raw.id, raw);
  // Loaded through Design() so that the raw element reaches the live report without a step, which
  // leaves CanUndo false unless GetReport itself adds one.
  app.Design().SetReport(r, "");

  Report got = app.GetReport().Decode();
  EXPECT_EQ(got.elements.at("raw").binding.type, "field");
  EXPECT_EQ(got.elements.at("raw").binding.field, "amount");
  EXPECT_FALSE(app.CanUndo());
  EXPECT_FALSE(app.IsDirty());

  // Later copies keep what normalising filled in.
  Report later = app.CreateElement("rectangle", DetailID(r), 0, 0, 5, 5)->Decode();
  EXPECT_EQ(later.elements.at("raw").binding.field, "amount");
  // Undo goes back to the state before CreateElement. Normalising had already happened by then, so
  // undoing the new rectangle does not take the binding away.
  EXPECT_TRUE(app.Undo().Decode().elements.at("raw").binding.field == "amount");
}

TEST(App, SetReportIsOneStep) {
  App app;
  Report r = app.GetReport().Decode();
  // Two settings change in the copy before it is handed back, so the whole document is replaced by
  // one command.
  r.summaryNewPage = true;
  r.summaryWithPageHeaderAndFooter = true;
  Report got = app.SetReport(r)->Decode();
  EXPECT_TRUE(got.summaryNewPage);
  EXPECT_TRUE(got.summaryWithPageHeaderAndFooter);
  EXPECT_TRUE(app.CanUndo());
  EXPECT_TRUE(app.IsDirty());
  // A single Undo takes the replacement back.
  EXPECT_FALSE(app.Undo().Decode().summaryNewPage);
}

TEST(App, AddGroupTakesTheFieldName) {
  App app;
  model::GroupOptions options;
  // Only the field is named and the group's own name stays unset, so AddGroup uses "region" for
  // both.
  options.fieldName = "region";
  options.autoPopulate = false;
  Report r = app.AddGroup(options)->Decode();
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.groups[0].name, "region");
  EXPECT_EQ(r.groups[0].fieldName, "region");
  // Auto-populate puts the field's label and value into the header.
  EXPECT_EQ(model::BandByID(r, r.groups[0].headerBandId)->items.size(), 2u);
}

TEST(App, ApplyPageSizeKeepsMarginsAndOrientation) {
  App app;
  Report r = app.GetReport().Decode();
  // The starting page is 792 by 612 in landscape, with margins that differ from one another so
  // that a mix-up between them would show.
  r.page.orientation = "Landscape";
  r.page.width = 792;
  r.page.height = 612;
  r.page.marginLeft = 30;
  r.page.marginRight = 25;
  r.page.marginTop = 11;
  app.SetReport(r);
  // The count is taken after SetReport, whose own step would otherwise be counted together with
  // the one from ApplyPageSize.
  size_t steps = app.Design().History().UndoCount();
  model::Page p = app.ApplyPageSize("A4").Decode().page;
  // A4 is 595 by 842 points upright. Because the page is landscape the sides are swapped, so the
  // width becomes 842 and the height 595.
  EXPECT_EQ(p.width, 842);
  EXPECT_EQ(p.height, 595);
  EXPECT_EQ(p.orientation, "Landscape");
  EXPECT_EQ(p.marginLeft, 30);
  EXPECT_EQ(p.marginTop, 11);
  // The column width is worked out again from the new page width and the margins that were kept:
  // 842 - 30 - 25 = 787.
  EXPECT_EQ(p.columnWidth, 842 - 30 - 25);
  EXPECT_EQ(app.Design().History().UndoCount(), steps + 1);
}

TEST(App, ExpressionChecksAnswerText) {
  App app;
  // These checks answer with text: a message says why the expression is refused and an empty
  // string means it is accepted. The new report has no field x yet, so x is unknown.
  EXPECT_EQ(app.ValidateCalculatedExpression("x + 1", ""), "Unknown field \u201cx\u201d");
  EXPECT_EQ(app.ValidateCalculatedExpressionLang("x + 1", "", "calc"),
            "Unknown field \u201cx\u201d");
  EXPECT_FALSE(app.CompileCalculatedExpression("x + 1", ""));
  Report r = app.GetReport().Decode();
  // Once x is declared, the same expression that was refused above is accepted and compiles.
  r.fields.push_back(model::Field{.name = "x", .class_ = "java.lang.Double"});
  app.SetReport(r);
  EXPECT_EQ(app.ValidateCalculatedExpression("x + 1", ""), "");
  auto compiled = app.CompileCalculatedExpression("x + 1", "");
  ASSERT_TRUE(compiled);
  // Compiling turns the bare name x into the report reference $F{x}.
  EXPECT_NE(compiled->find("$F{x}"), std::string::npos);
  EXPECT_NE(app.ValidateSummaryExpression("x"), "") << "a summary needs an aggregate";
  EXPECT_EQ(app.ValidateSummaryExpression("SUM(x)"), "");
  EXPECT_EQ(app.InferCalculatedReturnType("TO_STRING($F{x})", ""), "java.lang.String");

  // A conditional-format rule is checked against the report's own fields.
  auto rule = [](const char* field, const char* op, const char* value) {
    return model::ConditionalFormatRule{.id = "r", .conditions = {{field, op, json::Value(value), ""}},
                                        .bold = true};
  };
  // Field x is a Double, so the value compared with it must read as a number. Both values arrive
  // as text: "abc" is refused and "5" passes.
  EXPECT_EQ(app.CheckConditionalFormatRule(rule("x", ">", "abc")), "invalid numeric value \"abc\"");
  EXPECT_EQ(app.CheckConditionalFormatRule(rule("x", ">", "5")), "");
}

// A parameter whose default is neither a literal of its class nor an expression over the
// report's parameters is refused when saved, with the reason; an expression default is kept.
TEST(App, ParameterDefaultsAreCheckedWhenSaved) {
  App app;
  // The opening bracket is never closed, so the text is no integer literal and no expression
  // either. The message names the full Java class for the short type "Integer".
  auto bad = app.UpsertParameter(
      model::Parameter{.name = "Limit", .type = "Integer", .defaultValue = "Integer.valueOf(1 +"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "parameter \"Limit\": default \"Integer.valueOf(1 +\" is neither a java.lang.Integer "
            "value nor an expression: a bracket is not closed");
  // The expression is well formed but refers to a parameter that the report does not have yet.
  auto unknown = app.UpsertParameter(
      model::Parameter{.name = "To", .type = "Date", .defaultValue = "$P{From}"});
  ASSERT_FALSE(unknown);
  // Neither refused parameter was left behind in the report.
  EXPECT_TRUE(app.GetReport().Decode().parameters.empty());
  // From has to be saved before To: the same default, $P{From}, that was refused above is accepted
  // once From exists.
  ASSERT_TRUE(app.UpsertParameter(
      model::Parameter{.name = "From", .type = "Date", .defaultValue = "new java.util.Date()"}));
  auto saved = app.UpsertParameter(
      model::Parameter{.name = "To", .type = "Date", .defaultValue = "$P{From}"});
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->Decode().parameters.back().defaultValue, "$P{From}");
}

// A current-group analysis element may not move into the detail band: the update is refused
// with the reason and changes nothing; a silent update still stores it.
TEST(App, UpdateElementChecksPlacement) {
  App app;
  Report r = app.GetReport().Decode();
  model::Dataset ds;
  ds.id = "d1";
  ds.name = "byRegion";
  // The dataset is scoped to the current group, which is what makes the detail band a wrong place
  // for a chart that uses it.
  ds.analysis = model::AnalysisSpec{.type = "summary", .scope = "currentGroup",
                                    .groupField = "region"};
  r.datasets.push_back(ds);
  app.SetReport(r);
  app.CreateElement("chart", DetailID(r), 0, 0, 100, 50);
  // Adding the dataset and the chart made the report dirty; clearing that lets the check after the
  // refusal show that the refused update did not set it again.
  app.Design().MarkClean();
  Element chart;
  // CreateElement chose the id, so the chart is fetched from the live report. It is the one
  // element there, so the loop ends with it.
  for (const auto& [id, e] : app.Design().Report().elements) chart = e;
  chart.datasetName = "byRegion";
  size_t steps = app.Design().History().UndoCount();
  // Comparing the full JSON catches a change anywhere in the report, not just in the chart.
  std::string before = app.Design().ReportJSON();

  auto refused = app.UpdateElement(chart);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Current Group analysis cannot be placed in the Detail band; use the group's Header "
            "or Footer");
  EXPECT_EQ(app.Design().ReportJSON(), before);
  EXPECT_EQ(app.Design().History().UndoCount(), steps);
  EXPECT_FALSE(app.IsDirty());

  // The same element that UpdateElement refused is stored here, since the silent update does not
  // apply the placement rule.
  Report stored = app.UpdateElementSilent(chart)->Decode();
  EXPECT_EQ(stored.elements.at(chart.id).datasetName, "byRegion");
  EXPECT_TRUE(app.IsDirty());
}

TEST(App, FailedChangesKeepTheirStep) {
  App app;
  app.Design().MarkClean();
  // The band is looked up after the change has begun, so the failed move still leaves an undo step
  // and a dirty report. The refusals of bad names and sizes tested below leave neither.
  auto moved = app.MoveElementsToBand({"x"}, "no-such-band");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "band \"no-such-band\" not found");
  EXPECT_TRUE(app.CanUndo());
  EXPECT_TRUE(app.IsDirty());
  EXPECT_FALSE(app.EnsureGroupColumnHeader("nope"));
}

// A name that could end or open a reference inside Java is refused by every command that writes
// one into the report, before anything changes.
TEST(App, NamesThatCannotBeReferencedAreRefused) {
  App app;
  // The report needs a group, a variable and an element, because some of the calls below start
  // from an existing one and alter only its name or binding.
  model::Report r = model::NewReport("Names");
  std::string detail = DetailID(r);
  model::GroupOptions region;
  region.fieldName = "region";
  model::AddGroupWithOptions(r, region);
  r.fields.push_back(model::Field{.name = "region", .class_ = "java.lang.String"});
  // The total brings a variable with it, which the UpdateVariable call reads with variables.at(0).
  ASSERT_TRUE(model::AddTotal(r, model::TotalOptions{.fieldName = "region", .calculation = "Count",
                                                     .scope = "Report"}));
  Element box = model::NewElement("field", detail, 0, 0);
  box.id = "box";
  model::AddElement(r, box);
  app.Design().SetReport(r, "");
  app.Design().MarkClean();
  // Read through GetReport, which normalises the live report in place. Later comparisons read it
  // the same way, so they differ only if a refused command changed something.
  const std::string before = app.GetReport().JSON();
  // Kept as a value to compare with, since the test is about the refusals changing nothing and not
  // about what the setup left.
  const bool couldUndo = app.CanUndo();

  using Call = std::function<Status(const std::string&)>;
  // The commands return different result types; this reduces each to a Status so that one table
  // can hold them all.
  auto status = [](auto&& result) -> Status {
    if (!result) return std::unexpected(result.error());
    return Ok();
  };
  // Each entry puts the given name into one command and leaves the rest valid, so the name is the
  // only reason for a refusal. Ten commands with six names give 60 refusals on the same App.
  const std::pair<const char*, Call> calls[] = {
      {"UpsertParameter",
       [&](const std::string& n) { return status(app.UpsertParameter(model::Parameter{.name = n, .type = "Text"})); }},
      {"UpsertCalculatedField",
       [&](const std::string& n) {
         return status(app.UpsertCalculatedField(
             model::CalculatedField{.name = n, .expression = "1", .type = "Decimal"}));
       }},
      {"UpdateVariable",
       [&](const std::string& n) {
         // A copy of the live variable, so that only the command could alter the report.
         model::Variable v = app.Design().Report().variables.at(0);
         v.name = n;
         return status(app.UpdateVariable(v));
       }},
      {"AddGroup", [&](const std::string& n) { return status(app.AddGroup({.fieldName = n})); }},
      {"UpdateGroup",
       [&](const std::string& n) {
         model::Group g = app.Design().Report().groups.at(0);
         g.name = n;
         return status(app.UpdateGroup(g));
       }},
      {"AddTotal",
       [&](const std::string& n) { return status(app.AddTotal({.fieldName = n})); }},
      {"AddGroupAggregate",
       [&](const std::string& n) {
         return status(app.AddGroupAggregate(app.Design().Report().groups.at(0).id, n, "Sum"));
       }},
      // A field dropped on the canvas arrives as an element bound to the name.
      {"AddElement",
       [&](const std::string& n) {
         Element e = model::NewElement("field", detail, 10, 10);
         e.binding = model::Expression{.type = "field", .field = n};
         return status(app.AddElement(e));
       }},
      {"UpdateElement",
       [&](const std::string& n) {
         Element e = box;
         e.binding = model::Expression{.type = "parameter", .parameter = n};
         return status(app.UpdateElement(e));
       }},
      {"UpdateElementsSilent",
       [&](const std::string& n) {
         // Being silent does not excuse an update from the name rule, unlike the placement rule,
         // which UpdateElementSilent skips.
         Element e = box;
         e.binding = model::Expression{.type = "variable", .variable = n};
         return status(app.UpdateElementsSilent({e}));
       }},
  };
  // Put between "$F{" and "}", the last name reads as $F{a} + new java.io.File("x").delete() +
  // $F{b}, which is code and not one reference. The name with a NUL is built with its length, 3,
  // because a plain C string would end after the "a".
  const std::string names[] = {"a}b", "x{", "a\nb", std::string("a\0b", 3), "p$P{q}",
                               "a} + new java.io.File(\"x\").delete() + $F{b"};
  for (const auto& [op, call] : calls) {
    for (const std::string& n : names) {
      Status st = call(n);
      ASSERT_FALSE(st) << op << " " << n;
      // The wording is the same for every command, so it says "field name" even where the name
      // belongs to a parameter, variable or group.
      EXPECT_EQ(st.error().message(),
                "field name " + strings::Quote(n) +
                    " cannot be used in a report expression: names hold no braces, line breaks or "
                    "other control characters")
          << op;
      EXPECT_EQ(app.GetReport().JSON(), before) << op << " " << n;
      EXPECT_EQ(app.CanUndo(), couldUndo) << op;
      EXPECT_FALSE(app.IsDirty()) << op;
    }
  }
}

// A size that is negative, not finite or beyond the runtime's 32-bit integers is refused by the
// four commands that take one, naming what it belongs to; nothing changes.
TEST(App, SizesTheRuntimeCannotHoldAreRefused) {
  App app;
  model::Report r = model::NewReport("Sizes");
  std::string detail = DetailID(r);
  Element box = model::NewElement("rectangle", detail, 0, 0);
  box.id = "box";
  box.name = "Box";
  model::AddElement(r, box);
  app.Design().SetReport(r, "");
  app.Design().MarkClean();
  const std::string before = app.GetReport().JSON();
  const bool couldUndo = app.CanUndo();
  // Checks that the message starts with the wanted text; the rest of the message, which states the
  // rule, is left open. The result's type is deduced, since the commands differ in it. A failed
  // ASSERT here leaves only this lambda, so the test goes on to the next call.
  auto refused = [&](const char* op, auto&& result, const std::string& want) {
    ASSERT_FALSE(result) << op << " " << want;
    EXPECT_EQ(result.error().message().rfind(want, 0), 0u) << op << ": " << result.error().message();
    EXPECT_EQ(app.GetReport().JSON(), before) << op;
    EXPECT_EQ(app.CanUndo(), couldUndo) << op;
    EXPECT_FALSE(app.IsDirty()) << op;
  };
  // 2147483648 is one above the largest 32-bit integer and 9223372036854775808 one above the
  // largest 64-bit one. The two values of 1e308 are finite but far out of range on either side.
  for (double v : {-1.0, 1e308, -1e308, 2147483648.0, 9223372036854775808.0}) {
    // Formatted as the messages print it, so that the expected text matches for large values too.
    const std::string text = numfmt::JSONFloat(v);
    Element e = app.Design().Report().elements.at("box");
    e.bounds.width = v;
    refused("UpdateElement", app.UpdateElement(e), std::string("element \"Box\": width ") + text);
    // The width goes back into range so that the height is the only thing left to refuse.
    e.bounds.width = 10;
    e.bounds.height = v;
    refused("UpdateElementSilent", app.UpdateElementSilent(e), std::string("element \"Box\": height ") + text);
    // The element has no name yet, so the message uses its kind, "ellipse".
    refused("CreateElement", app.CreateElement("ellipse", detail, 0, 0, v, 10),
            std::string("element \"ellipse\": width ") + text);
    model::Page page = app.Design().Report().page;
    page.height = v;
    refused("UpdatePage", app.UpdatePage(page), std::string("page: height ") + text);
    // Dereferencing makes a copy, so the bad height reaches the live band only if UpdateBand lets
    // it through.
    model::Band band = *model::BandByType(app.Design().Report(), "detail");
    band.height = v;
    // A band is called by its name, or by its type when it has no name.
    refused("UpdateBand", app.UpdateBand(band), "band \"" + (band.name.empty() ? band.type : band.name) + "\": height " + text);
    // A whole document from the page passes the same rules, border widths among the sizes.
    model::Report whole = app.Design().Report();
    whole.page.width = v;
    refused("SetReport", app.SetReport(whole), "page: width " + text);
    // Each check starts from a fresh copy of the live report; otherwise the bad width from the
    // check before would still be there and could be reported instead.
    whole = app.Design().Report();
    whole.elements.at("box").bounds.height = v;
    refused("SetReport", app.SetReport(whole), "element \"Box\": height " + text);
    whole = app.Design().Report();
    whole.elements.at("box").border.width = v;
    refused("SetReport", app.SetReport(whole), "element \"Box\": border width " + text);
    whole = app.Design().Report();
    // The crosstab's total style has a border of its own, nested inside the element, and is
    // checked even on a rectangle.
    whole.elements.at("box").crosstabTotalStyle.border.width = v;
    refused("SetReport", app.SetReport(whole), "element \"Box\": crosstab total border width " + text);
    Element added = model::NewElement("rectangle", detail, 0, 0);
    added.name = "Added";
    added.border.width = v;
    refused("AddElement", app.AddElement(added), "element \"Added\": border width " + text);
  }
  // A name that would end a reference, anywhere in a whole document, names its element.
  for (const std::string name : {"a}b", "x} + $F{y"}) {
    model::Report whole = app.Design().Report();
    whole.elements.at("box").binding = model::Expression{.type = "field", .field = name};
    refused("SetReport", app.SetReport(whole),
            "element \"Box\": field name " + strings::Quote(name) +
                " cannot be used in a report expression: names hold no braces, line breaks or "
                "other control characters");
  }
  // A page must have a width above 0, so 0 is refused here although an element may have it.
  model::Page flat = app.Design().Report().page;
  flat.width = 0;
  refused("UpdatePage", app.UpdatePage(flat), "page: width 0 must be a number above 0 up to 2147483647");
  // Not a number at all: the JSON reader refuses the text before any command runs.
  for (const char* op : {"UpdatePage", "UpdateBand"}) {
    // JSON has no NaN, so it can only arrive as text. The body is the array of the command's
    // arguments, here a single object.
    std::string body = std::string(op) == "UpdatePage" ? "[{\"width\":\"NaN\",\"height\":792}]"
                                                       : "[{\"id\":\"" + detail + "\",\"height\":\"NaN\"}]";
    // This goes through the binding, as a call from the page does. The message names the command
    // and the position of the argument, counted from 1.
    refused(op, Bindings().Call(app, BindingID(op), body), std::string(op) + ": argument 1");
  }
  // A width of 0 asks CreateElement for the kind's own size; 0 is a size an element may have.
  EXPECT_TRUE(app.CreateElement("ellipse", detail, 0, 0, 0, 0));
  // A valid border width is accepted, which shows that the refusals above come from the value and
  // not from the field being set at all.
  model::Report fine = app.Design().Report();
  fine.elements.at("box").border.width = 2;
  ASSERT_TRUE(app.SetReport(fine));
  EXPECT_EQ(app.Design().Report().elements.at("box").border.width, 2);
}

// Each changing command is exactly one undo step and sets dirty; the silent ones set dirty
// only; the queries change nothing.
TEST(App, StepsPerCommand) {
  App app;
  model::Report r = model::NewReport("Steps");
  std::string detail = DetailID(r);
  model::GroupOptions region;
  region.fieldName = "region";
  model::AddGroupWithOptions(r, region);
  r.fields.push_back(model::Field{.name = "amount", .class_ = "java.lang.Double"});
  r.fields.push_back(model::Field{.name = "region", .class_ = "java.lang.String"});
  Element box = model::NewElement("rectangle", detail, 0, 0);
  box.id = "box";
  model::AddElement(r, box);
  // The total creates both an element and a variable. Their ids are kept because the scope
  // commands below need them.
  auto placed = model::AddTotal(r, model::TotalOptions{.fieldName = "amount", .scope = "Report"});
  ASSERT_TRUE(placed);
  std::string totalField = placed->field.id;
  std::string totalVar = placed->variable.id;
  model::Band detailBand = *model::BandByID(r, detail);
  std::string group = r.groups[0].id;
  app.Design().SetReport(r, "");
  // The clipboard is not part of the report, so copying changes neither its JSON nor its dirty
  // flag. That is why CopyElements can also stand in the table as a case that does nothing.
  app.CopyElements({"box"});

  struct Case {
    const char* name;
    int steps;  // 1: one step and dirty; 0: dirty without a step; -1: nothing at all
    std::function<void()> call;
  };
  model::CalculatedField calc{.name = "twice", .expression = "amount * 2", .type = "Decimal"};
  model::SummaryExpression summary{.name = "avg", .expression = "SUM(amount) / COUNT(*)",
                                   .type = "Decimal", .scope = "Report"};
  // The cases share one App and run in this order, and later ones need what earlier ones made: a
  // calculated field must be saved before it can be duplicated or deleted, and the box and the
  // group are removed only near the end. A new case must be placed where its objects still exist.
  const Case cases[] = {
      {"CreateElement", 1, [&] { app.CreateElement("ellipse", detail, 0, 0, 10, 10); }},
      {"AddElement", 1, [&] { app.AddElement(model::NewElement("line", detail, 1, 1)); }},
      {"UpdateElement", 1, [&] { (void)app.UpdateElement(box); }},
      {"UpdateElementSilent", 0, [&] { app.UpdateElementSilent(box); }},
      {"UpdateElementsSilent", 0, [&] { app.UpdateElementsSilent({}); }},
      {"BringElementsForward", 1, [&] { app.BringElementsForward({"box"}); }},
      {"SendElementsBackward", 1, [&] { app.SendElementsBackward({"box"}); }},
      {"CopyElements", -1, [&] { app.CopyElements({"box"}); }},
      {"PasteElements", 1, [&] { app.PasteElements(detail, 4, 4); }},
      {"AddGroup", 1, [&] { app.AddGroup(model::GroupOptions{.name = "g2"}); }},
      {"UpdateGroup", 1, [&] { app.UpdateGroup(app.Design().Report().groups[0]); }},
      {"MoveElementsToBand", 1, [&] { ASSERT_TRUE(app.MoveElementsToBand({"box"}, detail)); }},
      {"EnsureGroupColumnHeader", 1, [&] { ASSERT_TRUE(app.EnsureGroupColumnHeader(group)); }},
      {"MoveElementsToGroupColumnHeader", 1,
       [&] { ASSERT_TRUE(app.MoveElementsToGroupColumnHeader({"box"}, group)); }},
      {"ReorderGroups", 1, [&] { app.ReorderGroups({group}); }},
      {"AddGroupAggregate", 1,
       [&] { ASSERT_TRUE(app.AddGroupAggregate(group, "amount", "Sum")); }},
      {"AddTotal", 1,
       [&] { ASSERT_TRUE(app.AddTotal(model::TotalOptions{.fieldName = "amount"})); }},
      {"UpsertCalculatedField", 1, [&] { ASSERT_TRUE(app.UpsertCalculatedField(calc)); }},
      {"DuplicateCalculatedField", 1,
       [&] {
         // The id is looked up when the case runs, since the field does not exist yet when the
         // table is built.
         ASSERT_TRUE(app.DuplicateCalculatedField(app.Design().Report().calculatedFields[0].id));
       }},
      {"DeleteCalculatedField", 1,
       [&] { ASSERT_TRUE(app.DeleteCalculatedField(app.Design().Report().calculatedFields[0].id)); }},
      {"AddSummaryExpression", 1, [&] { ASSERT_TRUE(app.AddSummaryExpression(summary)); }},
      {"UpsertSummaryExpression", 1,
       [&] { ASSERT_TRUE(app.UpsertSummaryExpression(app.Design().Report().summaryExpressions[0])); }},
      {"DeleteSummaryExpression", 1,
       [&] {
         ASSERT_TRUE(app.DeleteSummaryExpression(app.Design().Report().summaryExpressions[0].id));
       }},
      {"SetElementTotalScope", 1,
       [&] { ASSERT_TRUE(app.SetElementTotalScope(totalField, "Group", group)); }},
      {"SyncTotalElementsToBandDefaults", 1,
       [&] { ASSERT_TRUE(app.SyncTotalElementsToBandDefaults({totalField})); }},
      {"SyncTotalElementsToBandDefaults (none)", -1,
       [&] { ASSERT_TRUE(app.SyncTotalElementsToBandDefaults({})); }},
      {"UpdateVariable", 1,
       [&] { ASSERT_TRUE(app.UpdateVariable(app.Design().Report().variables[0])); }},
      {"SetVariableTotalScope", 1,
       [&] { (void)app.SetVariableTotalScope(totalVar, "Report", ""); }},
      {"DeleteVariable", 1,
       [&] { ASSERT_TRUE(app.DeleteVariable(app.Design().Report().variables[0].id)); }},
      {"UpdateBand", 1, [&] { app.UpdateBand(detailBand); }},
      {"UpdateBandSilent", 0, [&] { app.UpdateBandSilent(detailBand); }},
      {"UpdatePage", 1, [&] { app.UpdatePage(app.Design().Report().page); }},
      {"ApplyPageSize", 1, [&] { app.ApplyPageSize("Letter"); }},
      {"CutElements", 1, [&] { app.CutElements({"box"}); }},
      {"RemoveGroup", 1, [&] { app.RemoveGroup(group); }},
      {"queries", -1,
       [&] {
         app.HasClipboard();
         app.CanUndo();
         app.CanRedo();
         app.GetProjectPath();
         app.TotalElementsNeedingScopeSync({totalField});
         app.ValidateSummaryExpression("SUM(amount)");
         app.ValidateCalculatedExpressionLang("amount", "", "");
         (void)app.CompileCalculatedExpression("amount", "");
       }},
      {"SetReport", 1, [&] { app.SetReport(app.Design().Report()); }},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left, so the dirty flag read below belongs to this command
    // alone.
    app.Design().MarkClean();
    size_t before = app.Design().History().UndoCount();
    std::string json = app.Design().ReportJSON();
    c.call();
    size_t after = app.Design().History().UndoCount();
    if (c.steps == 1) {
      // The history holds at most 100 steps. From 7 the count must go to 8, but from 100 it stays
      // at 100, because min(101, 100) is 100.
      EXPECT_EQ(after, std::min<size_t>(before + 1, 100)) << c.name;
      EXPECT_TRUE(app.IsDirty()) << c.name;
    } else {
      EXPECT_EQ(after, before) << c.name;
      // The count must stay put for both remaining kinds; the flag tells them apart, being set for
      // 0 and clear for -1.
      EXPECT_EQ(app.IsDirty(), c.steps == 0) << c.name;
      // The JSON is compared only for -1, because a silent command may well change the report.
      if (c.steps < 0) {
        EXPECT_EQ(app.Design().ReportJSON(), json) << c.name;
      }
    }
  }
}

TEST(App, ClipboardThroughTheApp) {
  App app;
  std::string detail = DetailID(app.Design().Report());
  Report r = app.CreateElement("rectangle", detail, 1, 2, 30, 10)->Decode();
  // The report has a single element, so the first key in the map is the id of the new rectangle.
  std::string id = r.elements.begin()->first;
  EXPECT_FALSE(app.HasClipboard());
  app.CopyElements({id});
  EXPECT_TRUE(app.HasClipboard());
  // Pasting adds a copy beside the original, which makes two elements.
  EXPECT_EQ(app.PasteElements(detail, 5, 5)->Decode().elements.size(), 2u);
  // Cutting the original leaves only the pasted copy. Undo brings the count back to 2 and Redo to
  // 1 again, so a cut is undone and redone as one step.
  EXPECT_EQ(app.CutElements({id}).Decode().elements.size(), 1u);
  EXPECT_EQ(app.Undo().Decode().elements.size(), 2u);
  EXPECT_TRUE(app.CanRedo());
  EXPECT_EQ(app.Redo().Decode().elements.size(), 1u);
}

}  // namespace
}  // namespace orvane::app

#include "app/app.h"

#include <string>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/json.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/new_report.h"

namespace orvane::app {
namespace {

using model::Element;
using model::Report;

std::string DetailID(const Report& r) { return model::BandByType(r, "detail")->id; }

TEST(App, NewReport) {
  App app;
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
  auto golden = fs::ReadFile(std::string(ORVANE_SOURCE_DIR) + "/src/model/testdata/project.json");
  ASSERT_TRUE(golden);
  auto report = model::UnmarshalReport(*golden);
  ASSERT_TRUE(report);
  App app;
  app.Design().SetReport(*report, "/tmp/project");
  EXPECT_EQ(app.UpdatePage(report->page).JSON(),
            json::Marshal(model::CloneReport(app.Design().Report())));
  EXPECT_EQ(app.GetProjectPath(), "/tmp/project");
}

TEST(App, GetReportNormalisesInPlaceWithoutAStep) {
  App app;
  Report r = model::NewReport("Raw");
  Element raw;
  raw.id = "raw";
  raw.type = std::string(model::ElementField);
  raw.bandId = DetailID(r);
  raw.expression = "$F{amount}";
  r.elements.emplace(raw.id, raw);
  app.Design().SetReport(r, "");

  Report got = app.GetReport().Decode();
  EXPECT_EQ(got.elements.at("raw").binding.type, "field");
  EXPECT_EQ(got.elements.at("raw").binding.field, "amount");
  EXPECT_FALSE(app.CanUndo());
  EXPECT_FALSE(app.IsDirty());

  // Later copies keep what normalising filled in.
  Report later = app.CreateElement("rectangle", DetailID(r), 0, 0, 5, 5).Decode();
  EXPECT_EQ(later.elements.at("raw").binding.field, "amount");
  EXPECT_TRUE(app.Undo().Decode().elements.at("raw").binding.field == "amount");
}

TEST(App, SetReportIsOneStep) {
  App app;
  Report r = app.GetReport().Decode();
  r.summaryNewPage = true;
  r.summaryWithPageHeaderAndFooter = true;
  Report got = app.SetReport(r).Decode();
  EXPECT_TRUE(got.summaryNewPage);
  EXPECT_TRUE(got.summaryWithPageHeaderAndFooter);
  EXPECT_TRUE(app.CanUndo());
  EXPECT_TRUE(app.IsDirty());
  EXPECT_FALSE(app.Undo().Decode().summaryNewPage);
}

TEST(App, AddGroupTakesTheFieldName) {
  App app;
  model::GroupOptions options;
  options.fieldName = "region";
  options.autoPopulate = false;
  Report r = app.AddGroup(options).Decode();
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.groups[0].name, "region");
  EXPECT_EQ(r.groups[0].fieldName, "region");
  // Auto-populate puts the field's label and value into the header.
  EXPECT_EQ(model::BandByID(r, r.groups[0].headerBandId)->items.size(), 2u);
}

TEST(App, ApplyPageSizeKeepsMarginsAndOrientation) {
  App app;
  Report r = app.GetReport().Decode();
  r.page.orientation = "Landscape";
  r.page.width = 792;
  r.page.height = 612;
  r.page.marginLeft = 30;
  r.page.marginRight = 25;
  r.page.marginTop = 11;
  app.SetReport(r);
  size_t steps = app.Design().History().UndoCount();
  model::Page p = app.ApplyPageSize("A4").Decode().page;
  EXPECT_EQ(p.width, 842);
  EXPECT_EQ(p.height, 595);
  EXPECT_EQ(p.orientation, "Landscape");
  EXPECT_EQ(p.marginLeft, 30);
  EXPECT_EQ(p.marginTop, 11);
  EXPECT_EQ(p.columnWidth, 842 - 30 - 25);
  EXPECT_EQ(app.Design().History().UndoCount(), steps + 1);
}

TEST(App, ExpressionChecksAnswerText) {
  App app;
  EXPECT_EQ(app.ValidateCalculatedExpression("x + 1", ""), "Unknown field \u201cx\u201d");
  EXPECT_EQ(app.ValidateCalculatedExpressionLang("x + 1", "", "calc"),
            "Unknown field \u201cx\u201d");
  EXPECT_FALSE(app.CompileCalculatedExpression("x + 1", ""));
  Report r = app.GetReport().Decode();
  r.fields.push_back(model::Field{.name = "x", .class_ = "java.lang.Double"});
  app.SetReport(r);
  EXPECT_EQ(app.ValidateCalculatedExpression("x + 1", ""), "");
  auto compiled = app.CompileCalculatedExpression("x + 1", "");
  ASSERT_TRUE(compiled);
  EXPECT_NE(compiled->find("$F{x}"), std::string::npos);
  EXPECT_NE(app.ValidateSummaryExpression("x"), "") << "a summary needs an aggregate";
  EXPECT_EQ(app.ValidateSummaryExpression("SUM(x)"), "");
  EXPECT_EQ(app.InferCalculatedReturnType("TO_STRING($F{x})", ""), "java.lang.String");
}

// A current-group analysis element may not move into the detail band: the update is refused
// with the reason and changes nothing; a silent update still stores it.
TEST(App, UpdateElementChecksPlacement) {
  App app;
  Report r = app.GetReport().Decode();
  model::Dataset ds;
  ds.id = "d1";
  ds.name = "byRegion";
  ds.analysis = model::AnalysisSpec{.type = "summary", .scope = "currentGroup",
                                    .groupField = "region"};
  r.datasets.push_back(ds);
  app.SetReport(r);
  app.CreateElement("chart", DetailID(r), 0, 0, 100, 50);
  app.Design().MarkClean();
  Element chart;
  for (const auto& [id, e] : app.Design().Report().elements) chart = e;
  chart.datasetName = "byRegion";
  size_t steps = app.Design().History().UndoCount();
  std::string before = app.Design().ReportJSON();

  auto refused = app.UpdateElement(chart);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Current Group analysis cannot be placed in the Detail band; use the group's Header "
            "or Footer");
  EXPECT_EQ(app.Design().ReportJSON(), before);
  EXPECT_EQ(app.Design().History().UndoCount(), steps);
  EXPECT_FALSE(app.IsDirty());

  Report stored = app.UpdateElementSilent(chart).Decode();
  EXPECT_EQ(stored.elements.at(chart.id).datasetName, "byRegion");
  EXPECT_TRUE(app.IsDirty());
}

TEST(App, FailedChangesKeepTheirStep) {
  App app;
  app.Design().MarkClean();
  auto moved = app.MoveElementsToBand({"x"}, "no-such-band");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "band \"no-such-band\" not found");
  EXPECT_TRUE(app.CanUndo());
  EXPECT_TRUE(app.IsDirty());
  EXPECT_FALSE(app.EnsureGroupColumnHeader("nope"));
}

TEST(App, ClipboardThroughTheApp) {
  App app;
  std::string detail = DetailID(app.Design().Report());
  Report r = app.CreateElement("rectangle", detail, 1, 2, 30, 10).Decode();
  std::string id = r.elements.begin()->first;
  EXPECT_FALSE(app.HasClipboard());
  app.CopyElements({id});
  EXPECT_TRUE(app.HasClipboard());
  EXPECT_EQ(app.PasteElements(detail, 5, 5).Decode().elements.size(), 2u);
  EXPECT_EQ(app.CutElements({id}).Decode().elements.size(), 1u);
  EXPECT_EQ(app.Undo().Decode().elements.size(), 2u);
  EXPECT_TRUE(app.CanRedo());
  EXPECT_EQ(app.Redo().Decode().elements.size(), 1u);
}

}  // namespace
}  // namespace orvane::app

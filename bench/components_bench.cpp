// Writing a design full of tables, lists and crosstabs.
#include <benchmark/benchmark.h>

#include <string>

#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/new_report.h"

namespace {

using namespace orvane;

// Builds one mixed design and times turning it into JRXML. The tables and lists share the same
// ten-column layout, and their columns, the crosstab groups and measures, and the bound fields all
// name the report fields f0 to f9. The design is built and written once before timing starts, so
// an error shows up first.
std::vector<model::TableColumn> TenColumns() {
  std::vector<model::TableColumn> cols;
  for (int c = 0; c < 10; ++c) {
    model::TableColumn col;
    col.id = "c" + std::to_string(c);
    col.header = "Column " + std::to_string(c);
    col.fieldName = "f" + std::to_string(c);
    col.width = 50;
    // Only the last column, c9, carries a total.
    col.total = c == 9;
    cols.push_back(std::move(col));
  }
  return cols;
}

// 3,000 elements: 10 crosstabs of two row and two column groups with three measures, 20 tables
// and 20 lists of ten columns, and plain texts and fields.
model::Report ComponentsReport() {
  model::Report r = model::NewReport("Bench");
  // These names must cover every field the elements below refer to.
  for (int f = 0; f < 10; ++f) {
    r.fields.push_back(model::Field{"", "f" + std::to_string(f), "java.lang.Double", "double", ""});
  }
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  detail.height = 400;
  // The summary holds the crosstabs, which are 160 points high.
  model::Band& summaryBand = *model::BandByType(r, model::BandSummary);
  summaryBand.height = 160;
  const std::string summary = summaryBand.id;
  auto group = [](std::string field) {
    model::CrosstabGroup g;
    g.field = std::move(field);
    g.showTotal = true;
    return g;
  };
  // One counter runs through all three loops: 10 crosstabs and 40 tables or lists leave 2,950
  // plain elements to reach 3,000.
  int made = 0;
  for (int i = 0; i < 10; ++i, ++made) {
    model::Element e = model::NewElement(model::ElementCrosstab, summary, 0, 0);
    e.crosstabRowGroups = {group("f0"), group("f1")};
    e.crosstabColumnGroups = {group("f2"), group("f3")};
    for (int m = 0; m < 3; ++m) {
      model::CrosstabMeasure measure;
      // The measures use f4, f5 and f6, apart from the group fields f0 to f3.
      measure.field = "f" + std::to_string(4 + m);
      measure.calculation = "Sum";
      e.crosstabMeasures.push_back(std::move(measure));
    }
    model::AddElement(r, std::move(e));
  }
  for (int i = 0; i < 40; ++i, ++made) {
    model::Element e =
        model::NewElement(i % 2 == 0 ? model::ElementTable : model::ElementList, detail.id, 0, 0);
    e.bounds = model::Rect{0, 0, 500, 80};
    e.showFooter = true;
    e.columns = TenColumns();
    model::AddElement(r, std::move(e));
  }
  for (; made < 3000; ++made) {
    // Positions repeat, so elements overlap: number 451 lands at x 51, y 1.
    model::Element e = model::NewElement(made % 2 == 0 ? model::ElementField : model::ElementStaticText,
                                         detail.id, made % 400, made % 10);
    e.bounds.height = 10;
    if (made % 2 == 0) {
      e.binding.type = "field";
      // Only even numbers get here, so the bindings use f0, f2, f4, f6 and f8.
      e.binding.field = "f" + std::to_string(made % 10);
    }
    model::AddElement(r, std::move(e));
  }
  return r;
}

void BM_Generate3000WithCrosstabsTablesAndLists(benchmark::State& state) {
  model::Report r = ComponentsReport();
  // A refused design would time the refusal instead of the writing.
  if (auto first = jrxml::Generate(r); !first) {
    state.SkipWithError(first.error().message().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(jrxml::Generate(r));
}
BENCHMARK(BM_Generate3000WithCrosstabsTablesAndLists)->Unit(benchmark::kMillisecond);

}  // namespace

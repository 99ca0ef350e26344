// Elements that read another saved connection than the report's look it up by its key, and the
// design lists the keys it needs; elements on the report's own connection keep it.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/new_report.h"

namespace orvane::jrxml {
namespace {

model::Element& Place(model::Report& r, std::string_view kind, std::string name) {
  model::Element e = model::NewElement(kind, model::BandByType(r, model::BandSummary)->id, 0, 0);
  e.bounds = model::Rect{0, 0, 200, 100};
  e.name = std::move(name);
  e.showLegend = e.showScaleBar = e.showNorthArrow = false;
  const std::string id = e.id;
  model::AddElement(r, std::move(e));
  return r.elements.at(id);
}

TEST(ElementConnections, KeyedLookupsAndTheirProperties) {
  model::Report r = model::NewReport("Tours");
  r.fields = {model::Field{"", "city", "java.lang.String", "text", ""}};
  r.dataSource.provider = "sqlite";
  r.dataSource.connectionId = "main";
  r.query.mode = "sql";
  r.query.manualSql = "select city from tours";
  for (auto& b : r.bands) b.height = 0;
  model::BandByType(r, model::BandSummary)->height = 100;
  model::Field amount{"", "amount", "java.math.BigDecimal", "double", ""};
  r.datasets = {
      model::Dataset{.id = "d1", .name = "Sales", .connectionId = "pg-sales",
                     .connectionName = "Sales PostGIS", .query = "select city, amount from sales",
                     .fields = {r.fields[0], amount}},
      model::Dataset{.id = "d2", .name = "Own", .connectionId = "main",
                     .query = "select city, amount from tours", .fields = {r.fields[0], amount}}};

  model::Element& regions = Place(r, model::ElementMap, "Regions");
  regions.source = "postgis";
  regions.connectionId = " pg-geo ";
  regions.connectionName = "Tour PostGIS";
  regions.table = "regions";
  regions.geometryColumn = "geom";
  model::Element& own = Place(r, model::ElementMap, "Local");
  own.source = "sqlite_spatial";
  own.connectionId = "main";
  own.table = "places";
  own.geometryColumn = "geom";
  for (const char* dataset : {"Sales", "Own"}) {
    model::Element& c = Place(r, model::ElementChart, dataset);
    c.chartType = "bar";
    c.datasetName = dataset;
    c.categoryExpression = "city";
    c.series = {model::ChartSeries{.id = "s1", .name = "Amount", .valueExpression = "amount"}};
  }
  model::Element& list = Place(r, model::ElementList, "Rows");
  list.datasetName = "Sales";
  list.columns = {model::TableColumn{.fieldName = "city"}};

  auto xml = Generate(r);
  ASSERT_TRUE(xml) << xml.error().message();
  const std::string call = "com.orvane.map.Connections.get(";
  EXPECT_TRUE(strings::Contains(
      *xml, "MapRenderer.render(" + call +
                R"("pg-geo", "Map \"Regions\"", "Tour PostGIS", $P{REPORT_PARAMETERS_MAP}), )"))
      << *xml;
  EXPECT_TRUE(strings::Contains(
      *xml, call + R"("pg-sales", "Chart \"Sales\"", "Sales PostGIS", $P{REPORT_PARAMETERS_MAP}))"))
      << *xml;
  EXPECT_TRUE(strings::Contains(
      *xml, call + R"("pg-sales", "List \"Rows\"", "Sales PostGIS", $P{REPORT_PARAMETERS_MAP}))"))
      << *xml;
  // The map and the chart on the report's own connection keep it.
  EXPECT_TRUE(strings::Contains(*xml, "MapRenderer.render((java.sql.Connection)$P{REPORT_CONNECTION}, "));
  EXPECT_EQ(strings::Count(*xml, call), 3) << *xml;
  // One property per key, named as the parameter a caller supplies it by.
  EXPECT_TRUE(strings::Contains(*xml, R"(<property name="orvane.connection.pg-geo" value="Tour PostGIS"></property>)"))
      << *xml;
  EXPECT_TRUE(strings::Contains(
      *xml, R"(<property name="orvane.connection.pg-sales" value="Sales PostGIS"></property>)"));
  EXPECT_EQ(strings::Count(*xml, "<property name=\"orvane.connection."), 2);

  // A design stored before datasets kept the name still writes, naming the connection by its key.
  r.datasets[0].connectionName.clear();
  auto old = Generate(r);
  ASSERT_TRUE(old) << old.error().message();
  EXPECT_TRUE(strings::Contains(
      *old, R"(<property name="orvane.connection.pg-sales" value="pg-sales"></property>)"));
}

}  // namespace
}  // namespace orvane::jrxml

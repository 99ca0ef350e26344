/*
 * Checks the conversion chain with tables of inputs and expected results: type names to type
 * words, properties to typed values, and rows to preview text. The cases concentrate on the edges,
 * such as empty strings, literals that do not fit their column, time zones and absent names. Each
 * test builds its own data, so they can run in any order.
 */
#include "provider/geoserver/values.h"

#include <gtest/gtest.h>

namespace orvane::provider::geoserver {
namespace {

TEST(GeoServerTypes, XSDTypes) {
  struct Case {
    const char* xsd;
    const char* word;
    const char* geom;
  } cases[] = {
      {"xsd:dateTime", "timestamp", ""},  {"xsd:time", "timestamp", ""},
      {"xsd:float", "double", ""},        {"xsd:unsignedInt", "text", ""},
      {"xsd:string", "text", ""},         {"xsd:long", "integer", ""},
      {"xsd:date", "date", ""},           {"", "text", ""},
      {"gml:PointPropertyType", "geometry", "Point"},
      {"gml:MultiCurvePropertyType", "geometry", "MultiLineString"},
      {"gml:MultiSurfacePropertyType", "geometry", "MultiPolygon"},
      {"gml:GeometryPropertyType", "geometry", "Geometry"},
      {"gml:CurvePropertyType", "geometry", "LineString"},
      {"MyPolygonPropertyType", "geometry", "Polygon"},
  };
  for (const auto& c : cases) {
    const FieldType f = MapXSDType(c.xsd);
    EXPECT_EQ(f.dataType, c.word) << c.xsd;
    EXPECT_EQ(f.geomType, c.geom) << c.xsd;
    // An empty expected geometry type doubles as the expectation that the field is not a geometry
    // at all.
    EXPECT_EQ(f.geometry, std::string(c.geom) != "") << c.xsd;
  }
  ColumnInfo shape = ColumnFromElement("the_geom", "gml:PointPropertyType", true, 4326);
  EXPECT_EQ(shape.srid, 4326);
  EXPECT_EQ(ColumnFromElement("n", "xsd:int", false, 4326).srid, 0);
}

Property Num(std::string t) { return {Property::kNumber, false, std::move(t), {}}; }
Property Str(std::string t) { return {Property::kString, false, std::move(t), {}}; }

TEST(GeoServerTypes, Values) {
  // Only the type word matters to the conversion, so the name is left empty; none has no word
  // either and stands for an undeclared type.
  const FieldType integer{"", "integer"}, text{"", "text"}, boolean{"", "boolean"}, date{"", "date"},
      stamp{"", "timestamp"}, none{};
  struct Case {
    Property in;
    FieldType type;
    RowValue want;
  } cases[] = {
      {Str(""), integer, std::monostate{}},
      {Str(""), text, std::string()},
      {Str(""), boolean, std::string()},
      {Num("3.0"), integer, int64_t{3}},
      {Num("3.0"), text, std::string("3.0")},
      {Num("7"), boolean, std::string("7")},
      {Num("1e3"), none, int64_t{1000}},
      {Num("2.5"), none, 2.5},
      {Str(" 42 "), integer, int64_t{42}},
      {Str("TRUE"), boolean, true},
      {Str("yes"), boolean, std::string("yes")},
      {Str("2024-03-05"), date, Instant{1709596800, true}},
      {Str("2024-03-05T10:00:00"), date, std::string("2024-03-05T10:00:00")},
      {Str("2024-03-05T10:00:00+02:00"), stamp, Instant{1709625600, false}},
      {Str("2024-03-05T10:00:00.5"), stamp, Instant{1709632800, false}},
      {{Property::kBool, true, "", {}}, integer, true},
  };
  // Comparing whole variants checks the held type as well as the value, so the integer 3 would not
  // match the double 3.0.
  for (const auto& c : cases) {
    EXPECT_EQ(CoerceProperty(c.in, c.type), c.want) << c.in.text << " as " << c.type.dataType;
  }
  EXPECT_EQ(RFC3339(1709625600), "2024-03-05T08:00:00Z");
  EXPECT_EQ(FormatPreviewCell(Instant{1709596800, true}), "2024-03-05T00:00:00Z");
  EXPECT_EQ(RunnerValue(Instant{1709596800, true}), "2024-03-05");
  EXPECT_EQ(RunnerValue(Instant{1709625600, false}), "2024-03-05T08:00:00Z");
  // The plain notation must hold even for a size at which an exponent would be shorter.
  EXPECT_EQ(FormatPreviewCell(1e21), "1000000000000000000000");
  // The keys go in as b, a and are expected back sorted, with the angle brackets escaped.
  const RowValue nested = Nested{json::Value::parse(R"({"b":1,"a":"<x>"})")};
  EXPECT_EQ(ToString(nested), R"({"a":"\u003cx\u003e","b":1})");
  EXPECT_EQ(RunnerValue(nested), R"({"a":"\u003cx\u003e","b":1})");
}

TEST(GeoServerTypes, RowsAndPreview) {
  // The empty braces make a default Property, whose kind is null; it must still appear in the row.
  std::map<std::string, Property> props = {{"a", Num("1")}, {"g", Str("x")}, {"n", {}}};
  std::map<std::string, FieldType> types = {{"g", FieldType{"g", "geometry", "", true, true, "Point"}}};
  Row all = TypedProperties(props, {}, types);
  EXPECT_EQ(all.size(), 2u);  // the geometry is left out
  EXPECT_EQ(all.at("n"), RowValue{});
  Row some = TypedProperties(props, {"a", "missing"}, types);
  EXPECT_EQ(some.at("missing"), RowValue{});
  // "missing" is in the row as null and "other" is not in it at all; both must come out as empty
  // cells.
  PreviewResult p = RowsToPreview({some}, {"a", "missing", "other"});
  EXPECT_EQ(p.rows, (std::vector<std::vector<std::string>>{{"1", "", ""}}));
  EXPECT_FALSE(p.truncated);
}

}  // namespace
}  // namespace orvane::provider::geoserver

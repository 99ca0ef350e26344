// For tests: SQLite and GeoPackage files made with plain SQL.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/sqldb/sqldb.h"
#include "provider/provider.h"

namespace orvane::provider::sqlite::testdb {

// Creates the file (when missing) and runs the script on it.
inline void Make(const std::string& path, const std::string& script) {
  namespace sq = platform::sqldb;
  auto db = sq::DB::Open("sqlite", {{"path", path}, {"mode", "rwc"}});
  ASSERT_TRUE(db) << db.error().message();
  auto done = (*db)->Exec(sq::Context::Background().WithTimeout(std::chrono::seconds(30)), script);
  ASSERT_TRUE(done) << done.error().message();
  (*db)->Close();
}

inline ConnectionConfig Conn(const std::string& path, std::string readOnly = "") {
  ConnectionConfig c;
  c.provider = "sqlite";
  c.database = path;
  if (!readOnly.empty()) c.options["orvane.readOnly"] = std::move(readOnly);
  return c;
}

// The GeoPackage catalogue tables, two layers and one geometry blob (the "GP" header of
// version 0, flags 0x01 (little-endian, no envelope), SRID 4326, then the WKB of POINT(1 2)).
// parcels is written "MultiPolygon Z" and lacks a min_y; roads has full bounds.
inline const char* kGeoPackage = R"sql(
CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY,
  organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL,
  definition TEXT NOT NULL, description TEXT);
INSERT INTO gpkg_spatial_ref_sys VALUES ('WGS 84', 4326, 'EPSG', 4326, 'GEOGCS["WGS 84"]', NULL);
CREATE TABLE gpkg_contents (table_name TEXT PRIMARY KEY, data_type TEXT NOT NULL,
  identifier TEXT, description TEXT DEFAULT '', last_change DATETIME,
  min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER);
CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL,
  geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL,
  m TINYINT NOT NULL, PRIMARY KEY (table_name, column_name));
CREATE TABLE parcels (fid INTEGER PRIMARY KEY, name TEXT, shape MULTIPOLYGON);
CREATE TABLE roads (fid INTEGER PRIMARY KEY, geom LINESTRING, label TEXT);
CREATE TABLE places (fid INTEGER PRIMARY KEY, geom POINT);
INSERT INTO places VALUES (1, X'47500001E61000000101000000000000000000F03F0000000000000040');
INSERT INTO gpkg_contents VALUES
  ('parcels', 'features', 'parcels', '', NULL, 1, NULL, 3, 4, 3857),
  ('roads', 'features', 'roads', '', NULL, -10.5, 20, 30, 40.25, 4326),
  ('places', 'features', 'places', '', NULL, 1, 2, 1, 2, 4326);
INSERT INTO gpkg_geometry_columns VALUES
  ('roads', 'geom', 'LINESTRING', 4326, 0, 0),
  ('parcels', 'shape', 'MultiPolygon Z', 3857, 1, 0),
  ('places', 'geom', 'POINT', 4326, 0, 0);
)sql";

}  // namespace orvane::provider::sqlite::testdb

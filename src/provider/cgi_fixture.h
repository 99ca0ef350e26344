// The loopback CGI host of tests/peers/cgi in front of MapServer's mapserv or QGIS Server's
// qgis_mapserv.fcgi, for tests. MapFolder builds a folder with a GeoPackage (made by ogr2ogr),
// map files and the committed QGIS project over it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/strings.h"
#include "base/test_files.h"

namespace orvane::provider::testing {

class CGIHost {
 public:
  // Starts the host over the program; empty text when it runs, else why not.
  std::string Start(const std::string& program, const std::vector<std::string>& env) {
    process::Command c;
    c.path = "node";
    c.args = {std::string(ORVANE_SOURCE_DIR) + "/tests/peers/cgi/serve.js", program};
    c.args.insert(c.args.end(), env.begin(), env.end());
    auto child = process::Child::Start(c);
    if (!child) return child.error().message();
    child_ = std::move(*child);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string line;
    while (child_->ReadLine(line, until) == process::Child::Read::kLine) {
      if (strings::HasPrefix(line, "listening ")) {
        base_ = "http://127.0.0.1:" + line.substr(10);
        return "";
      }
    }
    return "CGI host did not start: " + child_->TakeErr();
  }
  const std::string& base() const { return base_; }

  // The requests ("GET /wfs?...") logged since the last call; waits up to a second for the first.
  std::vector<std::string> TakeRequests() {
    std::vector<std::string> out;
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (child_->ReadLine(line, until) == process::Child::Read::kLine) {
      if (strings::HasPrefix(line, "request ")) out.push_back(line.substr(8));
      until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    }
    return out;
  }

 private:
  std::unique_ptr<process::Child> child_;
  std::string base_;
};

// towns and places (the same 3 points) and many (3,000 points) in city.gpkg; wms.map serves
// towns and many over WMS and WFS,
// off.map the same with every OWS request disabled; inherit.map (tests/peers/cgi) two inline
// layers that take their codes and extent from the map; city.qgs (made by
// tests/peers/qgis/make_project.py) has the root layer "city" over the group "points" of towns
// and places, in EPSG:4326, published over WMS and WFS.
inline std::string MakeMapFolder(const std::string& dir) {
  testfiles::WriteFile(dir + "/towns.geojson", R"({"type":"FeatureCollection","features":[
    {"type":"Feature","properties":{"name":"Maipu","pop":5},"geometry":{"type":"Point","coordinates":[-70.75,-33.5]}},
    {"type":"Feature","properties":{"name":"Vina","pop":3},"geometry":{"type":"Point","coordinates":[-71.55,-33.0]}},
    {"type":"Feature","properties":{"name":"Talca","pop":2},"geometry":{"type":"Point","coordinates":[-71.65,-35.4]}}]})");
  std::string many = R"({"type":"FeatureCollection","features":[)";
  for (int i = 1; i <= 3000; ++i) {
    many += (i > 1 ? "," : "") + std::string(R"({"type":"Feature","properties":{"n":)") + std::to_string(i) +
            R"(},"geometry":{"type":"Point","coordinates":[-71,-33]}})";
  }
  testfiles::WriteFile(dir + "/many.geojson", many + "]}");
  for (const std::string layer : {"towns", "places", "many"}) {
    std::vector<std::string> args = {"-f", "GPKG"};
    if (layer != "towns") args.push_back("-update");
    args.insert(args.end(), {dir + "/city.gpkg", dir + (layer == "many" ? "/many.geojson" : "/towns.geojson"),
                             "-nln", layer});
    auto r = process::Run(process::Command{.path = "ogr2ogr", .args = args});
    if (!r || r->exitCode != 0) return "ogr2ogr failed: " + (r ? r->err : r.error().message());
  }
  std::string map = R"(MAP
  NAME "city"
  EXTENT -72 -36 -70 -32
  SIZE 400 300
  PROJECTION "init=epsg:4326" END
  WEB
    METADATA
      "ows_title" "City"
      "ows_enable_request" "@REQUESTS@"
      "ows_srs" "EPSG:4326"
      "ows_onlineresource" "http://127.0.0.1/"
      "wfs_getfeature_formatlist" "geojson"
    END
  END
  OUTPUTFORMAT
    NAME "geojson"
    DRIVER "OGR/GEOJSON"
    MIMETYPE "application/json"
    FORMATOPTION "STORAGE=memory"
    FORMATOPTION "FORM=SIMPLE"
  END
  LAYER
    NAME "towns"
    TYPE POINT
    STATUS ON
    CONNECTIONTYPE OGR
    CONNECTION "city.gpkg"
    DATA "towns"
    METADATA
      "ows_title" "towns"
      "gml_include_items" "all"
      "gml_types" "auto"
    END
    CLASS STYLE SIZE 6 COLOR 255 0 0 END END
  END
  LAYER
    NAME "many"
    TYPE POINT
    STATUS ON
    CONNECTIONTYPE OGR
    CONNECTION "city.gpkg"
    DATA "many"
    METADATA
      "ows_title" "many"
      "gml_include_items" "all"
      "gml_types" "auto"
    END
  END
END
)";
  const size_t at = map.find("@REQUESTS@");
  std::string off = map;
  testfiles::WriteFile(dir + "/wms.map", map.replace(at, 10, "*"));
  testfiles::WriteFile(dir + "/off.map", off.replace(at, 10, "!*"));
  testfiles::WriteFile(dir + "/ms.conf", "CONFIG\n  ENV\n    MS_MAP_PATTERN \"^" + dir + "/\"\n  END\nEND\n");
  testfiles::WriteFile(dir + "/inherit.map",
                       testfiles::ReadFile(std::string(ORVANE_SOURCE_DIR) + "/tests/peers/cgi/inherit.map"));
  testfiles::WriteFile(dir + "/city.qgs",
                       testfiles::ReadFile(std::string(ORVANE_SOURCE_DIR) + "/tests/peers/qgis/city.qgs"));
  return "";
}

// The environment of mapserv over one of the folder's map files.
inline std::vector<std::string> MapServerEnv(const std::string& dir, const std::string& mapFile) {
  return {"MS_MAPFILE=" + dir + "/" + mapFile, "MAPSERVER_CONFIG_FILE=" + dir + "/ms.conf",
          "CGI_DIR=" + dir};
}

// QGIS Server run in the folder, so MAP=city.qgs names the project there. With a project, that
// one is served whatever MAP says, for clients that send none (a plain WFS client).
inline std::vector<std::string> QGISServerEnv(const std::string& dir, const std::string& project = "") {
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + dir, "CGI_DIR=" + dir};
  if (!project.empty()) env.push_back("QGIS_PROJECT_FILE=" + dir + "/" + project);
  return env;
}

}  // namespace orvane::provider::testing

// The map catalogue of a PostGIS database holding 2,000 geometry tables of one point each, every
// other one analysed (schema maps of the scripts/testenv database, made once and kept between
// runs), asked through the data service as the page asks it, each layer with its extent. Goal:
// p50 under 500 ms.
//
// The catalogue answer of a GeoServer-like capabilities document whose root lists 5,000 codes
// over 500 layers. Goals: the JSON answer at most twice the document's size, and built (the
// catalogue filled and written) in at most three times the read of the document.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/test_files.h"
#include "bench_figures.h"
#include "bench_tables.h"
#include "data/service.h"
#include "mapcatalog/catalog.h"
#include "mapcatalog/wms.h"
#include "platform/keyring/fake.h"

namespace {

using namespace orvane;
using namespace orvane::bench;

// Two benchmarks measure building a map catalogue, one from a live PostGIS database and one from a
// capabilities document made in memory. For the first, Maps prepares the tables and a data service
// once, and Discover is then timed with the id of the stored connection. For the second,
// GeoServerCapabilities writes the document, and parsing it is timed apart from filling and
// serialising the catalogue. Both collect their own times per iteration and hand medians or ratios
// to the bench figures, beside the counters of the benchmark library.
constexpr int kTables = 2000;

// What Maps leaves behind. A null service means the preparation failed and error says why. The
// folder is declared before the service, so it is destroyed after it and outlives the store that
// has its file there.
struct Setup {
  std::unique_ptr<testfiles::TempDir> cfg;
  std::unique_ptr<data::Service> service;
  std::string id;
  std::string error;
};

// The first column of the first row as text, for integers and strings. A failed query, no rows or
// another type all give an empty string, so asking about a missing table simply fails the
// comparison in Maps.
std::string Scalar(sqldb::DB& db, const std::string& sql) {
  auto rows = db.Query(Ctx(), sql);
  if (!rows) return "";
  auto more = rows->Next();
  if (!more || !*more) return "";
  const auto& v = rows->Values()[0];
  if (auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

const Setup& Maps() {
  // Runs on the first call only, and a failure is kept as well. Each early return comes before the
  // service is made, which is how the caller recognises it.
  static const Setup s = [] {
    Setup out;
    provider::ConnectionConfig c = Config("ORVANE_TEST_PG", "postgis");
    if (c.host.empty()) {
      out.error = "run under scripts/testenv";
      return out;
    }
    sqldb::Params params = {{"host", c.host}, {"port", std::to_string(c.port)}, {"user", c.username},
                            {"password", c.password}, {"dbname", c.database}, {"sslmode", "disable"}};
    auto db = sqldb::DB::Open("postgres", params);
    if (!db) {
      out.error = db.error().message();
      return out;
    }
    (*db)->Exec(Ctx(), "CREATE EXTENSION IF NOT EXISTS postgis");
    // The tables are reused only if there are exactly 2,000 geometry tables in the schema and the
    // last of them, t2000, holds its one row. Anything else rebuilds the whole schema.
    if (Scalar(**db, "SELECT count(*) FROM geometry_columns WHERE f_table_schema = 'maps'") !=
            std::to_string(kTables) ||
        Scalar(**db, "SELECT count(*) FROM maps.t" + std::to_string(kTables)) != "1") {
      // Table i gets one point at longitude -70 + i * 0.001, so t1 lies at -69.999 and t2000 at
      // -68. Only even i are analysed, which leaves 1,000 tables without statistics and makes the
      // catalogue deal with both kinds.
      auto r = (*db)->Exec(Ctx(), "DROP SCHEMA IF EXISTS maps CASCADE; CREATE SCHEMA maps; DO $$ BEGIN "
                                  "FOR i IN 1.." + std::to_string(kTables) + " LOOP EXECUTE format("
                                  "'CREATE TABLE maps.t%s (id int, geom geometry(Point, 4326)); "
                                  "INSERT INTO maps.t%s VALUES (1, ST_SetSRID(ST_MakePoint(-70 + %s * 0.001, -33), 4326))', "
                                  "i, i, i); "
                                  "IF i % 2 = 0 THEN EXECUTE format('ANALYZE maps.t%s', i); END IF; "
                                  "END LOOP; END $$;");
      if (!r) {
        out.error = r.error().message();
        return out;
      }
    }
    // The connection file goes into a temporary folder and the credentials into a fake keyring, so
    // the benchmark needs no real keyring.
    out.cfg = std::make_unique<testfiles::TempDir>();
    out.service = std::make_unique<data::Service>(
        std::make_shared<storage::ConnectionStore>(*out.cfg / "connections.json"),
        std::make_shared<credentials::Store>(std::make_shared<platform::keyring::FakeKeyring>()),
        data::DefaultRegistry());
    c.name = "maps";
    auto stored = out.service->SaveConnection(c);
    if (!stored) {
      out.error = stored.error().message();
      return out;
    }
    // The id is taken from the stored connection, as Discover finds the connection by it.
    out.id = stored->id;
    return out;
  }();
  return s;
}

void BM_MapCatalogPostGIS2000Tables(benchmark::State& state) {
  const Setup& s = Maps();
  if (!s.service) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  size_t bytes = 0, layers = 0, extents = 0;
  // The library calls this function several times, for calibration and for each repetition. Being
  // static, the vector gathers the times of them all, and the median reported below covers
  // everything so far.
  static std::vector<double> ms;  // every repetition's
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto c = mapcatalog::Discover(s.service.get(), {.source = "postgis", .connectionId = s.id});
    // The time is taken before the layers are counted and the answer is serialised. The library's
    // own iteration time includes that work, so it is somewhat larger than this one.
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!c) {
      state.SkipWithError(c.error().message().c_str());
      return;
    }
    layers = c->layers.size();
    // The database may hold geometry tables in other schemas. They count in layers but not in
    // extents, which has to come to exactly 2,000.
    extents = static_cast<size_t>(std::count_if(c->layers.begin(), c->layers.end(), [](const mapcatalog::LayerInfo& l) {
      return l.schema == "maps" && l.extent.has_value();
    }));
    bytes = json::Marshal(*c).size();
  }
  state.counters["layers"] = static_cast<double>(layers);
  state.counters["extents"] = static_cast<double>(extents);
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  if (extents != kTables) state.SkipWithError("a layer has no extent");
  bench::AtMost("map catalogue of 2,000 PostGIS tables with their extents", bench::Median(ms), 500, 0, "ms median");
}

BENCHMARK(BM_MapCatalogPostGIS2000Tables)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("p50", [](const std::vector<double>& v) {
      // The values are one per repetition and arrive const, so a copy is sorted. With five
      // repetitions, index 2 is the middle one.
      std::vector<double> s = v;
      std::sort(s.begin(), s.end());
      return s[s.size() / 2];
    });

// As a GeoServer writes it: an unnamed root listing every code it knows, and layers of one
// workspace that name their own codes (inherited already) and boxes, and a style.
std::string GeoServerCapabilities(int codes, int layers) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WMS_Capabilities version=\"1.3.0\" "
      "xmlns=\"http://www.opengis.net/wms\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
      "<Service><Name>WMS</Name><Title>GeoServer Web Map Service</Title></Service>\n<Capability><Request><GetMap>"
      "<Format>image/png</Format><Format>image/png; mode=8bit</Format><Format>image/jpeg</Format>"
      "<Format>image/gif</Format><Format>application/pdf</Format></GetMap></Request>\n"
      "<Layer><Title>GeoServer Web Map Service</Title><Abstract>A compliant implementation of WMS</Abstract>\n";
  // This is the first of the codes, so the loop starts at 1. For 5,000 codes it adds EPSG:2001 to
  // EPSG:6999, which includes the EPSG:4326 that the layers repeat.
  doc += "    <CRS>CRS:84</CRS>\n";
  for (int i = 1; i < codes; ++i) doc += "    <CRS>EPSG:" + std::to_string(2000 + i) + "</CRS>\n";
  doc += "    <EX_GeographicBoundingBox><westBoundLongitude>-180</westBoundLongitude><eastBoundLongitude>180"
         "</eastBoundLongitude><southBoundLatitude>-90</southBoundLatitude><northBoundLatitude>90"
         "</northBoundLatitude></EX_GeographicBoundingBox>\n";
  for (int i = 0; i < layers; ++i) {
    // Each layer's box is a single point, since x and y serve as both minimum and maximum. Layer 0
    // lies at (-70, -33) and layer 499 at (-65.01, -28.01).
    const std::string n = std::to_string(i), x = std::to_string(-70 + i * 0.01), y = std::to_string(-33 + i * 0.01);
    doc += "    <Layer queryable=\"1\" opaque=\"0\"><Name>topp:parcels_" + n + "</Name><Title>Parcels " + n +
           "</Title><Abstract/><KeywordList><Keyword>features</Keyword><Keyword>parcels_" + n +
           "</Keyword></KeywordList>\n      <CRS>EPSG:4326</CRS><CRS>CRS:84</CRS>\n"
           "      <EX_GeographicBoundingBox><westBoundLongitude>" + x + "</westBoundLongitude><eastBoundLongitude>" +
           x + "</eastBoundLongitude><southBoundLatitude>" + y + "</southBoundLatitude><northBoundLatitude>" + y +
           "</northBoundLatitude></EX_GeographicBoundingBox>\n      <BoundingBox CRS=\"CRS:84\" minx=\"" + x +
           "\" miny=\"" + y + "\" maxx=\"" + x + "\" maxy=\"" + y + "\"/>\n      <Style><Name>polygon</Name><Title>"
           "Default Polygon</Title></Style>\n    </Layer>\n";
  }
  doc += "</Layer></Capability></WMS_Capabilities>\n";
  return doc;
}

void BM_WMSCatalogAnswer(benchmark::State& state) {
  // Built once and outside the timed loop, so writing the document counts in neither measurement.
  static const std::string doc = GeoServerCapabilities(5000, 500);
  std::vector<double> read, build;
  size_t bytes = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto caps = mapcatalog::ParseWMSCapabilities(doc);
    // One clock reading ends the read and starts the build, so the build also includes the error
    // check and setting the extent modes.
    const auto t1 = Clock::now();
    if (!caps) {
      state.SkipWithError(caps.error().message().c_str());
      return;
    }
    mapcatalog::Catalog c;
    c.extentModes = {"currentGroup", "fixed", "parameter", "sql"};
    // Filling and serialising are timed together, as the build goal covers both.
    const std::string answer = json::Marshal(mapcatalog::PopulateWMSCatalog(std::move(c), *caps));
    const auto t2 = Clock::now();
    read.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    build.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    bytes = answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
  const double readMs = bench::Median(read), buildMs = bench::Median(build);
  // Bytes of JSON per byte of XML: a 600 KB answer to a 300 KB document gives 2 and just passes.
  const double size = static_cast<double>(bytes) / static_cast<double>(doc.size());
  state.counters["document_kb"] = static_cast<double>(doc.size()) / 1024;
  state.counters["answer_kb"] = static_cast<double>(bytes) / 1024;
  state.counters["read_ms"] = readMs;
  state.counters["build_ms"] = buildMs;
  const std::string figure = "WMS catalogue answer, 5,000 root codes and 500 layers";
  bench::Figure(figure + ", size against the document", "≤ 2× the document",
                bench::Number(size, 2) + "× (" + bench::Number(static_cast<double>(bytes) / 1024, 0, "KB") + " of " +
                    bench::Number(static_cast<double>(doc.size()) / 1024, 0, "KB") + ")",
                size <= 2);
  // Both medians come from the same iterations on the same machine, so the ratio depends less on
  // its speed than a limit in milliseconds would. A 4 ms read allows a 12 ms build.
  const double time = buildMs / readMs;
  bench::Figure(figure + ", build against the read", "≤ 3× the read",
                bench::Number(time, 2) + "× (" + bench::Number(buildMs, 2, "ms") + " vs " + bench::Number(readMs, 2, "ms") +
                    ")",
                time <= 3);
}

// A fixed count spares the calibration runs, so the two figures are reported once, from 30
// samples.
BENCHMARK(BM_WMSCatalogAnswer)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

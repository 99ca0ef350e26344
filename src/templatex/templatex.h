// Templates: the catalogue of built-in and user templates and the reports they start.
#pragma once

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "model/report.h"

namespace orvane::templatex {

// The content of a template's metadata.json.
struct Metadata {
  std::string name;
  std::string id;
  std::string category;
  std::string description;
  std::string page;
  std::string thumbnail;
  std::string version;
  std::string defaultTheme;

  template <class V>
  void Describe(V& v) {
    v("name", name);
    v("id", id, json::Omit);
    v("category", category);
    v("description", description);
    v("page", page);
    v("thumbnail", thumbnail);
    v("version", version, json::Omit);
    v("defaultTheme", defaultTheme, json::Omit);
  }
};

// One entry of the list: the metadata and whether a picture exists.
struct Info {
  std::string name;
  std::string id;
  std::string category;
  std::string description;
  std::string page;
  std::string thumbnail;
  std::string version;
  std::string defaultTheme;
  bool hasPreview = false;

  template <class V>
  void Describe(V& v) {
    v("name", name);
    v("id", id, json::Omit);
    v("category", category);
    v("description", description);
    v("page", page);
    v("thumbnail", thumbnail);
    v("version", version, json::Omit);
    v("defaultTheme", defaultTheme, json::Omit);
    v("hasPreview", hasPreview);
  }
};

// The fifteen built-in entries, used for any the embedded files lack.
const std::vector<Metadata>& BuiltinTable();

class Manager {
 public:
  Manager() = default;
  void SetUserDir(std::string dir);
  void Reload();

  // Sorted by category (byte order), then lower-cased name.
  std::vector<Info> List() const;
  std::optional<Metadata> Get(std::string_view id) const;
  std::optional<std::string> PreviewPNG(std::string_view id) const;
  // A new report from the template: its stored document, else its built-in builder (with the
  // fields the built report names declared, DeclareNamedFields), else a plain new report.
  Result<model::Report> Instantiate(std::string_view id, std::string_view name) const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, Metadata> templates_;
  std::map<std::string, std::string> previews_;
  std::map<std::string, std::string> projects_;
  std::string userDir_;
};

// A catalogue over the user folder (empty: built-ins only), loaded at once.
std::unique_ptr<Manager> NewManager(std::string userDir);

// Declares, after the fields the report has, every field its elements (bound texts, table
// columns, crosstab groups and measures) and groups name but it does not declare, in the order
// the bands first name them: "java.lang.Double" for a crosstab measure other than a count,
// "java.lang.String" otherwise. Without them the report runtime refuses the design ("Field not
// found"); a data source bound later brings its own field list.
void DeclareNamedFields(model::Report& report);

// Element helpers shared by the builders; each adds the element to the report and band.
model::Element& addStatic(model::Report& r, const std::string& bandId, std::string_view text,
                          std::string_view style, double x, double y, double w, double h);
model::Element& addField(model::Report& r, const std::string& bandId, std::string_view name,
                         std::string_view expression, std::string_view style, double x, double y,
                         double w, double h);
model::Element& addBarcode(model::Report& r, const std::string& bandId, std::string_view name,
                           std::string_view expression, std::string_view symbology, double x,
                           double y, double w, double h);
model::Element& addQRCode(model::Report& r, const std::string& bandId, std::string_view name,
                          std::string_view expression, double x, double y, double w, double h);
model::Element& addChart(model::Report& r, const std::string& bandId, std::string_view name,
                         std::string_view title, double x, double y, double w, double h);
model::Element& addMap(model::Report& r, const std::string& bandId, std::string_view name,
                       std::string_view style, double x, double y, double w, double h);
model::Element& addTable(model::Report& r, const std::string& bandId, std::string_view name,
                         double x, double y, double w, double h,
                         std::vector<model::TableColumn> columns);

model::Report buildGISReport(std::string_view name);
model::Report buildExecutiveSummary(std::string_view name);
model::Report buildDashboard(std::string_view name);
model::Report buildGroupedReport(std::string_view name);
model::Report buildInvoice(std::string_view name);
model::Report buildAtlas(std::string_view name);
model::Report buildCrossTab(std::string_view name);
model::Report buildStatistics(std::string_view name);
model::Report buildQRCertificate(std::string_view name);

model::Report buildLabelPage(std::string_view name, std::string_view templateId, double width,
                             double height);
model::Report buildShippingLabel(std::string_view name);
model::Report buildInventoryLabel(std::string_view name);
model::Report buildAssetTag(std::string_view name);
model::Report buildProductLabel(std::string_view name);
model::Report buildVisitorBadge(std::string_view name);

}  // namespace orvane::templatex

// Brand packages: the catalogue of the user's brands folder and writing a brand into a report.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/brand.h"
#include "model/report.h"

namespace orvane::branding {

using model::BrandPackage;

// Trimmed, lower-cased, blanks as "-", only a-z, 0-9 and "-" kept; "brand" when nothing is left.
std::string slug(std::string_view name);

class Manager {
 public:
  // Writes one file privately; tests replace it to make a write fail.
  using WriteFn = std::function<Status(std::string_view path, std::string_view data)>;

  explicit Manager(std::string dir, WriteFn write = {});

  void Reload();
  // Every brand, sorted by lower-cased name.
  std::vector<BrandPackage> List() const;
  std::optional<BrandPackage> Get(std::string_view id) const;
  // Validates and writes brands/<id>/brand.json, then reloads.
  Status Save(BrandPackage brand);

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, BrandPackage> brands_;
  std::string dir_;
  WriteFn write_;
};

// Writes the brand's name, style colours and fonts, logo, header, footer and disclaimer texts
// into the report. Nothing for a null report.
void Apply(model::Report* report, const BrandPackage& brand);

}  // namespace orvane::branding

/*
 * Keeps an in-memory catalogue of brands, read from one brand.json per subfolder, and stamps a
 * chosen brand into a report. Saving goes to disk first and then rebuilds the catalogue, so
 * lookups answer from what was read back rather than from the caller's object. A shared mutex
 * guards the catalogue and the folder path, and is released during disk work. Applying a brand
 * uses no catalogue state: it edits styles and elements first and pushes the styles to linked
 * elements last.
 */
#include "branding/branding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include "base/fs.h"
#include "base/regular_file.h"
#include "base/json.h"
#include "base/strings.h"
#include "model/bindings.h"
#include "model/constants.h"
#include "model/new_report.h"
#include "model/styles.h"

namespace orvane::branding {

// Works byte by byte, so any non-ASCII letter drops out: "Acme Corp." gives "acme-corp" and "ØÅ"
// gives "brand". Blanks inside the name are not merged, so two in a row give two dashes.
std::string slug(std::string_view name) {
  std::string out;
  for (char c : strings::ToLower(strings::TrimSpace(name))) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') c = '-';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out += c;
  }
  return out.empty() ? "brand" : out;
}

namespace {

// The id becomes a single path component, so separators and the two dot names are rejected. The
// explicit length 3 keeps the NUL in the search set; a NUL in an id would otherwise cut the name
// short at c_str().
bool SafeFolderName(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Creates brands/<id> inside the opened brands folder; a link in its place is refused.
Status MakeBrandFolder(const std::string& dir, const std::string& id) {
  // Both the mkdirat and the openat below resolve against this descriptor, so they act on the same
  // parent folder even if its path is renamed in between.
  int parent = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return Failf("open {}: {}", dir, fs::ErrnoText(errno));
  // An existing entry is accepted so that a brand can be saved again; the openat below decides
  // whether it really is a folder.
  if (::mkdirat(parent, id.c_str(), 0700) != 0 && errno != EEXIST) {
    // Saved first because close may overwrite errno.
    int err = errno;
    ::close(parent);
    return Failf("mkdir {}/{}: {}", dir, id, fs::ErrnoText(err));
  }
  // With O_NOFOLLOW and O_DIRECTORY a symbolic link or a plain file under this name makes the open
  // fail.
  int child = ::openat(parent, id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  int err = errno;
  ::close(parent);
  if (child < 0) return Failf("open {}/{}: {}", dir, id, fs::ErrnoText(err));
  ::fchmod(child, 0700);
  ::close(child);
  return Ok();
}

}  // namespace

Manager::Manager(std::string dir, WriteFn write) : dir_(std::move(dir)), write_(std::move(write)) {
  if (!write_) write_ = [](std::string_view p, std::string_view d) { return fs::WritePrivateFile(p, d); };
  Reload();
}

// Builds the new map without holding the lock and swaps it in whole, so readers see either the old
// catalogue or the complete new one. Files that can't be read or parsed are skipped.
void Manager::Reload() {
  std::string dir;
  {
    std::shared_lock lock(mu_);
    dir = dir_;
  }
  std::map<std::string, BrandPackage> brands;
  if (!dir.empty()) {
    (void)fs::MkdirAll(dir, 0700);
    std::error_code ec;
    std::vector<std::filesystem::path> dirs;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code tec;
      if (it->is_directory(tec)) dirs.push_back(it->path());
    }
    // An error midway discards the folders gathered so far, giving an empty catalogue rather than
    // a partial one.
    if (ec) dirs.clear();
    // Directory order is unspecified. Sorting makes duplicates predictable: when two folders carry
    // the same id, the later path overwrites the earlier.
    std::sort(dirs.begin(), dirs.end());
    for (const auto& d : dirs) {
      auto data = fs::ReadRegularFile((d / "brand.json").string(), fs::kMaxSettingsFileBytes);
      if (!data) continue;
      BrandPackage b;
      if (!json::Unmarshal(*data, b)) continue;
      if (b.id.empty()) b.id = strings::ToLower(d.filename().string());
      if (b.version.empty()) b.version = "1.0";
      // Only the key is lower-cased, matching the lookup in Get; the brand keeps the id as written
      // in its file.
      std::string key = strings::ToLower(b.id);
      brands[key] = std::move(b);
    }
  }
  std::unique_lock lock(mu_);
  brands_.swap(brands);
}

std::vector<BrandPackage> Manager::List() const {
  std::vector<BrandPackage> out;
  {
    std::shared_lock lock(mu_);
    for (const auto& [key, b] : brands_) out.push_back(b);
  }
  std::sort(out.begin(), out.end(), [](const BrandPackage& a, const BrandPackage& b) {
    return strings::ToLower(a.name) < strings::ToLower(b.name);
  });
  return out;
}

// Returns a copy, so the result stays valid after a later Reload.
std::optional<BrandPackage> Manager::Get(std::string_view id) const {
  std::shared_lock lock(mu_);
  auto it = brands_.find(strings::ToLower(strings::TrimSpace(id)));
  if (it == brands_.end()) return std::nullopt;
  return it->second;
}

// Takes the brand by value, so the id and version filled in here don't reach the caller's object.
// Any failure returns before Reload and leaves the catalogue as it was.
Status Manager::Save(BrandPackage brand) {
  if (strings::TrimSpace(brand.name).empty()) return Fail("brand name required");
  // Only a missing id is derived from the name; a given id is kept as it is and must pass
  // SafeFolderName.
  if (brand.id.empty()) brand.id = slug(brand.name);
  if (brand.version.empty()) brand.version = "1.0";
  std::string dir;
  {
    std::shared_lock lock(mu_);
    dir = dir_;
  }
  if (dir.empty()) return Fail("brand directory not configured");
  if (!SafeFolderName(brand.id)) return Failf("invalid brand id {}", strings::Quote(brand.id));
  ORVANE_TRY(fs::MkdirAll(dir, 0700));
  ORVANE_TRY(MakeBrandFolder(dir, brand.id));
  ORVANE_TRY(write_(dir + "/" + brand.id + "/brand.json", json::MarshalIndent(brand, "  ")));
  Reload();
  return Ok();
}

void Apply(model::Report* report, const BrandPackage& brand) {
  if (report == nullptr) return;
  model::Report& r = *report;
  r.brandName = brand.id.empty() ? slug(brand.name) : brand.id;

  // The pointer refers into r.styles and stays valid because no style is added or removed here.
  auto style = [&](std::string_view name) -> model::ReportStyle* {
    for (auto& s : r.styles) {
      if (s.name == name) return &s;
    }
    return nullptr;
  };
  // The colour gates the font: a brand with a heading font but no primary colour leaves Heading1
  // untouched.
  auto colour = [&](std::string_view name, const std::string& color, const std::string& font) {
    model::ReportStyle* s = style(name);
    if (s == nullptr || color.empty()) return;
    s->foreground = color;
    if (!font.empty()) s->font.family = font;
  };
  colour("Heading1", brand.primaryColor, brand.fonts.heading);
  colour("Body", brand.secondaryColor, brand.fonts.body);
  if (model::ReportStyle* s = style("Footer"); s != nullptr && !brand.fonts.body.empty()) {
    s->font.family = brand.fonts.body;
  }

  for (auto& [id, e] : r.elements) {
    std::string name = strings::ToLower(e.name);
    if (e.type == model::ElementImage && name.find("logo") != std::string::npos &&
        !brand.logo.empty()) {
      e.imageSource = "Static";
      // One Java literal whatever the path holds.
      e.expression = model::quoteJavaString(brand.logo);
      e.binding = model::ParseJRXMLExpression(e.expression);
    } else if (e.type == model::ElementStaticText) {
      if (name.find("header") != std::string::npos && !brand.header.empty()) e.text = brand.header;
      // Needs both the Footer style and "footer" in the element's name, so other text in that
      // style keeps its wording.
      if (!brand.defaultPageFooter.empty() && e.styleName == "Footer" &&
          name.find("footer") != std::string::npos) {
        e.text = brand.defaultPageFooter;
      }
    }
  }

  if (!brand.disclaimer.empty()) {
    model::Band* footer = nullptr;
    for (auto& b : r.bands) {
      // A group's page footer has a groupId and is passed over.
      if (b.type == model::BandPageFooter && b.groupId.empty()) {
        footer = &b;
        break;
      }
    }
    if (footer != nullptr) {
      bool found = false;
      for (const auto& id : footer->items) {
        auto it = r.elements.find(id);
        if (it == r.elements.end()) continue;
        if (strings::ToLower(it->second.name).find("disclaimer") != std::string::npos) {
          it->second.text = brand.disclaimer;
          found = true;
        }
      }
      // An element added by an earlier call is found by its name above, so applying twice doesn't
      // add a second one.
      if (!found && brand.defaultPageFooter.empty()) {
        model::Element e = model::NewElement(model::ElementStaticText, footer->id, 0, 4);
        e.name = "Disclaimer";
        e.text = brand.disclaimer;
        e.styleName = "Footer";
        e.bounds = model::Rect{0, 4, 300, 14};
        // Copied out before the move, since the id is still needed as the map key and in the
        // band's item list.
        std::string id = e.id;
        r.elements[id] = std::move(e);
        footer->items.push_back(id);
      }
    }
  }

  // Runs last so that it works with the final style values and includes a disclaimer element added
  // above.
  for (std::string_view name : {"Heading1", "Body", "Footer"}) {
    model::ApplyStyleToLinkedElements(r, name);
  }
}

}  // namespace orvane::branding

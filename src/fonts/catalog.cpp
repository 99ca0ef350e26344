/*
 * Turns a report extension jar into a lookup from font name and style to the characters a text can
 * print and the mark that replaces the rest. RuntimeFonts finds the jar and caches its catalogue;
 * ReadFontJar follows the jar's properties to its XML font lists and adds families before sets,
 * because AddSet builds its merged coverage from families already stored. Lookup then only picks a
 * ready-made Coverage, and the pointer it returns for a report font must not outlive the
 * catalogue.
 */
#include "fonts/catalog.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>

#include <pugixml.hpp>
#include <zip.h>

#include "base/strings.h"
#include "jasper/runtime.h"

namespace orvane::fonts {

namespace {

constexpr std::string_view kFamiliesProperty =
    "net.sf.jasperreports.extension.simple.font.families.";

// The faces a text of the style is written in, as the library picks them: for a family the
// style's own face, else the nearest one; a font set tries the style's faces, then the regular one.
constexpr int kRegular = 0, kBold = 1, kItalic = 2, kBoldItalic = 3;

// Bold is tried before italic, so bold italic text in a family with just those two single faces
// gets the bold one. The regular face is the answer even when it is not present; its coverage is
// then empty and nothing counts as printable.
int FamilyFace(const Catalog::Family& f, bool bold, bool italic) {
  if (bold && italic && f.present[kBoldItalic]) return kBoldItalic;
  if (bold && f.present[kBold]) return kBold;
  if (italic && f.present[kItalic]) return kItalic;
  return kRegular;
}

}  // namespace

// emplace keeps the first family under a name; a later duplicate is dropped.
void Catalog::AddFamily(std::string name, Family family) {
  families_.emplace(std::move(name), std::move(family));
}

void Catalog::AddSet(std::string name, const std::vector<std::string>& families) {
  Set set;
  for (int style = 0; style < 4; ++style) {
    // The face indexes double as bit flags: style 3 is kBold | kItalic, so both tests hold and all
    // four faces are merged.
    const bool bold = (style & kBold) != 0, italic = (style & kItalic) != 0;
    bool first = true;
    for (const std::string& member : families) {
      auto f = families_.find(member);
      // An unknown member is skipped without clearing first, so the mark then comes from the next
      // known family.
      if (f == families_.end()) continue;
      const Family& fam = f->second;
      // The mark follows the one face this family would use, not the merged set: if its regular
      // face has U+FFFD and its bold face lacks it, the bold style gets "?" though set.chars still
      // contains U+FFFD.
      if (first) set.mark[style] = fam.faces[FamilyFace(fam, bold, italic)].Contains(U'\uFFFD');
      first = false;
      set.chars[style].Merge(fam.faces[kRegular]);
      if (bold) set.chars[style].Merge(fam.faces[kBold]);
      if (italic) set.chars[style].Merge(fam.faces[kItalic]);
      if (bold && italic) set.chars[style].Merge(fam.faces[kBoldItalic]);
    }
  }
  sets_.emplace(std::move(name), std::move(set));
}

Printable Catalog::Lookup(std::string_view name, bool bold, bool italic) const {
  if (auto f = families_.find(name); f != families_.end()) {
    const Coverage* chars = &f->second.faces[FamilyFace(f->second, bold, italic)];
    return {chars, chars->Contains(U'\uFFFD') ? "\uFFFD" : "?", true};
  }
  auto s = sets_.find(name);
  if (s == sets_.end()) return {&WinAnsi(), "?", false};
  const int style = (bold ? kBold : 0) | (italic ? kItalic : 0);
  return {&s->second.chars[style], s->second.mark[style] ? "\uFFFD" : "?", true};
}

namespace {

// Owns the open archive, so every return from ReadFontJar closes it; a copy would discard the same
// handle twice.
class Jar {
 public:
  explicit Jar(zip_t* z) : z_(z) {}
  ~Jar() {
    if (z_ != nullptr) zip_discard(z_);
  }
  Jar(const Jar&) = delete;
  Jar& operator=(const Jar&) = delete;

  // The start of a font file, as much as its character map needs.
  Result<std::string> ReadFontHead(const std::string& name) const {
    zip_file_t* f = zip_fopen(z_, name.c_str(), 0);
    if (f == nullptr) return Failf("{} is not in the font jar", name);
    std::string out;
    // Each pass asks CmapPrefix again with the bytes read so far: 12 at first, then the table
    // directory (172 bytes for 10 tables), then the end of the character map. A short read just
    // leads to another pass.
    for (size_t need = CmapPrefix(out); out.size() < need; need = CmapPrefix(out)) {
      // The size comes from the font's own directory, so it is capped before memory is allocated.
      if (need > (64u << 20)) break;
      const size_t had = out.size();
      out.resize(need);
      zip_int64_t n = zip_fread(f, out.data() + had, need - had);
      // At the end of the entry or on an error, cut off the unfilled bytes, or ReadCmap would take
      // zero padding for font data.
      if (n <= 0) {
        out.resize(had);
        break;
      }
      out.resize(had + static_cast<size_t>(n));
    }
    zip_fclose(f);
    return out;
  }

  Result<std::string> Read(const std::string& name) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(z_, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      return Failf("{} is not in the font jar", name);
    }
    // The largest CJK faces are some tens of megabytes.
    if (st.size > (256u << 20)) return Failf("{} is too large", name);
    zip_file_t* f = zip_fopen(z_, name.c_str(), 0);
    if (f == nullptr) return Failf("cannot open {} in the font jar", name);
    std::string out(static_cast<size_t>(st.size), '\0');
    zip_int64_t n = zip_fread(f, out.data(), out.size());
    zip_fclose(f);
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) {
      return Failf("cannot read {} in the font jar", name);
    }
    return out;
  }

 private:
  zip_t* z_;
};

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The font files the extension's properties list (key=value lines; # and ! start comments).
std::vector<std::string> FontFiles(std::string_view properties) {
  std::vector<std::string> out;
  for (std::string_view line : strings::Split(properties, "\n")) {
    line = Trim(line);
    if (line.empty() || line.front() == '#' || line.front() == '!') continue;
    size_t eq = line.find_first_of("=:");
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    if (!strings::HasPrefix(key, kFamiliesProperty)) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    if (!value.empty()) out.emplace_back(value);
  }
  return out;
}

std::string FacePath(const pugi::xml_node& face) {
  if (auto ttf = face.child("ttf")) return std::string(Trim(ttf.text().get()));
  return std::string(Trim(face.text().get()));
}

Status ReadFamilies(const Jar& jar, const pugi::xml_node& root, Catalog& out) {
  // Keyed by path, so a font file that serves several faces of this list is parsed once.
  std::map<std::string, Coverage> faces;
  for (pugi::xml_node f : root.children("fontFamily")) {
    Catalog::Family family;
    static constexpr const char* kFaces[] = {"normal", "bold", "italic", "boldItalic"};
    for (int i = 0; i < 4; ++i) {
      pugi::xml_node face = f.child(kFaces[i]);
      if (!face) continue;
      std::string path = FacePath(face);
      if (path.empty()) continue;
      auto cached = faces.find(path);
      if (cached == faces.end()) {
        ORVANE_ASSIGN(std::string data, jar.ReadFontHead(path));
        ORVANE_ASSIGN_WRAP(Coverage chars, ReadCmap(data), path);
        cached = faces.emplace(path, std::move(chars)).first;
      }
      family.faces[i] = cached->second;
      family.present[i] = true;
    }
    out.AddFamily(f.attribute("name").as_string(), std::move(family));
  }
  return Ok();
}

void ReadSets(const pugi::xml_node& root, Catalog& out) {
  for (pugi::xml_node s : root.children("fontSet")) {
    std::vector<std::string> members;
    std::string primary;
    for (pugi::xml_node m : s.children("family")) {
      std::string name = m.attribute("familyName").as_string();
      // Only the first primary is taken out; a second one stays an ordinary member in its place.
      if (m.attribute("primary").as_bool() && primary.empty()) {
        primary = name;
      } else {
        members.push_back(std::move(name));
      }
    }
    // The primary family first: it prints what no family has.
    if (!primary.empty()) members.insert(members.begin(), primary);
    out.AddSet(s.attribute("name").as_string(), members);
  }
}

}  // namespace

Result<Catalog> ReadFontJar(const std::string& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) return Failf("cannot open the font jar {}", path);
  Jar jar(z);
  ORVANE_ASSIGN(std::string properties, jar.Read("jasperreports_extension.properties"));
  // Every file's families before the font sets, which may name another file's families.
  std::vector<std::pair<std::string, std::unique_ptr<pugi::xml_document>>> lists;
  for (const std::string& file : FontFiles(properties)) {
    ORVANE_ASSIGN(std::string xml, jar.Read(file));
    // Held by pointer so that documents stay put while lists grows. load_buffer copies the text,
    // so xml may go after each pass.
    auto doc = std::make_unique<pugi::xml_document>();
    if (!doc->load_buffer(xml.data(), xml.size())) {
      return Failf("{}: the font list is not XML", file);
    }
    lists.emplace_back(file, std::move(doc));
  }
  Catalog out;
  for (const auto& [file, doc] : lists) {
    ORVANE_TRY_WRAP(ReadFamilies(jar, doc->child("fontFamilies"), out), file);
  }
  for (const auto& [file, doc] : lists) ReadSets(doc->child("fontFamilies"), out);
  return out;
}

std::shared_ptr<const Catalog> RuntimeFonts() {
  static std::mutex mu;
  static std::shared_ptr<const Catalog> cached;
  static std::string cachedKey;
  auto folder = jasper::FindRuntimeFolder(jasper::Host::Current());
  if (!folder) return nullptr;
  const std::string jar = folder->LibDir + "/" + std::string(kFontJar);
  struct stat st {};
  if (::stat(jar.c_str(), &st) != 0) return nullptr;
  // Path, size and modification time stand for the jar's contents. The key is never empty, so the
  // first call always reads.
  const std::string key = jar + "\n" + std::to_string(st.st_size) + "\n" +
                          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  std::lock_guard<std::mutex> lock(mu);
  if (key != cachedKey) {
    auto read = ReadFontJar(jar);
    // A failed read is remembered as null under its key, so the jar is not tried again until it
    // changes. Callers that still hold an earlier catalogue keep it alive.
    cached = read ? std::make_shared<const Catalog>(std::move(*read)) : nullptr;
    cachedKey = key;
  }
  return cached;
}

}  // namespace orvane::fonts

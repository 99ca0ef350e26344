#include "docsource/excelfile/excel.h"

#include <expat.h>
#include <utf8proc.h>
#include <zip.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <set>

#include "base/numfmt.h"
#include "base/strings.h"
#include "docsource/collectionfile/json.h"

namespace orvane::docsource::excelfile {

namespace {

constexpr size_t kMaxSheets = 64;
constexpr size_t kMaxRows = 100000;
constexpr size_t kMaxCols = 256;
const char kNotValid[] = "workbook is not a valid .xlsx file";
const char kPackageTooBig[] = "Excel file exceeds the 67108864 byte limit";

std::string_view localName(std::string_view n) {
  const size_t c = n.rfind(':');
  return c == std::string_view::npos ? n : n.substr(c + 1);
}

const char* attr(const char** atts, std::string_view local) {
  for (size_t i = 0; atts[i]; i += 2) {
    std::string_view n = atts[i];
    if (n == local || (local.find(':') == std::string_view::npos && localName(n) == local &&
                       n.find(':') == std::string_view::npos)) {
      return atts[i + 1];
    }
  }
  return nullptr;
}

// The relationship id attribute (r:id under whatever prefix).
const char* relID(const char** atts) {
  for (size_t i = 0; atts[i]; i += 2) {
    std::string_view n = atts[i];
    if (n.find(':') != std::string_view::npos && localName(n) == "id") return atts[i + 1];
  }
  return nullptr;
}

// SAX over one XML part; a document type or entity declaration refuses the part.
struct Sax {
  std::function<void(std::string_view, const char**)> start;
  std::function<void(std::string_view)> end;
  std::function<void(std::string_view)> text;
  bool refused = false;
  std::string error;  // set by a handler to stop
  XML_Parser parser = nullptr;

  void stop(std::string m) {
    if (error.empty()) error = std::move(m);
    XML_StopParser(parser, XML_FALSE);
  }
};

Status parseXML(std::string_view xml, Sax& s) {
  XML_Parser p = XML_ParserCreate(nullptr);
  if (!p) return Fail(kNotValid);
  s.parser = p;
  XML_SetUserData(p, &s);
  XML_SetElementHandler(
      p,
      [](void* d, const XML_Char* n, const XML_Char** a) {
        auto* s = static_cast<Sax*>(d);
        if (s->start) s->start(localName(n), a);
      },
      [](void* d, const XML_Char* n) {
        auto* s = static_cast<Sax*>(d);
        if (s->end) s->end(localName(n));
      });
  XML_SetCharacterDataHandler(p, [](void* d, const XML_Char* t, int len) {
    auto* s = static_cast<Sax*>(d);
    if (s->text) s->text(std::string_view(t, static_cast<size_t>(len)));
  });
  XML_SetStartDoctypeDeclHandler(p, [](void* d, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* s = static_cast<Sax*>(d);
    s->refused = true;
    XML_StopParser(s->parser, XML_FALSE);
  });
  XML_SetEntityDeclHandler(p, [](void* d, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* s = static_cast<Sax*>(d);
    s->refused = true;
    XML_StopParser(s->parser, XML_FALSE);
  });
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  const XML_Status st = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  XML_ParserFree(p);
  if (!s.error.empty()) return Fail(s.error);
  if (s.refused || st != XML_STATUS_OK) return Fail(kNotValid);
  return Ok();
}

// "A1" -> 1-based column and row.
bool splitRef(std::string_view ref, int& col, int& row) {
  size_t i = 0;
  col = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
    col = col * 26 + (ref[i] - 'A' + 1);
    if (col > 16384) return false;
    ++i;
  }
  if (i == 0 || i == ref.size()) return false;
  row = 0;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9') return false;
    row = row * 10 + (ref[i] - '0');
    if (row > 1048576) return false;
  }
  return row >= 1;
}

std::string cellRef(int col, int row) {
  std::string letters;
  for (int c = col; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

bool blank(std::string_view s) { return strings::TrimSpace(s).empty(); }

struct Merge {
  int r1, c1, r2, c2;
};

struct SheetInfo {
  std::string name;
  std::string target;  // part name in the package
  bool visible = true;
};

struct Style {
  int numFmtId = 0;
};

}  // namespace

struct Workbook::Impl {
  std::string bytes;
  zip_t* zip = nullptr;
  uint64_t readTotal = 0;  // bytes inflated by the current read (Open, Sheets or Table)
  bool date1904 = false;
  std::vector<SheetInfo> sheets;
  std::vector<std::string> shared;
  std::vector<Style> xfs;
  std::map<int, std::string> formats;

  ~Impl() {
    if (zip) zip_discard(zip);
  }

  // A part read through a counting stream; absent parts give an empty text and false.
  Result<bool> readPart(std::string name, std::string& out) {
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
    if (!f) return false;
    out.clear();
    // The claimed size only sizes the buffer; the bytes are counted as they come.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, name.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
      out.reserve(static_cast<size_t>(std::min<zip_uint64_t>(st.size, kMaxPartBytes + 65536)));
    }
    char buf[65536];
    for (;;) {
      const zip_int64_t n = zip_fread(f, buf, sizeof buf);
      if (n < 0) {
        zip_fclose(f);
        return Fail(kNotValid);
      }
      if (n == 0) break;
      out.append(buf, static_cast<size_t>(n));
      readTotal += static_cast<uint64_t>(n);
      if (out.size() > kMaxPartBytes || readTotal > kMaxPackageBytes) {
        zip_fclose(f);
        out.clear();
        return Fail(kPackageTooBig);
      }
    }
    zip_fclose(f);
    return true;
  }

  Status load() {
    std::string xml;
    std::string workbookPart = "xl/workbook.xml";
    ORVANE_ASSIGN(bool rootRels, readPart("_rels/.rels", xml));
    if (rootRels) {
      Sax s;
      s.start = [&](std::string_view n, const char** a) {
        if (n != "Relationship") return;
        const char* type = attr(a, "Type");
        const char* target = attr(a, "Target");
        if (type && target && std::string_view(type).ends_with("/officeDocument")) workbookPart = target;
      };
      ORVANE_TRY(parseXML(xml, s));
    }
    if (!workbookPart.empty() && workbookPart[0] == '/') workbookPart.erase(0, 1);
    const size_t slash = workbookPart.rfind('/');
    const std::string base = slash == std::string::npos ? "" : workbookPart.substr(0, slash + 1);
    ORVANE_ASSIGN(bool haveWorkbook, readPart(workbookPart, xml));
    if (!haveWorkbook) return Fail(kNotValid);
    std::vector<std::pair<SheetInfo, std::string>> listed;  // with relationship id
    {
      Sax s;
      s.start = [&](std::string_view n, const char** a) {
        if (n == "workbookPr") {
          const char* d = attr(a, "date1904");
          date1904 = d && (std::string_view(d) == "1" || std::string_view(d) == "true");
        } else if (n == "sheet") {
          SheetInfo si;
          const char* nm = attr(a, "name");
          const char* st = attr(a, "state");
          const char* id = relID(a);
          si.name = nm ? nm : "";
          si.visible = !st || std::string_view(st) == "visible";
          listed.push_back({si, id ? id : ""});
        }
      };
      ORVANE_TRY(parseXML(xml, s));
    }
    std::map<std::string, std::string> rels;
    std::string stylesPart = base + "styles.xml", sharedPart = base + "sharedStrings.xml";
    const std::string relsPart = base + "_rels/" + workbookPart.substr(slash == std::string::npos ? 0 : slash + 1) + ".rels";
    ORVANE_ASSIGN(bool haveRels, readPart(relsPart, xml));
    if (haveRels) {
      Sax s;
      s.start = [&](std::string_view n, const char** a) {
        if (n != "Relationship") return;
        const char* id = attr(a, "Id");
        const char* target = attr(a, "Target");
        const char* type = attr(a, "Type");
        if (!id || !target) return;
        std::string t = target;
        t = t[0] == '/' ? t.substr(1) : base + t;
        rels[id] = t;
        if (type && std::string_view(type).ends_with("/styles")) stylesPart = t;
        if (type && std::string_view(type).ends_with("/sharedStrings")) sharedPart = t;
      };
      ORVANE_TRY(parseXML(xml, s));
    }
    for (auto& [si, id] : listed) {
      auto it = rels.find(id);
      si.target = it != rels.end() ? it->second : "";
      sheets.push_back(std::move(si));
    }
    ORVANE_ASSIGN(bool haveShared, readPart(sharedPart, xml));
    if (haveShared) {
      Sax s;
      bool inT = false, inPhonetic = false;
      std::string cur;
      s.start = [&](std::string_view n, const char**) {
        if (n == "si") cur.clear();
        else if (n == "rPh") inPhonetic = true;
        else if (n == "t" && !inPhonetic) inT = true;
      };
      s.end = [&](std::string_view n) {
        if (n == "si") shared.push_back(cur);
        else if (n == "rPh") inPhonetic = false;
        else if (n == "t") inT = false;
      };
      s.text = [&](std::string_view t) {
        if (inT) cur.append(t);
      };
      ORVANE_TRY(parseXML(xml, s));
    }
    ORVANE_ASSIGN(bool haveStyles, readPart(stylesPart, xml));
    if (haveStyles) {
      Sax s;
      bool inXfs = false;
      s.start = [&](std::string_view n, const char** a) {
        if (n == "numFmt") {
          const char* id = attr(a, "numFmtId");
          const char* code = attr(a, "formatCode");
          if (id && code) formats[std::atoi(id)] = code;
        } else if (n == "cellXfs") {
          inXfs = true;
        } else if (n == "xf" && inXfs) {
          const char* id = attr(a, "numFmtId");
          xfs.push_back({id ? std::atoi(id) : 0});
        }
      };
      s.end = [&](std::string_view n) {
        if (n == "cellXfs") inXfs = false;
      };
      ORVANE_TRY(parseXML(xml, s));
    }
    return Ok();
  }

  const SheetInfo* find(std::string_view name) const {
    for (const auto& s : sheets) {
      if (s.name == name) return &s;
    }
    return nullptr;
  }

  // The sheet's stored cells, streamed into a grid, and its merged ranges.
  Status readGrid(const SheetInfo& sheet, Grid& grid, std::vector<Merge>* merges) {
    const std::string quoted = strings::Quote(sheet.name);
    const std::string unreadable = "worksheet " + quoted + " could not be read";
    std::string xml;
    auto got = readPart(sheet.target, xml);
    if (!got) return std::unexpected(got.error());
    if (!*got) return Fail(unreadable);
    grid.clear();
    Sax s;
    int rowNo = 0, colNo = 0;
    Cell cur;
    int curCol = 0;
    enum { kNone, kV, kF, kIsT } in = kNone;
    bool inIs = false;
    s.start = [&](std::string_view n, const char** a) {
      if (n == "row") {
        const char* r = attr(a, "r");
        rowNo = r ? std::atoi(r) : rowNo + 1;
        if (rowNo < 1) rowNo = static_cast<int>(grid.size()) + 1;
        if (static_cast<size_t>(rowNo) > kMaxRows) {
          return s.stop(fmt::format("worksheet exceeds the {} row limit", kMaxRows));
        }
        if (grid.size() < static_cast<size_t>(rowNo)) grid.resize(static_cast<size_t>(rowNo));
        colNo = 0;
      } else if (n == "c") {
        cur = Cell{};
        const char* r = attr(a, "r");
        int col = 0, row = 0;
        if (r && splitRef(r, col, row)) {
          curCol = col;
        } else {
          curCol = colNo + 1;
        }
        const char* t = attr(a, "t");
        const char* st = attr(a, "s");
        cur.type = t ? t : "";
        cur.style = st ? static_cast<uint32_t>(std::atoi(st)) : 0;
      } else if (n == "v") {
        in = kV;
      } else if (n == "f") {
        in = kF;
      } else if (n == "is") {
        inIs = true;
      } else if (n == "t" && inIs) {
        in = kIsT;
      } else if (n == "mergeCell" && merges) {
        const char* ref = attr(a, "ref");
        if (!ref) return;
        std::string_view r = ref;
        const size_t colon = r.find(':');
        if (colon == std::string_view::npos || r.find(':', colon + 1) != std::string_view::npos) return;
        int c1, r1, c2, r2;
        if (!splitRef(r.substr(0, colon), c1, r1) || !splitRef(r.substr(colon + 1), c2, r2)) return;
        merges->push_back({std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)});
      }
    };
    s.end = [&](std::string_view n) {
      if (n == "v" || n == "f" || (n == "t" && in == kIsT)) {
        in = kNone;
      } else if (n == "is") {
        inIs = false;
      } else if (n == "c") {
        colNo = curCol;
        if (rowNo < 1) return;
        if (cur.type == "s" && !cur.raw.empty()) {
          size_t idx = 0;
          auto res = std::from_chars(cur.raw.data(), cur.raw.data() + cur.raw.size(), idx);
          if (res.ec != std::errc() || idx >= shared.size()) return s.stop(unreadable);
          cur.raw = shared[idx];
        }
        // A styled empty cell holds nothing; a boolean one reads as false.
        if (cur.raw.empty() && cur.formula.empty() &&
            (cur.type != "b" || static_cast<size_t>(curCol) > kMaxCols)) {
          return;
        }
        if (static_cast<size_t>(curCol) > kMaxCols) {
          return s.stop(fmt::format("worksheet exceeds the {} column limit", kMaxCols));
        }
        auto& row = grid[static_cast<size_t>(rowNo) - 1];
        if (row.size() < static_cast<size_t>(curCol)) row.resize(static_cast<size_t>(curCol));
        row[static_cast<size_t>(curCol) - 1] = std::move(cur);
      }
    };
    s.text = [&](std::string_view t) {
      if (in == kV || in == kIsT) cur.raw.append(t);
      else if (in == kF) cur.formula.append(t);
    };
    auto st = parseXML(xml, s);
    if (!st) {
      const std::string& m = st.error().message();
      if (m.starts_with("worksheet exceeds") || m == unreadable) return st;
      return Fail(unreadable);
    }
    // Stored cells without a cached value whose formula is not blank.
    for (size_t r = 0; r < grid.size(); ++r) {
      for (size_t c = 0; c < grid[r].size(); ++c) {
        const Cell& cell = grid[r][c];
        if (cell.raw.empty() && !blank(cell.formula)) {
          return Failf("worksheet {} cell {} has a formula with no cached result", quoted,
                       cellRef(static_cast<int>(c) + 1, static_cast<int>(r) + 1));
        }
      }
    }
    while (!grid.empty()) {
      bool allBlank = true;
      for (const auto& c : grid.back()) allBlank = allBlank && blank(c.raw);
      if (!allBlank) break;
      grid.pop_back();
    }
    return Ok();
  }

  // 0 not a date, 1 date, 2 date-time.
  int dateFormat(uint32_t style) const {
    if (style == 0 || style >= xfs.size()) return 0;
    const int id = xfs[style].numFmtId;
    if (auto it = formats.find(id); it != formats.end() && !blank(it->second)) {
      return classifyFormatCode(it->second);
    }
    static const std::set<int> kDate = {14, 15, 16, 17, 27, 28, 29, 30, 31, 36, 50, 51, 54, 57, 58};
    static const std::set<int> kDateTime = {18, 19, 20, 21, 22, 32, 33, 34, 35, 45, 46, 47, 52, 53, 55, 56};
    if (kDate.contains(id)) return 1;
    if (kDateTime.contains(id)) return 2;
    return 0;
  }
};

namespace {

std::string stripFormatNoise(std::string_view code) {
  std::string out;
  size_t i = 0;
  while (i < code.size()) {
    const char c = code[i];
    if (c == '"') {
      const size_t e = code.find('"', i + 1);
      i = e == std::string_view::npos ? code.size() : e + 1;
    } else if (c == '[') {
      const size_t e = code.find(']', i + 1);
      const std::string_view inner = code.substr(i + 1, (e == std::string_view::npos ? code.size() : e) - i - 1);
      const std::string t = strings::ToLower(strings::TrimSpace(inner));
      if (t == "h" || t == "m" || t == "s" || t == "hh" || t == "mm" || t == "ss") out += t;
      i = e == std::string_view::npos ? code.size() : e + 1;
    } else if (c == '\\') {
      i += 2;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

int classifyFormatCode(std::string_view code) {
  std::string s = strings::ToLower(stripFormatNoise(code));
  if (size_t semi = s.find(';'); semi != std::string::npos) s.resize(semi);
  s = strings::ReplaceAll(s, "am/pm", "");
  s = strings::ReplaceAll(s, "a/p", "");
  if (s.find_first_of("ydhsm") == std::string::npos) return 0;
  return s.find_first_of("hs") != std::string::npos ? 2 : 1;
}

bool excelSerialToTime(double serial, bool date1904, int64_t& unixSeconds) {
  if (!(serial >= 0) || !std::isfinite(serial)) return false;
  const double days = std::floor(serial);
  const int64_t secs = std::llround((serial - days) * 86400.0);
  // 1899-12-30 and 1904-01-01 as days since 1970-01-01.
  const int64_t epoch = date1904 ? -24107 : -25569;
  unixSeconds = (epoch + static_cast<int64_t>(days)) * 86400 + secs;
  return true;
}

namespace {

struct Typed {
  std::string_view kind;  // empty: blank
  cf::Value value;
};

Typed parseISODate(std::string_view raw) {
  const std::string t = strings::TrimSpace(raw);
  cf::DateTime dt;
  if (cf::parseDateTime(t, dt)) {
    if (t.size() > 10) return {cf::kDateTime, dt};
    return {cf::kDate, cf::Date{dt.sec, 0}};
  }
  return {cf::kString, t};
}

}  // namespace

Workbook::Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

bool Workbook::date1904() const { return impl_ && impl_->date1904; }

Status Workbook::Close() {
  impl_.reset();
  return Ok();
}

namespace {

bool looksEncrypted(std::string_view b) {
  static const char kCompound[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  if (b.size() < 8 || b.substr(0, 8) != std::string_view(kCompound, 8)) return false;
  // The compound file's directory names its streams in UTF-16LE.
  std::string name;
  for (char c : std::string_view("EncryptedPackage")) {
    name.push_back(c);
    name.push_back('\0');
  }
  return b.find(name) != std::string_view::npos;
}

}  // namespace

Result<Workbook> Open(cf::ByteSource* source, int64_t size) {
  if (source == nullptr) return Fail(kNotValid);
  if (size > static_cast<int64_t>(kMaxFileBytes)) return Failf("Excel file exceeds the {} byte limit", kMaxFileBytes);
  auto impl = std::make_unique<Workbook::Impl>();
  const size_t cap = size >= 0 ? static_cast<size_t>(size) : kMaxFileBytes + 1;
  auto read = cf::ReadUpTo(*source, cap, 1 << 20);
  if (!read) return Fail(kNotValid);
  impl->bytes = std::move(*read);
  const std::string& bytes = impl->bytes;
  if (bytes.size() > kMaxFileBytes) return Failf("Excel file exceeds the {} byte limit", kMaxFileBytes);
  if (looksEncrypted(bytes)) return Fail("password-protected Excel workbooks are not supported");
  if (bytes.size() <= 3 || bytes[0] != 'P' || bytes[1] != 'K') return Fail(kNotValid);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) return Fail(kNotValid);
  impl->zip = zip_open_from_source(src, ZIP_RDONLY, &err);
  zip_error_fini(&err);
  if (!impl->zip) {
    zip_source_free(src);
    return Fail(kNotValid);
  }
  ORVANE_TRY(impl->load());
  Workbook wb;
  wb.impl_ = std::move(impl);
  return wb;
}

Result<std::vector<std::string>> Workbook::Sheets() {
  if (!impl_) return Fail(kNotValid);
  impl_->readTotal = 0;
  std::vector<const SheetInfo*> visible;
  for (const auto& s : impl_->sheets) {
    if (s.visible) visible.push_back(&s);
  }
  if (visible.size() > kMaxSheets) return Failf("workbook exceeds the {} worksheet limit", kMaxSheets);
  if (visible.empty()) return Fail("workbook has no visible worksheets");
  std::vector<std::string> out;
  Grid grid;
  for (const auto* s : visible) {
    ORVANE_TRY(impl_->readGrid(*s, grid, nullptr));
    bool any = false;
    for (const auto& row : grid) {
      for (const auto& c : row) any = any || !blank(c.raw);
    }
    if (any) out.push_back(s->name);
  }
  if (out.empty()) return Fail("workbook has no tabular worksheets");
  return out;
}

std::string SheetFromSQL(std::string_view sql) { return cf::tableFromSQL(sql); }

namespace {

std::string fold(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const char32_t r = strings::DecodeRune(s, i);
    strings::AppendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r))));
  }
  return out;
}

bool matchSheet(const std::vector<std::string>& names, std::string_view wanted, std::string& out) {
  for (const auto& n : names) {
    if (n == wanted) {
      out = n;
      return true;
    }
  }
  const std::string w = fold(wanted);
  std::set<std::string> found;
  for (const auto& n : names) {
    if (fold(n) == w) found.insert(n);
  }
  if (found.size() != 1) return false;
  out = *found.begin();
  return true;
}

}  // namespace

Result<std::string> Select(const std::vector<std::string>& names, std::string_view option,
                           std::string_view sql) {
  if (names.empty()) return Fail("workbook has no tabular worksheets");
  std::string out;
  const std::string fromSQL = SheetFromSQL(sql);
  if (!fromSQL.empty()) {
    if (matchSheet(names, fromSQL, out)) return out;
    return Failf("workbook has no worksheet {}", strings::Quote(fromSQL));
  }
  const std::string opt = strings::TrimSpace(option);
  if (opt.empty()) return names[0];
  if (matchSheet(names, opt, out)) return out;
  return Failf("workbook has no worksheet {}", strings::Quote(opt));
}

Result<cf::Table> Workbook::Table(std::string_view rawName) {
  if (!impl_) return Fail(kNotValid);
  const std::string name = strings::TrimSpace(rawName);
  if (name.empty()) return Fail("workbook has no worksheet");
  const SheetInfo* sheet = impl_->find(name);
  if (!sheet || !sheet->visible) return Failf("workbook has no worksheet {}", strings::Quote(name));
  impl_->readTotal = 0;
  const std::string q = strings::Quote(sheet->name);
  Grid grid;
  std::vector<Merge> merges;
  ORVANE_TRY(impl_->readGrid(*sheet, grid, &merges));
  auto rowBlank = [](const std::vector<Cell>& row) {
    for (const auto& c : row) {
      if (!blank(c.raw)) return false;
    }
    return true;
  };
  const auto noData = [&] { return Failf("worksheet {} has no tabular data", q); };
  const auto bigMerge = [](const Merge& m) { return m.r1 != m.r2 || m.c1 != m.c2; };
  // Header row: the first non-blank row that is no title row.
  size_t header = grid.size();
  for (size_t r = 0; r < grid.size(); ++r) {
    if (rowBlank(grid[r])) continue;
    int lone = -1, count = 0;
    for (size_t c = 0; c < grid[r].size(); ++c) {
      if (!blank(grid[r][c].raw)) {
        ++count;
        lone = static_cast<int>(c) + 1;
      }
    }
    const int rowNo = static_cast<int>(r) + 1;
    bool title = false;
    if (count == 1) {
      for (const auto& m : merges) {
        if (m.r1 == rowNo && m.r2 == rowNo && m.c1 == lone && m.c1 < m.c2) title = true;
      }
    }
    if (title) {
      bool later = false;
      for (size_t k = r + 1; k < grid.size() && !later; ++k) later = !rowBlank(grid[k]);
      if (!later) return noData();
      continue;
    }
    header = r;
    break;
  }
  if (header == grid.size()) return noData();
  const auto& hrow = grid[header];
  const int hRowNo = static_cast<int>(header) + 1;
  size_t first = hrow.size(), last = 0;
  for (size_t c = 0; c < hrow.size(); ++c) {
    if (!blank(hrow[c].raw)) {
      first = std::min(first, c);
      last = c;
    }
  }
  struct HeaderCol {
    std::string name;
    size_t col;
  };
  std::vector<HeaderCol> headers;
  std::set<std::string> seen;
  for (size_t c = first; c <= last; ++c) {
    const std::string& raw = hrow[c].raw;
    if (blank(raw)) {
      const int col = static_cast<int>(c) + 1;
      for (const auto& m : merges) {
        if (bigMerge(m) && m.r1 <= hRowNo && hRowNo <= m.r2 && m.c1 <= col && col <= m.c2) {
          return Failf("worksheet {} has merged cells that make the header ambiguous", q);
        }
      }
      return Failf("worksheet {} has a blank header", q);
    }
    if (!strings::ValidUTF8(raw)) return Failf("worksheet {} has a header that is not valid text", q);
    std::string t = strings::TrimSpace(raw);
    if (!seen.insert(t).second) return Failf("worksheet {} has duplicate header {}", q, strings::Quote(t));
    headers.push_back({std::move(t), c});
  }
  if (headers.empty()) return noData();
  const int firstCol = static_cast<int>(headers.front().col) + 1;
  const int lastCol = static_cast<int>(headers.back().col) + 1;
  for (const auto& m : merges) {
    if (bigMerge(m) && m.r1 <= hRowNo && hRowNo <= m.r2 && m.c2 >= firstCol && m.c1 <= lastCol) {
      return Failf("worksheet {} has merged cells that make the header ambiguous", q);
    }
  }
  // Records, typed per cell, merged per column.
  std::vector<std::vector<Typed>> cols(headers.size());
  for (auto& col : cols) col.reserve(grid.size() - header);
  size_t records = 0;
  for (size_t r = header + 1; r < grid.size(); ++r) {
    if (rowBlank(grid[r])) continue;
    ++records;
    for (size_t h = 0; h < headers.size(); ++h) {
      const size_t c = headers[h].col;
      static const Cell kEmpty;
      const Cell& cell = c < grid[r].size() ? grid[r][c] : kEmpty;
      const std::string ref = cellRef(static_cast<int>(c) + 1, static_cast<int>(r) + 1);
      if (cell.type == "e") return Failf("worksheet {} cell {} contains an Excel error", q, ref);
      Typed t;
      if (!blank(cell.formula) || !cell.raw.empty()) {
        if (cell.raw.empty()) {
          return Failf("worksheet {} cell {} has a formula with no cached result", q, ref);
        }
        if (cell.type == "b") {
          t = {cf::kBoolean, cell.raw == "1" || strings::EqualFold(cell.raw, "true")};
        } else if (cell.type == "d") {
          t = parseISODate(cell.raw);
        } else if (cell.type == "str" || cell.type == "inlineStr" || cell.type == "s") {
          t = {cf::kString, cell.raw};
        } else {
          const std::string& raw = cell.raw;
          const int fmtKind = impl_->dateFormat(cell.style);
          int64_t n = 0;
          double f = 0;
          const bool intLit = raw.find_first_of(".eE+") == std::string::npos &&
                              std::from_chars(raw.data(), raw.data() + raw.size(), n).ptr == raw.data() + raw.size() &&
                              std::from_chars(raw.data(), raw.data() + raw.size(), n).ec == std::errc();
          const bool floatLit = !intLit && raw.find_first_of(" \t") == std::string::npos &&
                                cf::readFloat(raw, f) && std::isfinite(f);
          if ((intLit || floatLit) && fmtKind != 0) {
            const double serial = intLit ? static_cast<double>(n) : f;
            int64_t secs;
            if (excelSerialToTime(serial, impl_->date1904, secs)) {
              if (fmtKind == 2) {
                t = {cf::kDateTime, cf::DateTime{secs, 0}};
              } else {
                t = {cf::kDate, cf::Date{secs - ((secs % 86400) + 86400) % 86400, 0}};
              }
            } else if (std::trunc(serial) == serial && std::abs(serial) < 9.2e18) {
              t = {cf::kInteger, static_cast<int64_t>(serial)};
            } else {
              t = {cf::kDecimal, serial};
            }
          } else if (intLit) {
            t = {cf::kInteger, n};
          } else if (floatLit) {
            t = {cf::kDecimal, f};
          } else {
            t = {cf::kString, raw};
          }
        }
      } else if (cell.type == "b") {
        t = {cf::kBoolean, false};
      }
      cols[h].push_back(std::move(t));
    }
    std::vector<Cell>().swap(grid[r]);  // typed: the stored row is no longer needed
  }
  cf::Table table;
  std::vector<std::string> kinds;
  for (size_t h = 0; h < headers.size(); ++h) {
    std::string_view kind;
    for (const auto& t : cols[h]) {
      if (t.kind.empty()) continue;
      kind = cf::mergeKind(kind, t.kind);
    }
    kinds.emplace_back(kind.empty() ? cf::kString : kind);
    table.columns.push_back({headers[h].name, kinds.back()});
  }
  table.Reserve(records);
  // Column by column, each column's typed cells freed once they are stored.
  for (size_t h = 0; h < headers.size(); ++h) {
    const std::string& k = kinds[h];
    for (size_t r = 0; r < records; ++r) {
      Typed& t = cols[h][r];
      cf::Value v;
      if (t.kind.empty()) {
      } else if (k == cf::kString) {
        if (t.kind == cf::kString) {
          v = std::move(t.value);
        } else if (const auto* d = std::get_if<double>(&t.value)) {
          v = numfmt::Plain(*d);
        } else {
          v = cf::PlainText(t.value);
        }
      } else if (k == cf::kDecimal && t.kind == cf::kInteger) {
        v = static_cast<double>(std::get<int64_t>(t.value));
      } else if (k == cf::kDateTime && t.kind == cf::kDate) {
        v = cf::DateTime{std::get<cf::Date>(t.value).sec, 0};
      } else if (t.kind == k) {
        v = std::move(t.value);
      }
      table.PushTo(h, std::move(v));
    }
    cols[h] = {};
  }
  if (headers.empty()) table.SetRowCount(records);
  return table;
}

}  // namespace orvane::docsource::excelfile

#include "docsource/excelfile/excel.h"

#include <expat.h>
#include <zip.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <set>

#include "base/numfmt.h"
#include "base/strings.h"
#include "docsource/collectionfile/json.h"
#include "docsource/excelfile/sheet_scanner.h"

namespace orvane::docsource::excelfile {

namespace {

constexpr size_t kMaxSheets = 64;
constexpr size_t kMaxRows = 100000;
constexpr size_t kMaxCols = 256;
constexpr const char* kNotValid = kNotValidWorkbook;
const char kPackageTooBig[] = "Excel file exceeds the 67108864 byte limit";

std::string_view localName(std::string_view n) {
  const size_t c = n.rfind(':');
  return c == std::string_view::npos ? n : n.substr(c + 1);
}

// The same for an element name from the parser, in one pass over it.
std::string_view localName(const char* n) {
  const char* local = n;
  const char* p = n;
  for (; *p; ++p) {
    if (*p == ':') local = p + 1;
  }
  return std::string_view(local, static_cast<size_t>(p - local));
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

// What every SAX reader of a part shares: a document type or entity declaration refuses the
// part, and a handler may stop it with a message.
struct SaxBase {
  bool refused = false;
  std::string error;  // set by a handler to stop
  XML_Parser parser = nullptr;

  void stop(std::string m) {
    if (error.empty()) error = std::move(m);
    if (parser) XML_StopParser(parser, XML_FALSE);
  }
  bool stopped() const { return !error.empty(); }
};

// A parser whose user data is s (a SaxBase first of all), with the refusals set.
XML_Parser newParser(SaxBase* s, void* userData) {
  XML_Parser p = XML_ParserCreate(nullptr);
  if (!p) return nullptr;
  s->parser = p;
  XML_SetUserData(p, userData);
  XML_SetStartDoctypeDeclHandler(p, [](void* d, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* s = static_cast<SaxBase*>(d);
    s->refused = true;
    XML_StopParser(s->parser, XML_FALSE);
  });
  XML_SetEntityDeclHandler(p, [](void* d, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* s = static_cast<SaxBase*>(d);
    s->refused = true;
    XML_StopParser(s->parser, XML_FALSE);
  });
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  return p;
}

// The outcome of a parse: a handler's message, or not valid.
Status parseOutcome(const SaxBase& s, bool ok) {
  if (!s.error.empty()) return Fail(s.error);
  if (s.refused || !ok) return Fail(kNotValid);
  return Ok();
}

// SAX over one small XML part held whole.
struct Sax : SaxBase {
  std::function<void(std::string_view, const char**)> start;
  std::function<void(std::string_view)> end;
  std::function<void(std::string_view)> text;
};

XML_Parser saxParser(Sax& s) {
  XML_Parser p = newParser(&s, static_cast<SaxBase*>(&s));
  if (!p) return nullptr;
  XML_SetElementHandler(
      p,
      [](void* d, const XML_Char* n, const XML_Char** a) {
        auto* s = static_cast<Sax*>(static_cast<SaxBase*>(d));
        if (s->start) s->start(localName(n), a);
      },
      [](void* d, const XML_Char* n) {
        auto* s = static_cast<Sax*>(static_cast<SaxBase*>(d));
        if (s->end) s->end(localName(n));
      });
  XML_SetCharacterDataHandler(p, [](void* d, const XML_Char* t, int len) {
    auto* s = static_cast<Sax*>(static_cast<SaxBase*>(d));
    if (s->text) s->text(std::string_view(t, static_cast<size_t>(len)));
  });
  return p;
}

Status parseXML(std::string_view xml, Sax& s) {
  XML_Parser p = saxParser(s);
  if (!p) return Fail(kNotValid);
  const XML_Status st = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  XML_ParserFree(p);
  return parseOutcome(s, st == XML_STATUS_OK);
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

// The t attribute of a cell, as far as the reader tells them apart.
enum CellType : uint8_t { tNumber, tShared, tBool, tError, tDate, tStr, tInline };

CellType cellType(const char* t) {
  if (!t) return tNumber;
  const std::string_view v = t;
  if (v == "s") return tShared;
  if (v == "b") return tBool;
  if (v == "e") return tError;
  if (v == "d") return tDate;
  if (v == "str") return tStr;
  if (v == "inlineStr") return tInline;
  return tNumber;
}

// One stored cell as the sheet holds it: its value unformatted (in the grid's text, or the
// shared string it names), its type and style, and whether its formula is empty or blank.
struct Cell {
  uint32_t off = 0, len = 0;
  uint32_t style = 0;
  CellType type = tNumber;
  bool shared : 1 = false;       // the value is shared string off
  bool formula : 1 = false;      // a formula text, perhaps blank
  bool formulaText : 1 = false;  // a formula that is not blank
  bool blankText : 1 = true;     // the value is empty or only white space
};
static_assert(sizeof(Cell) == 16);

// A sheet's stored cells, row i being sheet row i+1, their texts in one buffer.
struct Grid {
  std::vector<std::vector<Cell>> rows;
  std::string text;
  void clear() {
    rows.clear();
    text.clear();
  }
};

// Only white space (in the Unicode sense), as an empty TrimSpace.
bool blank(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c != ' ' && (c < '\t' || c > '\r')) return false;
      ++i;
      continue;
    }
    if (!strings::IsSpaceRune(strings::DecodeRune(s, i))) return false;
  }
  return true;
}

}  // namespace

struct Workbook::Impl {
  std::string bytes;
  zip_t* zip = nullptr;
  uint64_t readTotal = 0;  // bytes inflated by the current read (Open, Sheets or Table)
  bool date1904 = false;
  std::vector<SheetInfo> sheets;
  std::string sharedText;                             // every shared string, one after another
  std::vector<std::pair<uint32_t, uint32_t>> shared;  // where each starts, and its length
  // Whether each shared string is blank, found on its first use: a sheet may refer to one long
  // string in every cell, and each cell must not cost the string's length again.
  std::vector<int8_t> sharedBlank;
  std::vector<Style> xfs;
  // Each custom number format's kind (0 not a date, 1 date, 2 date-time; -1 a blank code),
  // found once for the format however many styles name it.
  std::map<int, int8_t> formats;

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
    {
      Sax s;
      bool inT = false, inPhonetic = false;
      size_t start = 0;  // of the current string in sharedText
      s.start = [&](std::string_view n, const char**) {
        if (n == "si") {
          start = sharedText.size();
        } else if (n == "rPh") {
          inPhonetic = true;
        } else if (n == "t" && !inPhonetic) {
          inT = true;
        }
      };
      s.end = [&](std::string_view n) {
        if (n == "si") {
          shared.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(sharedText.size() - start));
        } else if (n == "rPh") {
          inPhonetic = false;
        } else if (n == "t") {
          inT = false;
        }
      };
      s.text = [&](std::string_view t) {
        if (inT) sharedText.append(t);
      };
      ORVANE_TRY(parsePart(sharedPart, s));
      sharedBlank.assign(shared.size(), -1);
    }
    ORVANE_ASSIGN(bool haveStyles, readPart(stylesPart, xml));
    if (haveStyles) {
      Sax s;
      bool inXfs = false;
      s.start = [&](std::string_view n, const char** a) {
        if (n == "numFmt") {
          const char* id = attr(a, "numFmtId");
          const char* code = attr(a, "formatCode");
          if (id && code) formats[std::atoi(id)] = static_cast<int8_t>(blank(code) ? -1 : classifyFormatCode(code));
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

  Result<std::vector<const SheetInfo*>> visibleSheets() const {
    std::vector<const SheetInfo*> visible;
    for (const auto& s : sheets) {
      if (s.visible) visible.push_back(&s);
    }
    if (visible.size() > kMaxSheets) return Failf("workbook exceeds the {} worksheet limit", kMaxSheets);
    if (visible.empty()) return Fail("workbook has no visible worksheets");
    return visible;
  }

  // The visible sheets that hold a value, or only the first of them. Each sheet is read only up
  // to its first stored value: a sheet's other cells, and any fault among them, are left to the
  // read of its table.
  Result<std::vector<std::string>> tabular(bool firstOnly) {
    ORVANE_ASSIGN(auto visible, visibleSheets());
    readTotal = 0;
    std::vector<std::string> out;
    Grid grid;
    for (const auto* s : visible) {
      bool found = false;
      ORVANE_TRY(readGrid(*s, grid, nullptr, SheetReading::kAny, &found));
      if (!found) continue;
      out.push_back(s->name);
      if (firstOnly) break;
    }
    if (out.empty()) return Fail("workbook has no tabular worksheets");
    return out;
  }

  // The next piece of an open part, at most `size` bytes into `to`, counted against the part's
  // and the package's limits: 0 at the part's end. The part is closed when the read fails.
  Result<size_t> readCounted(zip_file_t* f, char* to, size_t size, uint64_t& partBytes) {
    const zip_int64_t n = zip_fread(f, to, size);
    if (n < 0) {
      zip_fclose(f);
      return Fail(kNotValid);
    }
    partBytes += static_cast<uint64_t>(n);
    readTotal += static_cast<uint64_t>(n);
    if (partBytes > kMaxPartBytes || readTotal > kMaxPackageBytes) {
      zip_fclose(f);
      return Fail(kPackageTooBig);
    }
    return static_cast<size_t>(n);
  }

  // A part fed to the parser as it inflates, through the counting stream: absent gives false.
  // Once the parser stops or fails the rest is still counted, so a part past the limits fails
  // with the size message whatever its XML holds; without countRest the read ends there instead.
  // ok tells whether the parse went through.
  Result<bool> streamPart(std::string name, XML_Parser p, bool& ok, bool countRest = true) {
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
    if (!f) return false;
    ok = true;
    uint64_t partBytes = 0;
    char buf[65536];
    for (;;) {
      const Result<size_t> n = readCounted(f, buf, sizeof buf, partBytes);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      if (ok && XML_Parse(p, buf, static_cast<int>(*n), XML_FALSE) != XML_STATUS_OK) ok = false;
      if (!ok && !countRest) break;
    }
    zip_fclose(f);
    if (ok && XML_Parse(p, buf, 0, XML_TRUE) != XML_STATUS_OK) ok = false;
    return true;
  }

  // A part streamed through the SAX handlers: absent gives false.
  Result<bool> parsePart(const std::string& name, Sax& s) {
    XML_Parser p = saxParser(s);
    if (!p) return Fail(kNotValid);
    bool ok = false;
    auto got = streamPart(name, p, ok);
    XML_ParserFree(p);
    if (!got) return std::unexpected(got.error());
    if (!*got) return false;
    ORVANE_TRY(parseOutcome(s, ok));
    return true;
  }

  std::string_view textOf(const Grid& g, const Cell& c) const {
    return c.shared ? std::string_view(sharedText).substr(c.off, c.len)
                    : std::string_view(g.text).substr(c.off, c.len);
  }

  // What a sheet part's elements do to the grid, called by the sheet scanner or by expat.
  struct SheetReader : SaxBase {
    Impl* impl;
    Grid* grid;
    std::vector<Merge>* merges;
    const std::string* unreadable;
    // Only whether the sheet holds a value: the read stops at the first stored cell that is not
    // blank, and no cell is kept.
    bool probe = false;
    bool found = false;
    int rowNo = 0, colNo = 0;
    Cell cur;
    int curCol = 0;
    enum { kNone, kV, kF, kIsT } in = kNone;
    bool inIs = false;
    std::string formula;

    void start(std::string_view n, const char** a) {
      if (n.size() == 1 && n[0] == 'c') {
        cur = Cell{};
        cur.off = static_cast<uint32_t>(grid->text.size());
        formula.clear();
        const char *r = nullptr, *t = nullptr, *st = nullptr;
        for (size_t i = 0; a[i]; i += 2) {
          const char* k = a[i];
          if (k[0] == '\0' || k[1] != '\0') continue;
          if (k[0] == 'r') r = a[i + 1];
          else if (k[0] == 't') t = a[i + 1];
          else if (k[0] == 's') st = a[i + 1];
        }
        int col = 0, row = 0;
        curCol = r && splitRef(r, col, row) ? col : colNo + 1;
        cur.type = cellType(t);
        cur.style = st ? static_cast<uint32_t>(std::atoi(st)) : 0;
      } else if (n.size() == 1 && n[0] == 'v') {
        in = kV;
      } else if (n == "row") {
        const char* r = attr(a, "r");
        rowNo = r ? std::atoi(r) : rowNo + 1;
        if (rowNo < 1) rowNo = static_cast<int>(grid->rows.size()) + 1;
        if (static_cast<size_t>(rowNo) > kMaxRows) {
          return stop(fmt::format("worksheet exceeds the {} row limit", kMaxRows));
        }
        if (!probe && grid->rows.size() < static_cast<size_t>(rowNo)) {
          grid->rows.resize(static_cast<size_t>(rowNo));
        }
        colNo = 0;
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
    }

    void end(std::string_view n) {
      if (n.size() == 1 && n[0] == 'v') {
        in = kNone;
      } else if (n.size() == 1 && n[0] == 'c') {
        endCell();
      } else if (n == "f" || (n == "t" && in == kIsT)) {
        in = kNone;
      } else if (n == "is") {
        inIs = false;
      }
    }

    void endCell() {
      colNo = curCol;
      if (rowNo < 1) return;
      cur.len = static_cast<uint32_t>(grid->text.size() - cur.off);
      cur.formula = !formula.empty();
      cur.formulaText = !blank(formula);
      if (cur.type == tShared && cur.len != 0 && !cur.shared) {
        size_t idx = 0;
        const char* p = grid->text.data() + cur.off;
        auto res = std::from_chars(p, p + cur.len, idx);
        if (res.ec != std::errc() || idx >= impl->shared.size()) return stop(*unreadable);
        grid->text.resize(cur.off);
        cur.shared = true;
        cur.off = impl->shared[idx].first;
        cur.len = impl->shared[idx].second;
        int8_t& b = impl->sharedBlank[idx];
        if (b < 0) b = blank(impl->textOf(*grid, cur)) ? 1 : 0;
        cur.blankText = b == 1;
      } else {
        cur.blankText = blank(impl->textOf(*grid, cur));
      }
      if (probe) {
        if (!cur.blankText) {
          found = true;
          return stop("found");
        }
        grid->text.clear();
        cur = Cell{};
        formula.clear();
        return;
      }
      // A styled empty cell holds nothing; a boolean one reads as false.
      if (cur.len == 0 && !cur.formula && (cur.type != tBool || static_cast<size_t>(curCol) > kMaxCols)) {
        return;
      }
      if (static_cast<size_t>(curCol) > kMaxCols) {
        return stop(fmt::format("worksheet exceeds the {} column limit", kMaxCols));
      }
      auto& row = grid->rows[static_cast<size_t>(rowNo) - 1];
      if (row.size() < static_cast<size_t>(curCol)) row.resize(static_cast<size_t>(curCol));
      row[static_cast<size_t>(curCol) - 1] = cur;
      // What a second end of the same cell would find: nothing.
      const uint32_t style = cur.style;
      cur = Cell{};
      cur.style = style;
      cur.off = static_cast<uint32_t>(grid->text.size());
      formula.clear();
    }

    void text(std::string_view t) {
      if (in == kV || in == kIsT) grid->text.append(t);
      else if (in == kF) formula.append(t);
    }
  };

  // A sheet part read by the sheet scanner as it inflates, through the counting stream: absent
  // gives false. After a handler's stop the rest is still counted, as with expat (unless
  // countRest is false); when the scanner is unsure the read ends at once and state says so.
  Result<bool> scanPart(std::string name, SheetScanner<SheetReader>& sc, SheetScanner<SheetReader>::State& state,
                        bool countRest = true) {
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
    if (!f) return false;
    using S = SheetScanner<SheetReader>;
    state = S::kGoing;
    uint64_t partBytes = 0;
    constexpr size_t kChunk = 65536;
    std::vector<char> rest;  // where the bytes after a stop go
    for (;;) {
      char* to;
      if (state == S::kGoing) {
        to = sc.space(kChunk);
      } else {
        rest.resize(kChunk);
        to = rest.data();
      }
      const Result<size_t> n = readCounted(f, to, kChunk, partBytes);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      if (state == S::kGoing) state = sc.take(*n);
      if (state == S::kUnsure || (state == S::kStopped && !countRest)) break;
    }
    zip_fclose(f);
    if (state == S::kGoing) state = sc.finish();
    return true;
  }

  // The sheet's stored cells, streamed into a grid, and its merged ranges: read by the sheet
  // scanner, and again by expat whenever the scanner is unsure (or by one of them alone, for
  // the tests; the scanner alone then fails with "unsure"). With found, the sheet is only
  // probed: the read ends at its first stored value, which sets found, and keeps no cell.
  Status readGrid(const SheetInfo& sheet, Grid& grid, std::vector<Merge>* merges, SheetReading how = SheetReading::kAny,
                  bool* found = nullptr) {
    const std::string quoted = strings::Quote(sheet.name);
    const std::string unreadable = "worksheet " + quoted + " could not be read";
    grid.clear();
    const uint64_t before = readTotal;
    const bool probe = found != nullptr;
    auto reader = [&] {
      SheetReader rd;
      rd.impl = this;
      rd.grid = &grid;
      rd.merges = merges;
      rd.unreadable = &unreadable;
      rd.probe = probe;
      return rd;
    };
    auto outcome = [&](const SheetReader& rd, bool parsed) -> Status {
      if (rd.found) {
        *found = true;
        return Ok();
      }
      auto st = parseOutcome(rd, parsed);
      if (!st) {
        const std::string& m = st.error().message();
        if (m.starts_with("worksheet exceeds") || m == unreadable) return st;
        return Fail(unreadable);
      }
      return Ok();
    };
    bool done = false;
    if (how != SheetReading::kExpat) {
      SheetReader rd = reader();
      SheetScanner<SheetReader> sc(rd);
      SheetScanner<SheetReader>::State state;
      ORVANE_ASSIGN(bool got, scanPart(sheet.target, sc, state, !probe));
      if (!got) return Fail(unreadable);
      if (state == SheetScanner<SheetReader>::kUnsure) {
        if (how == SheetReading::kScanner) return Fail("unsure");
        grid.clear();
        if (merges) merges->clear();
        readTotal = before;
      } else {
        ORVANE_TRY(outcome(rd, state == SheetScanner<SheetReader>::kDone));
        done = true;
      }
    }
    if (!done) {
      SheetReader rd = reader();
      XML_Parser p = newParser(&rd, static_cast<SaxBase*>(&rd));
      if (!p) return Fail(kNotValid);
      XML_SetElementHandler(
          p,
          [](void* d, const XML_Char* n, const XML_Char** a) {
            static_cast<SheetReader*>(static_cast<SaxBase*>(d))->start(localName(n), a);
          },
          [](void* d, const XML_Char* n) { static_cast<SheetReader*>(static_cast<SaxBase*>(d))->end(localName(n)); });
      XML_SetCharacterDataHandler(p, [](void* d, const XML_Char* t, int len) {
        static_cast<SheetReader*>(static_cast<SaxBase*>(d))->text(std::string_view(t, static_cast<size_t>(len)));
      });
      bool parsed = false;
      auto got = streamPart(sheet.target, p, parsed, !probe);
      XML_ParserFree(p);
      if (!got) return std::unexpected(got.error());
      if (!*got) return Fail(unreadable);
      ORVANE_TRY(outcome(rd, parsed));
    }
    if (probe) return Ok();
    // Stored cells without a cached value whose formula is not blank.
    for (size_t r = 0; r < grid.rows.size(); ++r) {
      for (size_t c = 0; c < grid.rows[r].size(); ++c) {
        const Cell& cell = grid.rows[r][c];
        if (cell.len == 0 && cell.formulaText) {
          return Failf("worksheet {} cell {} has a formula with no cached result", quoted,
                       cellRef(static_cast<int>(c) + 1, static_cast<int>(r) + 1));
        }
      }
    }
    while (!grid.rows.empty()) {
      bool allBlank = true;
      for (const auto& c : grid.rows.back()) allBlank = allBlank && c.blankText;
      if (!allBlank) break;
      grid.rows.pop_back();
    }
    return Ok();
  }

  // 0 not a date, 1 date, 2 date-time.
  int dateFormat(uint32_t style) const {
    if (style == 0 || style >= xfs.size()) return 0;
    const int id = xfs[style].numFmtId;
    if (auto it = formats.find(id); it != formats.end() && it->second >= 0) return it->second;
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
  // The 1900 system counts a 29 February 1900 that never was (serial 60): serials 1 to 59 are
  // the days of January and February 1900 one day later than a plain count gives. Serial 0 stays
  // 1899-12-30, the day of a time of day alone.
  const int64_t shift = !date1904 && days >= 1 && days < 60 ? 1 : 0;
  unixSeconds = (epoch + static_cast<int64_t>(days) + shift) * 86400 + secs;
  return true;
}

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

Result<std::string> DescribeSheet(Workbook& wb, std::string_view sheet, SheetReading how) {
  if (!wb.impl_) return Fail(kNotValid);
  const SheetInfo* info = wb.impl_->find(sheet);
  if (!info) return Fail("no such sheet");
  wb.impl_->readTotal = 0;
  Grid grid;
  std::vector<Merge> merges;
  ORVANE_TRY(wb.impl_->readGrid(*info, grid, &merges, how));
  std::string out;
  for (size_t r = 0; r < grid.rows.size(); ++r) {
    for (size_t c = 0; c < grid.rows[r].size(); ++c) {
      const Cell& cell = grid.rows[r][c];
      out += fmt::format("{} type {} style {}{}{}{} {}\n", cellRef(static_cast<int>(c) + 1, static_cast<int>(r) + 1),
                         static_cast<int>(cell.type), cell.style, cell.shared ? " shared" : "",
                         cell.formula ? " formula" : "", cell.formulaText ? " text" : "",
                         strings::Quote(wb.impl_->textOf(grid, cell)));
    }
  }
  for (const auto& m : merges) out += fmt::format("merge {}:{} {}:{}\n", m.r1, m.c1, m.r2, m.c2);
  return out;
}

Result<std::vector<std::string>> Workbook::Sheets() {
  if (!impl_) return Fail(kNotValid);
  return impl_->tabular(false);
}

std::string SheetFromSQL(std::string_view sql) { return cf::tableFromSQL(sql); }

namespace {

// The sheet among names that named names, else the one the option names, else the first.
Result<std::string> choose(const std::vector<std::string>& names, std::string_view named,
                           std::string_view option) {
  if (!named.empty()) {
    if (auto found = cf::MatchName(names, named)) return *found;
    return Failf("workbook has no worksheet {}", strings::Quote(named));
  }
  const std::string opt = strings::TrimSpace(option);
  if (opt.empty()) return names[0];
  if (auto found = cf::MatchName(names, opt)) return *found;
  return Failf("workbook has no worksheet {}", strings::Quote(opt));
}

}  // namespace

Result<std::string> Select(const std::vector<std::string>& names, std::string_view option,
                           std::string_view sql) {
  if (names.empty()) return Fail("workbook has no tabular worksheets");
  return choose(names, SheetFromSQL(sql), option);
}

Result<std::string> Workbook::SheetFor(std::string_view named, std::string_view option) {
  if (!impl_) return Fail(kNotValid);
  const std::string wanted = strings::TrimSpace(named);
  if (wanted.empty() && strings::TrimSpace(option).empty()) {
    ORVANE_ASSIGN(auto first, impl_->tabular(true));
    return first[0];
  }
  ORVANE_ASSIGN(auto visible, impl_->visibleSheets());
  std::vector<std::string> names;
  for (const auto* sheet : visible) names.push_back(sheet->name);
  return choose(names, wanted, option);
}

namespace {

// A stored cell typed by its own type and number format: its kind (empty when blank) and, when
// asked for, its value.
std::string_view typeCell(const Cell& cell, std::string_view raw, int fmtKind, bool date1904, cf::Value* value) {
  auto put = [&](cf::Value&& v) {
    if (value) *value = std::move(v);
  };
  if (!cell.formulaText && raw.empty()) {
    if (cell.type != tBool) return {};
    put(false);
    return cf::kBoolean;
  }
  switch (cell.type) {
    case tBool:
      put(raw == "1" || strings::EqualFold(raw, "true"));
      return cf::kBoolean;
    case tDate: {
      const std::string t = strings::TrimSpace(raw);
      cf::DateTime dt;
      if (cf::parseDateTime(t, dt)) {
        if (t.size() > 10) {
          put(dt);
          return cf::kDateTime;
        }
        put(cf::Date{dt.sec, 0});
        return cf::kDate;
      }
      put(t);
      return cf::kString;
    }
    case tStr:
    case tInline:
    case tShared:
      put(std::string(raw));
      return cf::kString;
    default: break;
  }
  int64_t n = 0;
  double f = 0;
  bool intLit = raw.find_first_of(".eE+") == std::string_view::npos;
  if (intLit) {
    const auto res = std::from_chars(raw.data(), raw.data() + raw.size(), n);
    intLit = res.ec == std::errc() && res.ptr == raw.data() + raw.size();
  }
  const bool floatLit =
      !intLit && raw.find_first_of(" \t") == std::string_view::npos && cf::readFloat(raw, f) && std::isfinite(f);
  if ((intLit || floatLit) && fmtKind != 0) {
    const double serial = intLit ? static_cast<double>(n) : f;
    int64_t secs;
    if (excelSerialToTime(serial, date1904, secs)) {
      if (fmtKind == 2) {
        // A serial names no zone: its clock is the sheet's.
        put(cf::DateTime{secs, 0, true});
        return cf::kDateTime;
      }
      put(cf::Date{secs - ((secs % 86400) + 86400) % 86400, 0});
      return cf::kDate;
    }
    if (std::trunc(serial) == serial && std::abs(serial) < 9.2e18) {
      put(static_cast<int64_t>(serial));
      return cf::kInteger;
    }
    put(serial);
    return cf::kDecimal;
  }
  if (intLit) {
    put(n);
    return cf::kInteger;
  }
  if (floatLit) {
    put(f);
    return cf::kDecimal;
  }
  put(std::string(raw));
  return cf::kString;
}

}  // namespace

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
  const Impl& im = *impl_;
  auto raw = [&](const Cell& c) { return im.textOf(grid, c); };
  auto rowBlank = [&](const std::vector<Cell>& row) {
    for (const auto& c : row) {
      if (!c.blankText) return false;
    }
    return true;
  };
  const auto& rows = grid.rows;
  const auto noData = [&] { return Failf("worksheet {} has no tabular data", q); };
  const auto bigMerge = [](const Merge& m) { return m.r1 != m.r2 || m.c1 != m.c2; };
  // Header row: the first non-blank row that is no title row.
  size_t header = rows.size();
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rowBlank(rows[r])) continue;
    int lone = -1, count = 0;
    for (size_t c = 0; c < rows[r].size(); ++c) {
      if (!rows[r][c].blankText) {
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
      for (size_t k = r + 1; k < rows.size() && !later; ++k) later = !rowBlank(rows[k]);
      if (!later) return noData();
      continue;
    }
    header = r;
    break;
  }
  if (header == rows.size()) return noData();
  const auto& hrow = rows[header];
  const int hRowNo = static_cast<int>(header) + 1;
  size_t first = hrow.size(), last = 0;
  for (size_t c = 0; c < hrow.size(); ++c) {
    if (!hrow[c].blankText) {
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
    const std::string_view text = raw(hrow[c]);
    if (hrow[c].blankText) {
      const int col = static_cast<int>(c) + 1;
      for (const auto& m : merges) {
        if (bigMerge(m) && m.r1 <= hRowNo && hRowNo <= m.r2 && m.c1 <= col && col <= m.c2) {
          return Failf("worksheet {} has merged cells that make the header ambiguous", q);
        }
      }
      return Failf("worksheet {} has a blank header", q);
    }
    if (!strings::ValidUTF8(text)) return Failf("worksheet {} has a header that is not valid text", q);
    std::string t = strings::TrimSpace(text);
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
  // Two passes over the records: the first checks every cell and merges the kinds per column,
  // the second types each cell again straight into its column.
  static const Cell kEmpty;
  std::vector<int8_t> formats(im.xfs.size(), -1);  // dateFormat by style, once each
  auto fmtOf = [&](const Cell& cell) -> int {
    if (cell.type != tNumber || cell.style == 0 || cell.style >= formats.size()) return 0;
    int8_t& f = formats[cell.style];
    if (f < 0) f = static_cast<int8_t>(im.dateFormat(cell.style));
    return f;
  };
  std::vector<std::string_view> merged(headers.size());
  size_t records = 0;
  for (size_t r = header + 1; r < rows.size(); ++r) {
    if (rowBlank(rows[r])) continue;
    ++records;
    for (size_t h = 0; h < headers.size(); ++h) {
      const size_t c = headers[h].col;
      const Cell& cell = c < rows[r].size() ? rows[r][c] : kEmpty;
      const std::string_view text = raw(cell);
      if (cell.type == tError) {
        return Failf("worksheet {} cell {} contains an Excel error", q,
                     cellRef(static_cast<int>(c) + 1, static_cast<int>(r) + 1));
      }
      if (cell.formulaText && text.empty()) {
        return Failf("worksheet {} cell {} has a formula with no cached result", q,
                     cellRef(static_cast<int>(c) + 1, static_cast<int>(r) + 1));
      }
      if (merged[h] == cf::kString) continue;
      const std::string_view kind = typeCell(cell, text, fmtOf(cell), im.date1904, nullptr);
      if (!kind.empty()) merged[h] = cf::mergeKind(merged[h], kind);
    }
  }
  cf::Table table;
  for (size_t h = 0; h < headers.size(); ++h) {
    if (merged[h].empty()) merged[h] = cf::kString;
    table.columns.push_back({headers[h].name, std::string(merged[h])});
  }
  table.Reserve(records);
  // The text the table holds, a shared string counted once for every cell that shows it: past
  // the limit the read ends before the table holds more.
  uint64_t textBytes = 0;
  for (size_t r = header + 1; r < rows.size(); ++r) {
    if (rowBlank(rows[r])) continue;
    for (size_t h = 0; h < headers.size(); ++h) {
      const size_t c = headers[h].col;
      const Cell& cell = c < rows[r].size() ? rows[r][c] : kEmpty;
      const std::string_view k = merged[h];
      cf::Value t;
      const std::string_view kind = typeCell(cell, raw(cell), fmtOf(cell), im.date1904, &t);
      cf::Value v;
      if (kind.empty()) {
      } else if (k == cf::kString) {
        if (kind == cf::kString) {
          v = std::move(t);
        } else if (const auto* d = std::get_if<double>(&t)) {
          v = numfmt::Plain(*d);
        } else {
          v = cf::PlainText(t);
        }
      } else if (k == cf::kDecimal && kind == cf::kInteger) {
        v = static_cast<double>(std::get<int64_t>(t));
      } else if (k == cf::kDateTime && kind == cf::kDate) {
        v = cf::DateTime{std::get<cf::Date>(t).sec, 0, true};
      } else if (kind == k) {
        v = std::move(t);
      }
      if (const auto* s = std::get_if<std::string>(&v)) {
        textBytes += s->size();
        if (textBytes > kMaxTableTextBytes) {
          return Failf("worksheet {} exceeds the {} byte text limit", q, kMaxTableTextBytes);
        }
      }
      table.PushTo(h, std::move(v));
    }
    std::vector<Cell>().swap(grid.rows[r]);  // stored: the row is no longer needed
  }
  if (headers.empty()) table.SetRowCount(records);
  return table;
}

}  // namespace orvane::docsource::excelfile

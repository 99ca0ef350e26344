// For tests: small .xlsx packages written with libzip.
#pragma once

#include <zip.h>

#include <map>
#include <string>
#include <vector>

namespace orvane::docsource::excelfile::testbook {

using Parts = std::map<std::string, std::string>;

// A package written with libzip from the given parts.
inline std::string zipOf(const Parts& parts) {
  zip_error_t err;
  zip_error_init(&err);
  // The archive is built in a growable memory buffer instead of a file, so a test leaves nothing
  // on disk.
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  // Takes a second reference, because zip_close releases the one the archive holds. Without it the
  // buffer would be gone before the bytes are read back below.
  zip_source_keep(out);
  zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
  std::vector<std::string> keep;
  for (const auto& [name, body] : parts) {
    // The last argument 0 leaves ownership with the caller: libzip only borrows body's bytes and
    // reads them in zip_close, so parts must stay unchanged until then.
    zip_source_t* s = zip_source_buffer(z, body.data(), body.size(), 0);
    zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
  }
  zip_close(z);
  zip_source_open(out);
  zip_source_seek(out, 0, SEEK_END);
  const zip_int64_t n = zip_source_tell(out);
  zip_source_seek(out, 0, SEEK_SET);
  std::string bytes(static_cast<size_t>(n), '\0');
  zip_source_read(out, bytes.data(), static_cast<zip_uint64_t>(n));
  zip_source_close(out);
  zip_source_free(out);
  return bytes;
}

// rows and merges are ready-made XML, placed inside the sheetData and mergeCells elements. An
// empty merges or state leaves its element or attribute out. Nothing is escaped, so a name with an
// ampersand or quote must arrive already escaped.
struct Sheet {
  std::string name, rows, merges, state;
};

// The parts of a workbook of the given sheets; cells are written as <c r=.. t=.. s=..> XML by
// the caller.
inline Parts workbookParts(const std::vector<Sheet>& sheets, bool date1904 = false,
                           const std::string& styles = "") {
  Parts p;
  std::string wb = R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
  if (date1904) wb += R"(<workbookPr date1904="1"/>)";
  wb += "<sheets>";
  std::string rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (size_t i = 0; i < sheets.size(); ++i) {
    // Ids count from 1 and tie three places together: the first sheet gets sheetId 1, relationship
    // rId1 and the part worksheets/sheet1.xml.
    const std::string id = std::to_string(i + 1);
    wb += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + id + "\" r:id=\"rId" + id + "\"" +
          (sheets[i].state.empty() ? "" : " state=\"" + sheets[i].state + "\"") + "/>";
    rels += "<Relationship Id=\"rId" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet" + id + ".xml\"/>";
    p["xl/worksheets/sheet" + id + ".xml"] =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
        sheets[i].rows + "</sheetData>" +
        (sheets[i].merges.empty() ? "" : "<mergeCells>" + sheets[i].merges + "</mergeCells>") + "</worksheet>";
  }
  rels += R"(<Relationship Id="rS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";
  p["xl/workbook.xml"] = wb + "</sheets></workbook>";
  p["xl/_rels/workbook.xml.rels"] = rels;
  // A cell's s value is an index into cellXfs. In the default sheet 0 is plain, 1 is yyyy-mm-dd, 2
  // uses the built-in format 14, which needs no numFmt entry, and 3 is a date with a time.
  p["xl/styles.xml"] = styles.empty()
      ? R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/><numFmt numFmtId="165" formatCode="yyyy-mm-dd hh:mm"/></numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="14"/><xf numFmtId="165"/></cellXfs></styleSheet>)"
      : styles;
  return p;
}

inline std::string workbook(const std::vector<Sheet>& sheets, bool date1904 = false,
                     const std::string& styles = "") {
  return zipOf(workbookParts(sheets, date1904, styles));
}

// The text sits in the cell itself, so the package needs no shared strings part. It is inserted
// unescaped.
inline std::string inl(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
// v is a string so that a test fixes the exact digits in the XML. Style 0 writes no s attribute.
inline std::string num(const std::string& ref, const std::string& v, int style = 0) {
  return "<c r=\"" + ref + "\"" + (style ? " s=\"" + std::to_string(style) + "\"" : "") + "><v>" + v + "</v></c>";
}
inline std::string row(int r, const std::string& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; }

}  // namespace orvane::docsource::excelfile::testbook

/*
 * Opens the files behind document sources and runs queries over the tables read from them.
 * openFile screens the path and hands out a descriptor that closes itself. runQuery turns a
 * statement into a QueryResult, which previewOf, rowsOf and fieldsOf then shape for previews,
 * typed rows and report fields, while columnsOf describes a table without a query. The functions
 * share no state, so what one needs from another travels in its arguments.
 */
#include "provider/document/frame.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "base/numfmt.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "jaspersql/promote.h"
#include "model/bands.h"

namespace orvane::provider::document {

namespace {

std::string slashed(std::string_view s) { return strings::ReplaceAll(s, "\\", "/"); }

// Expects forward slashes, so callers pass the path through slashed first. Trailing slashes go
// before the search: docs/q1.csv/ gives q1.csv rather than an empty text, and a path of slashes
// alone shrinks to "/".
std::string lastElement(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return p;
  const size_t i = p.rfind('/');
  return i == std::string::npos ? p : p.substr(i + 1);
}

}  // namespace

std::string logicalLabel(const ConnectionConfig& config, std::string_view fallback,
                         std::initializer_list<std::string_view> wholePrefixes) {
  std::string res = strings::TrimSpace(Option(config, "resourceFile"));
  if (!res.empty()) return slashed(res);
  // Backslashes are turned before the prefixes are compared, so data\q1.csv also matches the
  // prefix data/ and is kept whole as data/q1.csv, while /srv/in/q1.csv is cut to q1.csv.
  std::string db = slashed(strings::TrimSpace(config.database));
  if (db.empty()) return std::string(fallback);
  for (auto prefix : wholePrefixes) {
    if (db.starts_with(prefix)) return db;
  }
  // Only slashes name the root.
  if (db.find_first_not_of('/') == std::string::npos) return "/";
  return lastElement(std::move(db));
}

Status rejectTraversal(std::string_view path) {
  // Backslashes count as separators too, so a\..\b is refused. Only a whole element of two dots
  // is, so a..b passes.
  for (const auto& part : strings::Split(slashed(path), "/")) {
    if (part == "..") return Fail("invalid resource path");
  }
  return Ok();
}

std::string WrongKindMessage(std::string_view path, std::string_view connectionName,
                             std::string_view kind, std::string_view why) {
  const std::string name = strings::TrimSpace(connectionName);
  if (name.empty()) return fmt::format("The file {} is not {} ({})", path, kind, why);
  return fmt::format("The file {} of connection \"{}\" is not {} ({})", path, name, kind, why);
}

OpenFile::~OpenFile() {
  // A moved-from object holds -1, which keeps the descriptor from being closed twice.
  if (fd_ >= 0) ::close(fd_);
}

Result<OpenFile> openFile(std::string_view label, const ConnectionConfig& config,
                          std::string_view sizeMessage) {
  const std::string p = strings::TrimSpace(config.database);
  // One message serves an empty path, a failed open and a failed fstat; it names the label and not
  // the path or the system's reason.
  auto unavailable = [&] { return Failf("Resource unavailable: {}", label); };
  if (p.empty()) return unavailable();
  ORVANE_TRY(rejectTraversal(p));
  // O_NOFOLLOW makes the open fail with ELOOP when the last element is a symbolic link. O_NONBLOCK
  // lets the open of a FIFO return without waiting for a writer, so the file type can be checked
  // afterwards.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) return Fail("invalid resource path");
    return unavailable();
  }
  // The descriptor gets its owner before the checks, so each early return below closes it. The
  // size stays 0 until fstat has given the real one.
  OpenFile file(fd, 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return unavailable();
  if (!S_ISREG(st.st_mode)) return Fail("invalid resource path");
  // The cap applies only when the caller supplies a message for it, and a file of exactly
  // kMaxDocumentBytes still passes.
  if (!sizeMessage.empty() && static_cast<uint64_t>(st.st_size) > kMaxDocumentBytes) {
    return Fail(std::string(sizeMessage));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // The non-blocking mode was needed for the open alone, so it is taken off again before the
  // caller reads.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.setSize(static_cast<uint64_t>(st.st_size));
  return file;
}

Error rewriteQueryError(const Error& err, std::string_view kind, std::string_view noRows) {
  // The plural needs a replacement of its own, because the text "CSV query" does not occur inside
  // "CSV queries".
  std::string m = strings::ReplaceAll(err.message(), "CSV queries", std::string(kind) + " queries");
  m = strings::ReplaceAll(m, "CSV query", std::string(kind) + " query");
  m = strings::ReplaceAll(m, "CSV file has no header row", noRows);
  // An untouched message returns the original error itself instead of one rebuilt from its text.
  return m == err.message() ? err : Error(m);
}

std::string promote(std::string_view sql, const ParamValues* values) {
  return jaspersql::PromoteFromParamValues(sql, values);
}

std::string formatCell(const cf::Value& v) {
  struct V {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int64_t i) const { return numfmt::Int(i); }
    std::string operator()(double f) const { return numfmt::Plain(f); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const cf::Date& d) const { return cf::DateText(d); }
    // A wall clock as the document writes it, an instant in UTC with its Z.
    std::string operator()(const cf::DateTime& d) const {
      std::string t = cf::DateTimeText(d);
      // Character 10 is the T after a ten-character date, so the wall clock 2024-01-05T10:00:00
      // becomes 2024-01-05 10:00:00. The length is tested first because the index would otherwise
      // run past a shorter text.
      if (d.wall && t.size() > 10 && t[10] == 'T') t[10] = ' ';
      return t;
    }
  };
  return std::visit(V{}, v);
}

Result<QueryResult> runQuery(const cf::Table& table, std::string_view sql, const ParamValues* values,
                             int64_t limit) {
  const std::string promoted = promote(sql, values);
  // One row past the limit tells whether the limit cut any.
  const int64_t ask = limit >= 1 ? limit + 1 : limit;
  size_t matched = 0;
  ORVANE_ASSIGN(cf::Table t, cf::Query(&table, promoted, values, ask, &matched));
  QueryResult out;
  out.matched = static_cast<int64_t>(matched);
  if (limit >= 1 && t.RowCount() > static_cast<size_t>(limit)) {
    out.truncated = true;
    t.Truncate(static_cast<size_t>(limit));
  }
  out.table = std::move(t);
  return out;
}

PreviewResult previewOf(const QueryResult& result) {
  const cf::Table& t = result.table;
  PreviewResult out;
  for (const auto& c : t.columns) out.columns.push_back(c.name);
  // Of two columns with one name, both show the later one's value, as the row holds.
  std::vector<int> at;
  for (const auto& c : t.columns) at.push_back(t.IndexOf(c.name));
  out.rows.reserve(t.RowCount());
  for (size_t r = 0; r < t.RowCount(); ++r) {
    auto row = t.Row(r);
    std::vector<std::string> texts;
    texts.reserve(at.size());
    for (int i : at) texts.push_back(formatCell(row[static_cast<size_t>(i)]));
    out.rows.push_back(std::move(texts));
  }
  out.truncated = result.truncated;
  return out;
}

std::vector<TypedRow> rowsOf(const cf::Table& t) {
  std::vector<TypedRow> out;
  out.reserve(t.RowCount());
  for (size_t r = 0; r < t.RowCount(); ++r) {
    auto row = t.Row(r);
    TypedRow m;
    // The row is keyed by column name, so of two columns with one name the later value overwrites
    // the earlier, and the row has fewer entries than the table has columns.
    for (size_t i = 0; i < t.Width(); ++i) m[t.columns[i].name] = cf::ToJSON(row[i]);
    out.push_back(std::move(m));
  }
  return out;
}

namespace {

// Beyond nine decimals a value is a binary fraction, not an amount written with decimals.
constexpr int64_t kMostPlaces = 9;

// The decimals of a float as it reads at its shortest; more than kMostPlaces when it needs them.
int64_t Places(double v) {
  // Fixed notation can be long: the largest double has 309 digits before the point and the
  // smallest 324 decimals. Both fit.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return kMostPlaces + 1;
  const std::string_view text(buf, static_cast<size_t>(end - buf));
  const size_t point = text.find('.');
  // 2.5 gives 1, 3.0 reads as 3 and gives 0, and 1e-10 is written out with ten decimals, which is
  // more than kMostPlaces.
  return point == std::string_view::npos ? 0 : static_cast<int64_t>(text.size() - point - 1);
}

// The most decimals the decimal column's cells hold: as the reader counted them on the texts,
// else as the values read; none beyond kMostPlaces.
std::optional<int64_t> ColumnScale(const cf::Table& t, size_t c) {
  if (t.columns[c].kind != cf::kDecimal) return std::nullopt;
  // The reader's count comes first because a double no longer knows its trailing zeros: 1.50 would
  // read as 1.5. A count above kMostPlaces yields no scale at all, not a capped one.
  if (const auto& written = t.columns[c].scale) {
    if (*written > kMostPlaces) return std::nullopt;
    return written;
  }
  int64_t most = 0;
  for (size_t r = 0; r < t.RowCount(); ++r) {
    const cf::Value v = t.At(r, c);
    const double* d = std::get_if<double>(&v);
    // Nulls have no decimals and are skipped, so a decimal column holding nothing but nulls,
    // without a count from the reader, gets the scale 0.
    if (d == nullptr) continue;
    most = std::max(most, Places(*d));
    // One such cell settles the answer, so the rest of the column need not be read.
    if (most > kMostPlaces) return std::nullopt;
  }
  return most;
}

}  // namespace

std::vector<model::Field> fieldsOf(const cf::Table& t, const cf::Table* source) {
  std::vector<model::Field> out;
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const cf::Column& c = t.columns[i];
    model::Field f;
    f.id = uuid::NewString();
    f.name = c.name;
    f.class_ = cf::JavaClass(c.kind);
    f.dataType = model::DataTypeFromJavaClass(f.class_);
    if (c.kind == cf::kDecimal) {
      // The source is searched by the result's column name, so a computed or renamed column it
      // does not have gives -1 and is measured on the result itself.
      const int at = source != nullptr ? source->IndexOf(c.name) : -1;
      f.scale = at >= 0 ? ColumnScale(*source, static_cast<size_t>(at)) : ColumnScale(t, i);
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<ColumnInfo> columnsOf(const cf::Table& t) {
  std::vector<ColumnInfo> out;
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const cf::Column& c = t.columns[i];
    ColumnInfo ci;
    ci.name = c.name;
    ci.dataType = c.kind;
    ci.udtName = c.kind;
    // Nullable is reported for each column whatever its cells hold.
    ci.isNullable = true;
    ci.scale = ColumnScale(t, i);
    out.push_back(std::move(ci));
  }
  return out;
}

}  // namespace orvane::provider::document

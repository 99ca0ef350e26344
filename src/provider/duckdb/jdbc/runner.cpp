/*
 * Turns each database operation into a JSON request, runs it in a new Java process and reads the
 * answer from that process's output. The operation functions build the request; runJDBCRaw checks
 * the runtime and the connection, launches Java and passes on only a reply that says ok. Listing,
 * testing and describing continue through runJDBC to a typed JDBCResponse, while a preview reads
 * the raw text itself so that cells keep their exact digits. SQL from a caller goes through
 * Prepare first. This code keeps nothing between calls.
 */
#include "provider/duckdb/jdbc/runner.h"

#include <stdlib.h>

#include <filesystem>

#include "base/process.h"
#include "base/strings.h"
#include "jasper/launch.h"
#include "jaspersql/family.h"
#include "provider/duckdb/auth.h"
#include "provider/duckdb/files.h"
#include "provider/duckdb/preview.h"

namespace orvane::provider::duckdb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// requireRunnerFiles spells the same class as a file path, so the two must change together.
constexpr std::string_view kRunnerClass = "com.orvane.studio.DuckDBRunner";

// The error_code form makes a missing or unreadable path count as false instead of throwing.
bool IsRegularFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Redaction comes before formatting, so the formatter works on text already passed through
// redactSecrets. A status of 0 stands for none reported.
std::unexpected<Error> RunnerFailure(std::string_view text, const ConnectionConfig& config,
                                     int httpStatus = 0) {
  return std::unexpected(FormatHTTPAuthError(redactSecrets(text, config), {},
                                             ConnectionMode(config) == ModeFiles, httpStatus));
}

// The end of the JSON value that starts at pos (white space before it skipped), or npos.
size_t RawValueEnd(std::string_view s, size_t pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
  if (pos >= s.size()) return std::string_view::npos;
  char c = s[pos];
  if (c == '"') {
    for (size_t i = pos + 1; i < s.size(); ++i) {
      // Skips the character after a backslash, so an escaped quote doesn't end the string.
      if (s[i] == '\\') {
        ++i;
      } else if (s[i] == '"') {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }
  if (c == '[' || c == '{') {
    int depth = 0;
    for (size_t i = pos; i < s.size(); ++i) {
      char d = s[i];
      // Strings inside a container are stepped over whole, so a bracket within text, as in
      // ["a]b"], leaves the depth alone. The index stops one short of the string's end because the
      // loop adds one.
      if (d == '"') {
        size_t end = RawValueEnd(s, i);
        if (end == std::string_view::npos) return end;
        i = end - 1;
      } else if (d == '[' || d == '{') {
        ++depth;
      } else if (d == ']' || d == '}') {
        // One counter serves both bracket kinds; pairing them correctly is left to the full JSON
        // parse that previewViaJDBC does beforehand.
        if (--depth == 0) return i + 1;
      }
    }
    return std::string_view::npos;
  }
  // Numbers, true, false and null run up to the next delimiter: for "12.50," starting at 0 the
  // result is 5.
  size_t i = pos;
  while (i < s.size() && std::string_view(",]} \t\r\n").find(s[i]) == std::string_view::npos) ++i;
  return i;
}

// The result can equal the text's length, so a caller must check it before indexing unless the
// text is known to be complete JSON.
size_t SkipSpace(std::string_view s, size_t pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
  return pos;
}

// The rows of a preview reply, each cell as received: a string's text, "" for null, any other
// value's JSON text unchanged (exact decimals keep their digits).
Result<std::vector<std::vector<std::string>>> RawRows(std::string_view s) {
  // Works on the text because a parsed number could lose digits. From {"rows":[["a",null,1.10]]}
  // comes one row of "a", "" and "1.10"; a null and an empty string can't be told apart
  // afterwards.
  std::vector<std::vector<std::string>> rows;
  size_t pos = SkipSpace(s, 0);
  if (pos >= s.size() || s[pos] != '{') return Fail("reply is not an object");
  ++pos;
  while (true) {
    pos = SkipSpace(s, pos);
    if (pos < s.size() && s[pos] == '}') return rows;
    size_t keyEnd = RawValueEnd(s, pos);
    if (keyEnd == std::string_view::npos) return Fail("unreadable key");
    // The key goes through the parser to lose its quotes and have its escapes resolved before it
    // is compared.
    std::string key = json::Value::parse(s.substr(pos, keyEnd - pos)).get<std::string>();
    pos = SkipSpace(s, keyEnd);
    if (pos >= s.size() || s[pos] != ':') return Fail("missing colon");
    pos = SkipSpace(s, pos + 1);
    size_t valueEnd = RawValueEnd(s, pos);
    if (valueEnd == std::string_view::npos) return Fail("unreadable value");
    // Other members, and a "rows" that isn't a list, are skipped whole by way of valueEnd.
    if (key == "rows" && s[pos] == '[') {
      size_t r = pos + 1;
      while (true) {
        r = SkipSpace(s, r);
        // Indexing here and in the cell loop has no bounds check; it relies on previewViaJDBC
        // having already parsed the same text as complete JSON.
        if (s[r] == ']') break;
        if (s[r] != '[') return Fail("row is not a list");
        std::vector<std::string> row;
        size_t c = r + 1;
        while (true) {
          c = SkipSpace(s, c);
          if (s[c] == ']') break;
          size_t end = RawValueEnd(s, c);
          if (end == std::string_view::npos) return Fail("unreadable cell");
          std::string_view raw = s.substr(c, end - c);
          if (raw == "null") {
            row.emplace_back();
          } else if (raw.front() == '"') {
            // Strings are parsed so that escapes become the real characters; only the other values
            // keep their JSON spelling.
            row.push_back(json::Value::parse(raw).get<std::string>());
          } else {
            row.emplace_back(raw);
          }
          c = SkipSpace(s, end);
          if (s[c] == ',') ++c;
        }
        rows.push_back(std::move(row));
        // At this point c is on the row's closing bracket, so the next row is looked for one past
        // it.
        r = SkipSpace(s, c + 1);
        if (s[r] == ',') ++r;
      }
    }
    // Moves on from the end of the value found earlier, whether or not its rows were read.
    pos = SkipSpace(s, valueEnd);
    if (pos < s.size() && s[pos] == ',') ++pos;
  }
}

std::vector<ColumnInfo> ToColumns(const std::vector<JDBCResponse::Column>& cols) {
  std::vector<ColumnInfo> out;
  for (const auto& c : cols) {
    ColumnInfo info;
    info.name = c.name;
    info.dataType = c.dataType;
    info.udtName = c.udtName;
    info.isNullable = c.isNullable;
    out.push_back(std::move(info));
  }
  return out;
}

// The guard, then the binding: either failure comes back before any process starts.
Result<jaspersql::BoundQuery> Prepare(const std::string& sql, const ParamValues& params) {
  // The guard sees the SQL as the caller wrote it; the process later receives the text that the
  // binding returns.
  ORVANE_TRY(jaspersql::EnsureReadOnly(jaspersql::DuckDBMember(), sql));
  return jaspersql::BindParameters(jaspersql::DuckDBMember(), sql, params);
}

json::Value BoundValues(const jaspersql::BoundQuery& q) {
  // A query without parameters sends null rather than an empty list. Otherwise the values keep the
  // order the binding gave them.
  if (q.values.empty()) return nullptr;
  json::Value out = json::Value::array();
  for (const auto& v : q.values) out.push_back(v.ToJSON());
  return out;
}

// A timeout in the options wins even when it is longer than the operation's own limit.
std::chrono::milliseconds Limit(const RunnerOptions& options, std::chrono::milliseconds own) {
  return options.timeout ? *options.timeout : own;
}

}  // namespace

Status requireDuckDBJDBCJar(const std::string& libDir) {
  std::error_code ec;
  // If the folder can't be opened, the iterator starts at its end, so the result is the same
  // "driver missing" failure as for a folder without the jar.
  for (const auto& entry : fs::directory_iterator(libDir, ec)) {
    std::string name = entry.path().filename().string();
    if (strings::HasPrefix(name, "duckdb_jdbc-") && strings::HasSuffix(name, ".jar")) return Ok();
  }
  return Failf("DuckDB JDBC driver missing in {} — run scripts/build-runtime", libDir);
}

Status requireRunnerFiles(const jasper::Runtime& runtime) {
  bool inClasses = IsRegularFile(fs::path(runtime.ClassDir) / "com/orvane/studio/DuckDBRunner.class");
  bool inJar = IsRegularFile(fs::path(runtime.LibDir) / jasper::kRunnerJar);
  // Either place is enough for the runner. The driver jar is required in both cases, and the
  // runner jar is checked for presence, not for its contents.
  if (!inClasses && !inJar) return Fail("DuckDBRunner.class missing — run scripts/build-runtime");
  return requireDuckDBJDBCJar(runtime.LibDir);
}

Result<std::string> runJDBCRaw(json::Value request, const ConnectionConfig& config,
                               std::chrono::milliseconds limit, const RunnerOptions& options) {
  // The runtime is settled first because the file checks, the session data and the command line
  // all depend on it.
  jasper::Runtime runtime;
  if (options.runtime) {
    runtime = *options.runtime;
  } else {
    auto found = jasper::FindRuntime();
    if (!found) return Failf("DuckDB JDBC runtime unavailable: {}", found.error().message());
    runtime = *found;
  }
  ORVANE_TRY(requireRunnerFiles(runtime));
  // Both connection checks come before the temporary folder and the process, so a refused
  // configuration leaves nothing to clean up.
  ORVANE_TRY(ValidateHTTPHeaders(config));
  ORVANE_TRY(RequireHTTPSForCredentials(config));
  // Gets the request by pointer to add to it, so it has to run before the request is dumped to the
  // process's input.
  ORVANE_TRY(EnrichPreviewSession(runtime, &request, config));

  // The driver unpacks its 55 MB engine library into the JVM's temporary folder and removes it
  // only when the JVM ends normally; a folder of the run's own goes with the run, killed or not.
  std::string tmp = (fs::temp_directory_path() / "orvane-duckdb-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place; from here on tmp is the real path, which
  // both the cleanup and the Java option use.
  if (::mkdtemp(tmp.data()) == nullptr) return Fail("DuckDB JDBC runtime unavailable: no temporary folder");
  // Its destructor covers every return below, and process::Run has returned by then. The
  // error_code form keeps a failed removal from throwing out of the destructor.
  struct RemoveAfter {
    std::string dir;
    ~RemoveAfter() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } removeAfter{tmp};

  process::Command cmd;
  cmd.path = runtime.JavaBin;
  // The runners' quick-start flags halve the JVM's start, which is most of a short operation.
  if (runtime.quickStart) cmd.args = jasper::kRunnerJvmFlags;
  // Java takes options only before the class name; whatever follows the class would go to the
  // program as its own argument. The class therefore comes last.
  for (std::string arg : {"-Djava.io.tmpdir=" + tmp, std::string("-cp"), jasper::Classpath(runtime),
                          std::string(kRunnerClass)}) {
    cmd.args.push_back(std::move(arg));
  }
  // The request travels on standard input, which keeps its SQL and connection data out of the
  // argument list.
  cmd.input = request.dump();
  cmd.timeout = limit;
  auto outcome = process::Run(cmd);
  if (!outcome) return RunnerFailure(outcome.error().message(), config);

  std::string out = strings::TrimSpace(outcome->out);
  // Any output is treated as a reply, whatever the exit state, so an error that the runner reports
  // as JSON is still read. Only with no output does the message come from standard error, then
  // from the failure text, then from the fixed sentence.
  if (out.empty()) {
    std::string err = strings::TrimSpace(outcome->err);
    if (err.empty()) err = outcome->FailureText();
    if (err.empty()) err = "DuckDB JDBC helper returned no output";
    return RunnerFailure(err, config);
  }
  json::Value reply;
  try {
    reply = json::Value::parse(out);
  } catch (const std::exception& e) {
    // The parser's message goes through the same redaction as the runner's own errors.
    return RunnerFailure(fmt::format("DuckDB JDBC parse error: {}", e.what()), config);
  }
  // The member lookups below need an object; a list or a bare number is valid JSON but stops here.
  if (!reply.is_object()) {
    return RunnerFailure("DuckDB JDBC parse error: the reply is not a JSON object", config);
  }
  // Hands back the text rather than the parsed value, since RawRows needs the original spelling of
  // the numbers.
  if (reply.value("ok", false) == true) return out;
  std::string error = reply.contains("error") && reply["error"].is_string()
                          ? reply["error"].get<std::string>()
                          : std::string();
  // A status that is absent or not an integer becomes 0, just as an error that isn't a string
  // becomes empty and gets the general message below.
  int status = reply.contains("httpStatus") && reply["httpStatus"].is_number_integer()
                   ? reply["httpStatus"].get<int>()
                   : 0;
  if (strings::TrimSpace(error).empty()) error = "DuckDB JDBC operation failed";
  return RunnerFailure(error, config, status);
}

// Adds typed decoding to runJDBCRaw. The ok and error members need no check here, because a reply
// that doesn't say ok has already come back as a failure.
Result<JDBCResponse> runJDBC(json::Value request, const ConnectionConfig& config,
                             std::chrono::milliseconds limit, const RunnerOptions& options) {
  ORVANE_ASSIGN(std::string raw, runJDBCRaw(std::move(request), config, limit, options));
  JDBCResponse reply;
  if (auto st = json::Unmarshal(raw, reply); !st) {
    return Failf("DuckDB JDBC parse error: {}", st.error().message());
  }
  return reply;
}

Result<ConnectionTestResult> testViaJDBC(const ConnectionConfig& config, const RunnerOptions& options) {
  ORVANE_ASSIGN(JDBCResponse r, runJDBC({{"op", "test"}}, config, Limit(options, 90s), options));
  ConnectionTestResult t;
  // A failed connection has returned above, so reaching this line is what makes it true.
  t.connected = true;
  t.driver = "duckdb/jdbc";
  t.serverVersion = r.serverVersion;
  t.database = r.database;
  t.currentSchema = r.currentSchema;
  t.schemaCount = r.schemaCount;
  t.tableCount = r.tableCount;
  t.message = r.message;
  return t;
}

Result<std::vector<SchemaInfo>> schemasViaJDBC(const ConnectionConfig& config,
                                               const RunnerOptions& options) {
  ORVANE_ASSIGN(JDBCResponse r, runJDBC({{"op", "schemas"}}, config, Limit(options, 60s), options));
  std::vector<SchemaInfo> out;
  for (auto& s : r.schemas) {
    // Schemas with a blank name are left out. Moving them is fine because the reply is local and
    // not read again.
    if (!strings::TrimSpace(s.name).empty()) out.push_back(std::move(s));
  }
  return out;
}

Result<std::vector<TableInfo>> tablesViaJDBC(const std::string& schema, const ConnectionConfig& config,
                                             const RunnerOptions& options) {
  ORVANE_ASSIGN(JDBCResponse r, runJDBC({{"op", "tables"}, {"schema", schema}}, config,
                                        Limit(options, 60s), options));
  // The explicit move is needed: a member of a local is otherwise copied on return.
  return std::move(r.tables);
}

Result<std::vector<ColumnInfo>> columnsViaJDBC(const std::string& schema, const std::string& table,
                                               const ConnectionConfig& config,
                                               const RunnerOptions& options) {
  ORVANE_ASSIGN(JDBCResponse r, runJDBC({{"op", "columns"}, {"schema", schema}, {"table", table}},
                                        config, Limit(options, 90s), options));
  return ToColumns(r.columns);
}

Result<PreviewResult> previewViaJDBC(const std::string& sql, const ParamValues& params, int64_t limit,
                                     const ConnectionConfig& config, const RunnerOptions& options) {
  ORVANE_ASSIGN(auto bound, Prepare(sql, params));
  // The limit goes to the runner as a member of its own and isn't written into the SQL here. A
  // limit of 25 is sent as 25, while 0 or a negative one becomes 100.
  json::Value request{{"op", "preview"},
                      {"sql", bound.sql},
                      {"paramValues", BoundValues(bound)},
                      {"limit", limit > 0 ? limit : 100}};
  ORVANE_ASSIGN(std::string raw, runJDBCRaw(std::move(request), config, Limit(options, 120s), options));
  PreviewResult result;
  try {
    // This parse supplies the column names and the truncated flag, and also proves the text well
    // formed, so it must stay ahead of RawRows.
    json::Value reply = json::Value::parse(raw);
    if (reply.contains("columns") && reply["columns"].is_array()) {
      // A name that isn't a string keeps its JSON text, so 7 becomes "7" and the columns still
      // line up with the cells.
      for (const auto& c : reply["columns"]) result.columns.push_back(c.is_string() ? c.get<std::string>() : c.dump());
    }
    result.truncated = reply.value("truncated", false);
  } catch (const std::exception& e) {
    return Failf("DuckDB JDBC preview parse error: {}", e.what());
  }
  auto rows = RawRows(raw);
  // A row that can't be read fails the whole preview; no partial rows are returned.
  if (!rows) return Failf("DuckDB JDBC preview parse error: {}", rows.error().message());
  result.rows = std::move(*rows);
  return result;
}

Result<std::vector<ColumnInfo>> describeViaJDBC(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config,
                                                const RunnerOptions& options) {
  // The same guard and binding as a preview, so a query refused there is refused here too. The
  // request carries no limit.
  ORVANE_ASSIGN(auto bound, Prepare(sql, params));
  json::Value request{{"op", "describe"}, {"sql", bound.sql}, {"paramValues", BoundValues(bound)}};
  ORVANE_ASSIGN(JDBCResponse r, runJDBC(std::move(request), config, Limit(options, 60s), options));
  return ToColumns(r.columns);
}

// Works on text alone and starts no process; previewViaJDBC doesn't use it.
std::string WrapSQLLimit(std::string_view sql, int limit) {
  return jaspersql::WrapLimitForPreview(jaspersql::DuckDBMember(), sql, limit);
}

}  // namespace orvane::provider::duckdb

/*
 * Turns a report model into a preview PDF by compiling it in a fresh folder and passing a JSON
 * request to a runner, whose reply becomes a Result. Engine::Make sets up a work folder, and every
 * render keeps its files below it. Render copies the shared state under mu_, registers a stop
 * signal, then compiles, writes the request and runs it without holding the lock. The same mutex
 * guards the run table, the hook, the last compile folder and the kept PDFs. Close raises the stop
 * signals, removes the work folder and leaves its path empty, which later renders read as a closed
 * engine.
 */
#include "preview/engine.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>

#include "base/base64.h"
#include "base/fs.h"
#include "base/numfmt.h"
#include "compile/owners.h"
#include "base/strings.h"
#include "base/url.h"
#include "jasper/launch.h"
#include "jasper/runner.h"
#include "jasper/workdirs.h"
#include "provider/duckdb/files.h"
#include "provider/duckdb/preview.h"
#include "provider/snowflake/keypair.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/parameters.h"
#include "sqldialect/dialect.h"
#include "storage/project_store.h"

namespace orvane::preview {

namespace sfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Nanoseconds since the epoch, used to give folders and files of separate renders different names
// within one work folder.
std::string ClockNumber() {
  return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
}

// Removes a folder with everything in it when the scope ends.
struct FolderGuard {
  // Empty means there is nothing to remove. Render clears it when mkdir fails, so the guard does
  // not delete a folder this render did not create.
  std::string path;
  ~FolderGuard() {
    if (path.empty()) return;
    std::error_code ec;
    sfs::remove_all(path, ec);
  }
};

// Works on the Result it is given, so fields already filled, such as jasperPath, survive into the
// failed answer.
Result Fail(Result r, std::string category, std::string message, std::string stack = {}) {
  r.ok = false;
  r.error = Error{std::move(category), std::move(message), {}, std::move(stack)};
  return r;
}

// JSON has no NaN nor infinities: those go as Java's texts for them, which the runner reads back
// into the field's number class.
void WriteCell(json::Writer& w, const json::Value& v) {
  if (v.is_number_float() && !std::isfinite(v.get<double>())) {
    const double d = v.get<double>();
    // NaN is tested first because every comparison with it is false: d > 0 alone would send it out
    // as "-Infinity".
    w.String(std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity");
    return;
  }
  w.Any(v);
}

// Writes nothing for an empty map, so the request then lacks the key altogether. Each credential
// is marshalled to text and parsed again, which lets the writer embed it as an object and not as a
// quoted string.
template <class M>
void WriteAuth(json::Writer& w, std::string_view key, const M& auth) {
  if (auth.empty()) return;
  w.Key(key);
  w.BeginObject();
  for (const auto& [k, cred] : auth) {
    w.Key(k);
    json::Value copy = json::Value::parse(json::Marshal(cred));
    w.Any(copy);
  }
  w.EndObject();
}

// What a compile writes, or reads from elsewhere, at the top of a project folder.
bool IsBuildEntry(const std::string& name) {
  // Render skips these entries when it links project files into the compile folder. A link to
  // "reports" or to a .jrxml there could lead the compile's output back into the saved project.
  if (name == "reports" || name == "project.json" || name == "report.json") return true;
  if (name.starts_with(".")) return true;
  // Only the endings ignore case: "Main.JRXML" counts as a build entry, while a folder named
  // "Reports" does not.
  std::string lower = strings::ToLower(name);
  return lower.ends_with(".jrxml") || lower.ends_with(".jasper");
}

// The keys by which the runner opens a connection: its JDBC address and driver, then the DuckDB
// session or the login (a Snowflake key written into keyDir, a folder of this connection's own in
// the render's folder). Fails with the text the preview reports as an SQL error.
Status WriteConnection(json::Writer& w, const ConnectionConfig& conn, const std::string& keyDir) {
  // Writes keys into an object the caller has already opened: the request itself for the report's
  // own connection, or an object per entry of "connections". On failure the JSON is left half
  // written, so the caller must drop the writer, as Render does by returning.
  const auto& dialect = sqldialect::ForProvider(conn.provider);
  w.Key("jdbcUrl");
  w.String(dialect.JDBCURL(conn));
  w.Key("jdbcDriver");
  w.String(dialect.JDBCDriverClass(conn));
  if (strings::EqualFold(strings::TrimSpace(conn.provider), "duckdb")) {
    auto found = jasper::FindRuntime();
    if (!found) {
      return Failf("DuckDB JDBC runtime unavailable: {}", found.error().message());
    }
    json::Value session = json::Value::object();
    if (auto st = provider::duckdb::EnrichPreviewSession(*found, &session, conn); !st) {
      return Fail(st.error());
    }
    w.Key("duckdbSession");
    w.Any(session);
  } else {
    // The options are changed below, so this works on a copy and the caller's connection keeps its
    // key text.
    ConnectionConfig copy = conn;
    auto option = [&](const char* key) {
      auto it = copy.options.find(key);
      return it == copy.options.end() ? std::string() : strings::TrimSpace(it->second);
    };
    // A key file named by the user wins; the PEM text is written out only when no file is given.
    if (strings::EqualFold(strings::TrimSpace(conn.provider), "snowflake") &&
        !option("privateKeyPem").empty() && option("privateKeyFile").empty()) {
      // Into this render's own folder: overlapping renders never share a key file, and the
      // folder goes when the render ends.
      auto key = provider::snowflake::WritePrivateKeyFile(keyDir, copy.options["privateKeyPem"]);
      if (!key) return Failf("Snowflake private key could not be prepared");
      // This swap must come before the JDBC properties are built from the copy, so that they are
      // derived from the file's path and no longer from the key text.
      copy.options["privateKeyFile"] = *key;
      copy.options.erase("privateKeyPem");
    }
    w.Key("username");
    w.String(copy.username);
    w.Key("password");
    w.String(copy.password);
    if (auto props = sqldialect::SnowflakeJDBCProperties(copy);
        !props.empty() && strings::EqualFold(strings::TrimSpace(copy.provider), "snowflake")) {
      w.Key("jdbcProperties");
      w.BeginObject();
      for (const auto& [k, v] : props) {
        w.Key(k);
        w.String(v);
      }
      w.EndObject();
    }
  }
  return Ok();
}

}  // namespace

// Lets a report compiled elsewhere find images and other files by their paths relative to the
// project. Only top-level entries are linked; a linked folder brings its contents along. With no
// project folder there is nothing to link.
void LinkProjectResources(const std::string& projectDir, const std::string& compileDir) {
  if (projectDir.empty()) return;
  std::error_code ec;
  // The links need absolute targets: a relative one would be resolved from the compile folder,
  // where the link lives.
  const sfs::path root = sfs::absolute(projectDir, ec);
  if (ec) return;
  for (sfs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsBuildEntry(name)) continue;
    // Kept apart from ec, which ends the loop. A link that cannot be made, for instance because
    // the name is taken, costs that one entry and the rest are still linked.
    std::error_code linkError;
    sfs::create_symlink(it->path(), sfs::path(compileDir) / name, linkError);
  }
}

// Appends the "WMS GetMap URL:" lines, addresses without their logins, to the private log.
void AppendWMSLog(const std::string& logsDir, const std::string& captured) {
  if (logsDir.empty()) return;
  std::string lines;
  for (const auto& raw : strings::Split(captured, "\n")) {
    std::string line = strings::TrimSpace(raw);
    if (!line.starts_with("WMS GetMap URL:")) continue;
    // 15 is the length of "WMS GetMap URL:", so the rest of the line is the address.
    std::string url = strings::TrimSpace(std::string_view(line).substr(15));
    lines += "WMS GetMap URL: " + url::StripURLCredentials(url) + "\n";
  }
  if (lines.empty()) return;
  std::string path = logsDir + "/" + std::string(kWMSLogName);
  // O_NOFOLLOW refuses a symbolic link as the log file, and a new file is readable by its owner
  // only. A log that cannot be opened is passed over silently, so logging does not fail a preview.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  // Writes only to a regular file that belongs to the current user; a pipe, a device or another
  // user's file is left alone.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()) {
    ssize_t n = ::write(fd, lines.data(), lines.size());
    (void)n;
  }
  ::close(fd);
}

// Gives an empty text unless the cap was reached, whatever sourceRows says. The total is named
// only when it exceeds the limit; otherwise the shorter sentence is used.
std::string RowCapNotice(const RowCap& cap) {
  if (!cap.reached) return {};
  const std::string shown = numfmt::Grouped(kPreviewRowLimit);
  if (cap.sourceRows > kPreviewRowLimit) {
    return "Preview shows the first " + shown + " of " + numfmt::Grouped(cap.sourceRows) +
           " rows; totals cover those rows only";
  }
  return "Preview shows the first " + shown + " rows; totals cover those rows only";
}

// The keys ok, pageCount and durationMs are present in every answer, the others only when they
// have a value. A pdfUrl takes the place of the inline Base64 PDF, so the two do not appear
// together.
std::string Result::JSON() const {
  json::Writer w;
  w.BeginObject();
  w.Key("ok");
  w.Bool(ok);
  if (!pdfUrl.empty()) {
    w.Key("pdfUrl");
    w.String(pdfUrl);
    w.Key("pdfBytes");
    w.Int(pdfBytes);
  } else if (!pdf.empty()) {
    w.Key("pdf");
    w.String(base64::Encode(pdf));
  }
  w.Key("pageCount");
  w.Int(pageCount);
  if (!jasperPath.empty()) {
    w.Key("jasperPath");
    w.String(jasperPath);
  }
  if (error) {
    w.Key("error");
    w.Any(json::Value::parse(json::Marshal(*error)));
  }
  w.Key("durationMs");
  w.Int(durationMs);
  if (!notice.empty()) {
    w.Key("notice");
    w.String(notice);
  }
  w.EndObject();
  return w.Take();
}

// Bytes in memory win over the file. A file that cannot be read gives an empty string, the same
// answer as a result without a PDF, so callers cannot tell the two apart.
std::string Result::PdfBytes() const {
  if (!pdf.empty() || pdfFile.empty()) return pdf;
  auto data = fs::ReadFileNoFollow(pdfFile);
  return data ? std::move(*data) : std::string();
}

// Clears leftover work folders from the temp directory first, then creates this engine's own and
// records its owner in it. If the record cannot be written, the new folder is removed again and no
// engine is returned.
orvane::Result<std::unique_ptr<Engine>> Engine::Make(std::optional<jasper::Runtime> runtime,
                                                     std::string logsDir) {
  const std::string temp = sfs::temp_directory_path().string();
  jasper::RemoveDeadWorkFolders(temp, {jasper::kPreviewFolderPrefix, compile::kCompileFolderPrefix, jasper::kRunnerTempPrefix});
  std::string tmpl = temp + "/" + std::string(jasper::kPreviewFolderPrefix) + "XXXXXX";
  // mkdtemp replaces the six X characters in place, so from here on tmpl holds the path of the
  // real folder.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    return Failf("preview temp dir: {}", fs::ErrnoText(errno));
  }
  if (auto owned = jasper::WriteOwnerRecord(tmpl); !owned) {
    std::error_code ec;
    sfs::remove_all(tmpl, ec);
    return Failf("preview temp dir: {}", owned.error().message());
  }
  std::unique_ptr<Engine> e(new Engine());
  e->workDir_ = tmpl;
  e->logsDir_ = std::move(logsDir);
  // Copied before the next line moves the runtime into the compiler; the other order would leave
  // rt_ with a moved-from value.
  e->rt_ = runtime;
  e->compiler_ = std::make_shared<compile::Engine>(std::move(runtime));
  return e;
}

// Looks up the runtime before any folder is made, so a missing one is reported here and not at the
// first render.
orvane::Result<std::unique_ptr<Engine>> NewEngine(std::string logsDir) {
  auto rt = jasper::FindRuntime();
  if (!rt) return Fail(rt.error());
  return Engine::Make(*rt, std::move(logsDir));
}

// Close may have run already; a second call finds workDir_ empty and returns Ok. A removal error
// has nowhere to go from a destructor and is dropped.
Engine::~Engine() { (void)Close(); }

// Only raises the signals and returns at once. Each run takes itself out of the table when its
// Render call ends.
void Engine::EndRuns(const std::string& reason) {
  std::lock_guard lock(mu_);
  for (auto& [key, stop] : runs_) stop->Raise(reason);
}

Status Engine::Close() {
  std::lock_guard lock(mu_);
  for (auto& [key, stop] : runs_) stop->Raise("the program is closing");
  if (workDir_.empty()) return Ok();
  std::error_code ec;
  sfs::remove_all(workDir_, ec);
  // Cleared even if the removal failed, since the empty path is what marks the engine as closed to
  // Render and finishCompileFolder.
  workDir_.clear();
  if (ec) return Failf("remove preview work folder: {}", ec.message());
  return Ok();
}

// Render copies the hook when it starts, so a change here reaches later renders and not those
// already past that point. The hook receives the full request, including any logins in it.
void Engine::SetRequestHook(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

// Keeps the folder of the render that finished last and removes the one kept before. If A finishes
// and then B, A's folder goes at B's end and B's stays. The path is swapped under the lock, while
// the slower deletion runs outside it. After Close there is nothing left to keep.
void Engine::finishCompileFolder(const std::string& folder) {
  std::vector<std::string> gone;
  {
    std::lock_guard lock(mu_);
    if (workDir_.empty()) return;
    if (!lastCompileDir_.empty()) gone.push_back(lastCompileDir_);
    lastCompileDir_ = folder;
  }
  for (const std::string& path : gone) {
    std::error_code ec;
    sfs::remove_all(path, ec);
  }
}

std::string Engine::workDir() const {
  std::lock_guard lock(mu_);
  return workDir_;
}

// Starts from the declared defaults and lays the supplied values over them. A parameter whose
// default is an expression gets no entry unless a value is supplied, so that the engine can
// evaluate it. Supplied names that the report does not declare are passed on too.
std::map<std::string, ParamValue> CoerceParameters(const std::vector<model::Parameter>& params,
                                                   const std::map<std::string, ParamValue>& supplied) {
  std::map<std::string, ParamValue> out;
  std::map<std::string, model::Parameter> byName;
  std::set<std::string> evaluated;
  for (const auto& raw : params) {
    model::Parameter p = model::NormalizeParameter(raw);
    if (model::DefaultIsExpression(p)) {
      evaluated.insert(p.name);
      out.erase(p.name);
      byName[p.name] = std::move(p);
      continue;
    }
    ParamValue v{p.type, p.defaultValue};
    // Several defaults travel both as a list and as joined text: "A" and "B" give values {A, B}
    // and value "A,B".
    if (model::IsMultiple(p)) {
      v.type = "Collection";
      v.values = model::EffectiveDefaults(p);
      v.value = strings::Join(v.values, ",");
    }
    out[p.name] = v;
    byName[p.name] = std::move(p);
  }
  for (const auto& [name, given] : supplied) {
    ParamValue v = given;
    // An empty field of the prompt leaves an expression default to the engine.
    auto empty = [](const std::string& text) { return strings::TrimSpace(text).empty(); };
    // all_of is true for an empty list, so a single-valued parameter is blank as soon as its text
    // is. A blank value for a literal default is not skipped: it replaces that default.
    const bool blank = empty(v.value) && std::all_of(v.values.begin(), v.values.end(), empty);
    if (blank && evaluated.contains(name)) continue;
    auto it = byName.find(name);
    if (it != byName.end() && model::IsMultiple(it->second)) {
      v.type = "Collection";
    } else if (v.type.empty()) {
      // A type sent by the caller is kept for single values; a missing one comes from the
      // declaration, or is "Text" for an undeclared name.
      v.type = it != byName.end() ? it->second.type : "Text";
    }
    out[name] = std::move(v);
  }
  return out;
}

// Checks only that the settings needed for a JDBC address are filled in; it opens nothing. Render
// leaves out a connection that fails this test without reporting an error.
bool UsableOverJDBC(const ConnectionConfig& c) {
  if (!sqldialect::IsJDBCProvider(c.provider)) return false;
  std::string id = strings::ToLower(strings::TrimSpace(c.provider));
  auto blank = [](const std::string& s) { return strings::TrimSpace(s).empty(); };
  if (id == "sqlite" || id == "gpkg" || id == "geopackage") {
    return !blank(sqldialect::SQLiteFilePath(c));
  }
  if (id == "duckdb") {
    if (provider::duckdb::ConnectionMode(c) == provider::duckdb::ModeFiles) {
      return !provider::duckdb::FileEntries(c).empty();
    }
    return !blank(c.database);
  }
  if (id == "snowflake") return !blank(sqldialect::SnowflakeAccountIdentifier(c));
  return !blank(c.host) && !blank(c.database);
}

// Blocks until the runner has answered. Cleanup hangs on three local guards, which run in reverse
// order on each return after their declaration: the render folder goes first, then the compile
// folders are exchanged, and last the run leaves the table.
Result Engine::Render(const model::Report* report, const Options& options) {
  const auto start = Clock::now();
  auto done = [&](Result r) {
    r.durationMs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() / 1000000;
    return r;
  };
  Result r;
  if (report == nullptr) return done(Fail(r, "runtime", "No report is loaded"));

  std::string work;
  std::optional<jasper::Runtime> rt;
  std::shared_ptr<compile::Engine> compiler;
  std::function<void(const std::string&)> hook;
  auto stop = std::make_shared<process::StopSignal>();
  {
    std::lock_guard lock(mu_);
    work = workDir_;
    rt = rt_;
    compiler = compiler_;
    hook = hook_;
    // Registering under the same lock that Close takes means a run is either refused here or
    // present in the table when Close raises the signals.
    if (!work.empty()) {
      // One run per key: the older one ends now rather than piling up beside this one.
      if (!options.runKey.empty()) {
        // Several runs can share a key, because a superseded one stays in the table until its own
        // Render returns. Runs with an empty key do not end each other but are still registered,
        // so EndRuns and Close reach them.
        auto [lo, hi] = runs_.equal_range(options.runKey);
        for (auto it = lo; it != hi; ++it) it->second->Raise("a newer preview of this report started");
      }
      runs_.emplace(options.runKey, stop);
    }
  }
  if (work.empty() || !rt || !compiler) return done(Fail(r, "runtime", "Preview engine is closed"));
  struct Registered {
    Engine& engine;
    std::string key;
    std::shared_ptr<process::StopSignal> stop;
    ~Registered() {
      std::lock_guard lock(engine.mu_);
      auto [lo, hi] = engine.runs_.equal_range(key);
      for (auto it = lo; it != hi; ++it) {
        // Compares the signal and not just the key, so an older run that ends late cannot remove
        // the newer run's entry.
        if (it->second == stop) {
          engine.runs_.erase(it);
          break;
        }
      }
    }
  } registered{*this, options.runKey, stop};
  auto endedNow = [&] {
    return done(Fail(r, "runtime", jasper::EndedMessage("preview", stop->reason())));
  };

  // Every render compiles in a folder of its own: the project's files stay the saved report's,
  // and an edit that was never saved reaches no deliverable.
  const std::string compileDir = work + "/compile-" + ClockNumber();
  if (auto made = fs::MkdirAll(compileDir, 0700); !made) {
    return done(Fail(r, "runtime", "Preview engine is closed"));
  }
  LinkProjectResources(options.projectDir, compileDir);
  // The folders of earlier renders go once a newer one has finished; the latest stays, as the
  // .jasper its result names.
  struct Finished {
    Engine& engine;
    std::string folder;
    ~Finished() { engine.finishCompileFolder(folder); }
  } finished{*this, compileDir};

  // Map services are filled in on a copy, so the caller's report stays as it was.
  model::Report completed = *report;
  CompleteMapServices(completed, options);

  // A private folder of this render for the PDF and any key file; gone when the render ends.
  FolderGuard renderDir{work + "/render-" + ClockNumber()};
  // Plain mkdir fails if the folder already exists, so two renders cannot end up sharing one. The
  // error text is taken before anything else can change errno.
  if (::mkdir(renderDir.path.c_str(), 0700) != 0) {
    std::string why = fs::ErrnoText(errno);
    renderDir.path.clear();
    return done(Fail(r, "runtime", "Failed to write preview request: " + why));
  }

  storage::ProjectStore store;
  compile::Result c =
      compiler->CompileProjectInto(store, options.projectDir, compileDir, &completed);
  if (!c.ok) {
    if (c.error) {
      r.error = *c.error;
    } else {
      r.error = Error{"compilation", "Compilation failed", {}, {}};
    }
    return done(r);
  }
  r.jasperPath = c.jasperPath;
  // The compile is not given the stop signal, so a run superseded meanwhile ends here, before a
  // runner is started for it.
  if (stop->raised()) return endedNow();
  const std::string pdfPath = renderDir.path + "/preview-" + ClockNumber() + ".pdf";

  json::Writer w;
  w.BeginObject();
  w.Key("jasper");
  w.String(c.jasperPath);
  w.Key("pdf");
  w.String(pdfPath);
  w.Key("parameters");
  w.BeginObject();
  for (const auto& [name, v] : CoerceParameters(report->parameters, options.parameters)) {
    w.Key(name);
    w.BeginObject();
    w.Key("type");
    w.String(v.type);
    w.Key("value");
    if (v.type == "Collection" && !v.values.empty()) {
      // Items as a list: an item may hold a comma ("Smith, John").
      w.BeginArray();
      for (const auto& item : v.values) w.String(item);
      w.EndArray();
    } else {
      w.String(v.value);
    }
    w.EndObject();
  }
  w.EndObject();
  // Rows supplied by the caller take precedence: with them, the report's own connection is not
  // written at all.
  if (options.collectionRows) {
    w.Key("collectionData");
    w.BeginArray();
    for (const auto& row : *options.collectionRows) {
      w.BeginObject();
      for (const auto& [col, cell] : row) {
        w.Key(col);
        WriteCell(w, cell);
      }
      w.EndObject();
    }
    w.EndArray();
  } else if (options.connection && UsableOverJDBC(*options.connection)) {
    if (auto st = WriteConnection(w, *options.connection, renderDir.path + "/key-report"); !st) {
      return done(Fail(r, "sql", st.error().message()));
    }
  }
  if (!options.connections.empty()) {
    w.Key("connections");
    w.BeginObject();
    // Each connection's key file in a folder of its own: the keys a design names are no file names.
    int keyFolder = 0;
    for (const auto& [key, conn] : options.connections) {
      if (!UsableOverJDBC(conn)) continue;
      w.Key(key);
      w.BeginObject();
      // Numbered from key-1, counting usable connections only; the report's own connection uses
      // key-report, so the names cannot clash.
      const std::string keyDir = renderDir.path + "/key-" + std::to_string(++keyFolder);
      if (auto st = WriteConnection(w, conn, keyDir); !st) {
        return done(Fail(r, "sql", st.error().message()));
      }
      w.EndObject();
    }
    w.EndObject();
  }
  WriteAuth(w, "geoserverAuth", options.geoserverAuth);
  WriteAuth(w, "qgisAuth", options.qgisAuth);
  WriteAuth(w, "wmsAuth", options.wmsAuth);
  WriteAuth(w, "arcgisAuth", options.arcgisAuth);
  if (options.rowLimit > 0) {
    w.Key("rowLimit");
    w.Int(options.rowLimit);
  }
  w.EndObject();
  std::string request = w.Take();
  if (hook) hook(request);

  // The request holds secrets: it goes on standard input and is never written to disk.
  jasper::PreviewRun run = jasper::RunPreview(
      *rt, jasper::PreviewCall{.request = request, .workDir = work, .stop = stop, .keepPdfFile = options.keepPdfFile});
  AppendWMSLog(logsDir_, run.out + "\n" + run.err);

  const jasper::PreviewReply& reply = run.reply;
  if (reply.ok && options.keepPdfFile) {
    // Out of the render's folder, which goes when the render ends, into the work folder.
    const std::string kept = work + "/pdf-" + ClockNumber() + ".pdf";
    // Both paths lie under the work folder, so the rename stays within one file system and copies
    // nothing.
    if (::rename(run.pdfPath.c_str(), kept.c_str()) != 0) {
      return done(Fail(r, "runtime", "Failed to read preview PDF: " + fs::ErrnoText(errno)));
    }
    std::vector<std::string> gone;
    {
      std::lock_guard lock(mu_);
      keptPdfs_.push_back(kept);
      // At most two kept PDFs remain: after a third render the first one's file is unlinked, so a
      // pdfFile path is good only until two later renders have kept theirs. The deletion happens
      // after the lock is released.
      while (keptPdfs_.size() > 2) {
        gone.push_back(keptPdfs_.front());
        keptPdfs_.erase(keptPdfs_.begin());
      }
    }
    for (const auto& old : gone) ::unlink(old.c_str());
    r.pdfFile = kept;
    r.pdfBytes = run.pdfBytes;
  }
  if (reply.ok) {
    r.ok = true;
    r.pdf = std::move(run.pdfData);
    r.pageCount = reply.pages;
    RowCap cap = options.rowCap;
    // The cap counts as reached if the caller already cut the rows or the runner stopped at the
    // row limit.
    cap.reached = cap.reached || reply.rowLimitReached;
    r.notice = RowCapNotice(cap);
    return done(r);
  }
  // RunPreview has already put the runner's standard error after the reply's stack trace.
  r = Fail(r, reply.category.empty() ? "runtime" : reply.category, reply.message,
           reply.stackTrace);
  // On a failed fill, the generated JRXML is read back so that the error can be related to the
  // report's own elements. If it cannot be read, the error goes out as the runner gave it.
  if (auto design = fs::ReadFile(c.jrxmlPath); design && r.error) {
    compile::NameFillOwner(*report, *design, *r.error);
  }
  return done(r);
}

}  // namespace orvane::preview

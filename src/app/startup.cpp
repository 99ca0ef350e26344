// Start-up of the application service: the configuration folder, the catalogues, the data
// service and the report runtime, reported step by step to the start-up log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "app/app.h"
#include "app/bindings.h"
#include "app/config.h"
#include "base/fs.h"
#include "base/strings.h"
#include "base/timefmt.h"
#include "branding/branding.h"
#include "credentials/store.h"
#include "data/service.h"
#include "base/process.h"
#include "jasper/companion.h"
#include "jasper/runtime.h"
#include "platform/desktop/desktop.h"
#include "storage/connections.h"
#include "theme/theme.h"

namespace orvane::app {
namespace {

// TempHome::Config in the tests spells out the same name, so the two must change together. A new
// name would also leave existing settings behind in the old folder.
constexpr std::string_view kConfigFolderName = "Orvane Report Studio";

// Folders of the configuration are the user's alone, whatever the umask.
Status MkdirPrivate(const std::string& path) {
  ORVANE_TRY(fs::MkdirAll(path, 0700));
  // The mode given to MkdirAll counts for folders it creates; one that already exists, say with
  // 0755, is brought to 0700 here.
  if (::chmod(path.c_str(), 0700) != 0) {
    return Failf("chmod {}: {}", path, fs::ErrnoText(errno));
  }
  return Ok();
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string StartupLogPath(const std::string& configDir) {
  return configDir + "/logs/startup.log";
}

// Why nothing can be written in the configuration folder; empty when it can.
std::string UnwritableReason(const std::string& dir) {
  // This check has a side effect: an absent folder is created. SettingsNotices therefore looks for
  // a missing folder before it calls this.
  if (Status made = fs::MkdirAll(dir, 0700); !made) return made.error().message();
  // A folder that already existed gets past the step above even on a read-only mount, so write
  // access is asked for separately.
  if (::access(dir.c_str(), W_OK) != 0) return fs::ErrnoText(errno);
  return "";
}

std::string UnwritableMessage(const std::string& dir, const std::string& reason) {
  return "Settings and connections cannot be saved: the folder " + dir +
         " cannot be written (" + reason +
         "). What is saved there can still be used; saving works again as soon as the folder "
         "is writable.";
}

}  // namespace

std::string UserConfigRoot() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is passed over. With XDG_CONFIG_HOME=conf and HOME=/home/u the
  // result is /home/u/.config.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config";
  return "";
}

std::string ConfigFolder() {
  std::string root = UserConfigRoot();
  if (root.empty()) {
    // With neither variable usable, the settings go under the current folder. The error_code form
    // keeps a failure here from throwing.
    std::error_code ec;
    root = std::filesystem::current_path(ec).string();
  }
  return root + "/" + std::string(kConfigFolderName);
}

std::string App::ConfigDir() {
  std::lock_guard<std::mutex> lock(startMu_);
  return configDir_;
}

void App::appendStartupLog(std::string_view message) {
  // ConfigDir locks startMu_, which is not recursive, so this must not be called while that mutex
  // is held. Before start-up has chosen a folder, the message is dropped.
  const std::string dir = ConfigDir();
  if (dir.empty()) return;
  std::lock_guard<std::mutex> lock(logMu_);
  // A settings folder that went away is not made again for a log line.
  if (!IsFolder(dir) || !MkdirPrivate(dir + "/logs")) return;
  const std::string path = StartupLogPath(dir);
  // Opened anew for each message, so a log file deleted meanwhile comes back. Failures are
  // swallowed here: a log that cannot be written must not stop the caller.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // The line is put together first and handed over in a single write, so its parts are not
  // appended separately.
  std::string line = timefmt::FormatRFC3339(std::chrono::system_clock::now());
  line += "  ";
  line += message;
  line += "\n";
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

Status App::InitWithProgress(std::function<void(const std::string&)> progress) {
  {
    std::lock_guard<std::mutex> lock(startMu_);
    // Start-up runs once per process: a second run would swap the catalogues under calls.
    if (started_) return Ok();
    // Set before the work begins, so a call that arrives during the run returns Ok at once, and a
    // failed run is not repeated. Whether start-up has completed is told by IsBackendReady.
    started_ = true;
  }
  // Logged before it is shown, so the log names the step that was under way even if the progress
  // function throws.
  auto report = [&](const std::string& message) {
    appendStartupLog(message);
    if (progress) progress(message);
  };
  try {
    const std::string dir = ConfigFolder();
    {
      std::lock_guard<std::mutex> lock(startMu_);
      // Must be set before the first report, since appendStartupLog writes nothing while the
      // folder is unknown.
      configDir_ = dir;
    }
    // A folder that cannot be written (a read-only home) still serves what it holds: the
    // program starts, reads it, and says that nothing can be saved (SettingsNotices).
    const bool writable = static_cast<bool>(MkdirPrivate(dir));
    if (writable && MkdirPrivate(dir + "/logs")) {
      const std::string path = StartupLogPath(dir);
      // O_TRUNC drops the previous run's lines, and later messages are appended. The mode here
      // applies to a newly created file; fchmod brings an older one to 0600 as well.
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) {
        (void)::fchmod(fd, 0600);
        ::close(fd);
      }
    }

    report("Loading preferences...");
    // Results are ignored because a read-only home must not end start-up.
    for (const char* sub : {"themes", "templates", "brands"}) (void)MkdirPrivate(dir + "/" + sub);

    report("Loading themes...");
    auto themes = std::make_shared<theme::Manager>(dir + "/themes");

    report("Loading templates...");
    std::shared_ptr<templatex::Manager> templates = templatex::NewManager(dir + "/templates");
    auto brands = std::make_shared<branding::Manager>(dir + "/brands");

    report("Loading recent files...");
    // One store is shared by the data service and, as connectionsFile_, by the settings notices,
    // so both see the same state of the connections file.
    auto connections = std::make_shared<storage::ConnectionStore>(dir + "/connections.json");
    std::shared_ptr<data::Service> dataService =
        data::NewService(connections, std::make_shared<credentials::Store>());

    report("Initializing report engine...");
    // One discovery serves both engines; the probe keeps the runtime module's time limits.
    Result<jasper::Runtime> runtime = locateRuntime();
    std::shared_ptr<preview::Engine> previewEngine;
    std::shared_ptr<compile::Engine> compileEngine;
    // A missing runtime does not fail start-up: both engines stay null, the reason goes to the log
    // but not to the splash, and the designer opens without preview and compile.
    if (!runtime) {
      appendStartupLog("preview engine unavailable: " + runtime.error().message());
      appendStartupLog("compile engine unavailable: " + runtime.error().message());
    } else {
      // The preview engine can fail on its own; the compile engine is made either way.
      auto made = preview::Engine::Make(*runtime, dir + "/logs");
      if (made) {
        previewEngine = std::move(*made);
      } else {
        appendStartupLog("preview engine unavailable: " + made.error().message());
      }
      compileEngine = std::make_shared<compile::Engine>(*runtime);
    }

    report("Starting UI...");
    {
      // Everything was built without the lock and is published in one step, so another thread sees
      // either none of these objects or all of them.
      std::lock_guard<std::mutex> lock(startMu_);
      themes_ = themes;
      templates_ = templates;
      brands_ = brands;
      data_ = dataService;
      connectionsFile_ = connections;
      if (previewEngine) preview_ = previewEngine;
    }
    {
      // Taken after startMu_ has been released, so this function never holds both mutexes and sets
      // no lock order between them.
      Lock lock(design_.Mutex());
      // An engine that is already in place is kept.
      if (compileEngine && !engine_) engine_ = compileEngine;
      // The hooks capture the shared pointers by value, which keeps the catalogues and the data
      // service alive as long as the hooks exist.
      hooks_.ensureReportTheme = [themes](model::Report& r) { theme::EnsureReportTheme(&r, *themes); };
      hooks_.applyNewReportTheme = [themes](model::Report& r) {
        // A new report gets the "classic" theme; should the catalogue lack it, EnsureReportTheme
        // settles the theme instead.
        if (auto classic = themes->Get("classic")) {
          theme::Apply(&r, *classic);
        } else {
          theme::EnsureReportTheme(&r, *themes);
        }
      };
      hooks_.syncProjectRoot = [dataService](const std::string& path) {
        dataService->SetFileRoot(path);
      };
      hooks_.endPreviews = [this](const std::string& reason) { endPreviews(reason); };
    }
    // Set last, so true means that the catalogues, the services and the hooks are in place.
    ready_ = true;
    return Ok();
  } catch (const std::exception& e) {
    // An exception becomes an error status and does not leave this function, so the splash can
    // show it. If it came before the publishing block, the catalogue members are unchanged.
    const std::string message = std::string("startup panic: ") + e.what();
    appendStartupLog(message);
    return Fail(message);
  } catch (...) {
    const std::string message = "startup panic: unknown fault";
    appendStartupLog(message);
    return Fail(message);
  }
}

// The status is dropped; a failure can still be seen in the start-up log and by IsBackendReady
// staying false.
void App::Init() { (void)InitWithProgress(nullptr); }

bool App::IsBackendReady() { return ready_; }

// Every run ends with the program: the previews (the engine removes its work folder when
// closed), the warm runners, and any other child still running.
void App::Shutdown() {
  std::shared_ptr<preview::Engine> engine;
  {
    std::lock_guard<std::mutex> lock(startMu_);
    // Moved out under the lock and closed outside it, so calls that need startMu_ do not wait for
    // the engine to end. A second Shutdown finds null and skips the close.
    engine = std::move(preview_);
    preview_.reset();
  }
  if (engine) (void)engine->Close();
  process::KillAllChildren();
  jasper::StopCompanions();
}

std::vector<SettingsNotice> App::SettingsNotices() {
  std::vector<SettingsNotice> out;
  std::shared_ptr<storage::ConnectionStore> connections;
  std::string dir;
  {
    // The lock covers the copies alone; the checks below go to the disk and run without it.
    std::lock_guard<std::mutex> lock(startMu_);
    connections = connectionsFile_;
    dir = configDir_;
  }
  if (dir.empty()) return out;
  if (connections) {
    // Named before anything else: it is not made again (as the checks below would) unasked.
    if (std::string gone = connections->FolderMissing(); !gone.empty()) {
      out.push_back({"missing", "", dir, std::move(gone)});
      return out;
    }
  }
  // This notice and the next can both appear, as a read-only folder may also hold a damaged file.
  // A missing folder is reported alone.
  if (std::string reason = UnwritableReason(dir); !reason.empty()) {
    out.push_back({"unwritable", "", dir, UnwritableMessage(dir, reason)});
  }
  if (connections) {
    if (std::string damage = connections->Damage(); !damage.empty()) {
      out.push_back({"damaged", "connections.json", connections->path(), std::move(damage)});
    }
  }
  return out;
}

Result<std::string> App::SetAsideSettingsFile(std::string_view file) {
  std::shared_ptr<storage::ConnectionStore> connections;
  {
    std::lock_guard<std::mutex> lock(startMu_);
    connections = connectionsFile_;
  }
  // The name is compared and never made part of a path: the file that is moved is the one the
  // store itself holds.
  if (file != "connections.json") return Failf("unknown settings file {}", strings::Quote(file));
  if (!connections) return Fail("the program has not started");
  ORVANE_ASSIGN(std::string aside, connections->SetAside());
  // Logged after the move has succeeded; on failure ORVANE_ASSIGN has already returned the error.
  appendStartupLog("set aside the damaged " + connections->path() + " as " + aside);
  return aside;
}

Status App::CreateSettingsFolder() {
  std::shared_ptr<storage::ConnectionStore> connections;
  std::string dir;
  {
    std::lock_guard<std::mutex> lock(startMu_);
    connections = connectionsFile_;
    dir = configDir_;
  }
  if (!connections) return Fail("the program has not started");
  // Nothing to do while the folder is there, so repeated calls are harmless.
  if (connections->FolderMissing().empty()) return Ok();
  // Failing to make the main folder is returned to the caller, whereas the subfolders below are
  // tried without reporting. The log line comes last because appendStartupLog writes nothing until
  // the folder exists.
  ORVANE_TRY(connections->CreateFolder());
  ORVANE_TRY(MkdirPrivate(dir));
  for (const char* sub : {"logs", "themes", "templates", "brands"}) (void)MkdirPrivate(dir + "/" + sub);
  appendStartupLog("made the missing settings folder " + dir + " anew");
  return Ok();
}

Status App::OpenStartupLog() {
  const std::string dir = ConfigDir();
  if (dir.empty()) return Fail("startup log unavailable");
  const std::string path = StartupLogPath(dir);
  struct stat st;
  // Checked first, so an absent log gives an error that names the path and the reason.
  if (::stat(path.c_str(), &st) != 0) return Failf("stat {}: {}", path, fs::ErrnoText(errno));
  platform::desktop::Application* host = desktop();
  if (host == nullptr) return Fail("application not ready");
  Status out = Ok();
  // The lambda writes to out by reference, which relies on InvokeSync returning only after the
  // function has run.
  host->InvokeSync([&] { out = host->RevealFile(path); });
  return out;
}

Result<jasper::Runtime> App::locateRuntime() {
  return locateRuntime_ ? locateRuntime_() : jasper::FindRuntime();
}

void App::SetRuntimeLocator(std::function<Result<jasper::Runtime>()> locate) {
  // Set this before InitWithProgress: start-up asks for the runtime once and hands the result to
  // both engines.
  locateRuntime_ = std::move(locate);
}

void App::SetDesktop(platform::desktop::Application* host) { desktop_ = host; }
platform::desktop::Application* App::desktop() { return desktop_; }

std::shared_ptr<data::Service> App::dataService() {
  std::lock_guard<std::mutex> lock(startMu_);
  // Returns a shared copy, so the service lives through the caller's work. It is null until
  // start-up has published it, and callers have to test for that; the three catalogue getters
  // below work alike.
  return data_;
}

std::shared_ptr<theme::Manager> App::themeCatalog() {
  std::lock_guard<std::mutex> lock(startMu_);
  return themes_;
}

std::shared_ptr<templatex::Manager> App::templateCatalog() {
  std::lock_guard<std::mutex> lock(startMu_);
  return templates_;
}

std::shared_ptr<branding::Manager> App::brandCatalog() {
  std::lock_guard<std::mutex> lock(startMu_);
  return brands_;
}

namespace {

void BindStartup(BindingTable& t) {
  // The list after the method names its arguments in order; it is empty for a method that takes
  // none.
  t.Bind("Init", &App::Init, {});
  // The progress function cannot come from the page; a bound call reports to the log only.
  t.Add("InitWithProgress", {}, [](App& app, std::string_view args) -> Result<std::string> {
    // The body is read as every other call's: one JSON array, here of no arguments.
    static const std::vector<std::string> kNoArguments;
    bind::ArgReader reader("InitWithProgress", kNoArguments, args);
    ORVANE_TRY(reader.Finish());
    ORVANE_TRY(app.InitWithProgress(nullptr));
    return std::string("null");
  });
  t.Bind("IsBackendReady", &App::IsBackendReady, {});
  t.Bind("Shutdown", &App::Shutdown, {});
  t.Bind("OpenStartupLog", &App::OpenStartupLog, {});
  t.Bind("SettingsNotices", &App::SettingsNotices, {});
  t.Bind("SetAsideSettingsFile", &App::SetAsideSettingsFile, {"file"});
  t.Bind("CreateSettingsFolder", &App::CreateSettingsFolder, {});
}
const Registrar startup(BindStartup);

}  // namespace
}  // namespace orvane::app

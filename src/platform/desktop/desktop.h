// The desktop window host: an application serving the embedded pages to named windows, bound
// calls from the pages, custom events both ways, native dialogs and the file manager. Two hosts
// implement it: "gtk" (GTK 3 + WebKitGTK) and "browser" (a loopback HTTP host for machines
// without a display and for end-to-end tests).
//
// Threads: bound calls and event handlers run on worker threads of the host and may overlap;
// window operations, dialogs and Emit may be called from any thread (the host moves them to its
// interface thread). Every thread started once a host is made has an 8 MiB stack
// (depth::kWorkerStackBytes; more under AddressSanitizer), whatever the stack limit the program was started under: the depth
// limits of the readers of outside input hold on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::platform::desktop {

struct RGBA {
  uint8_t r = 255, g = 255, b = 255, a = 255;
};

struct WindowOptions {
  std::string name;
  std::string title;
  int width = 800, height = 600;
  int minWidth = 0, minHeight = 0;  // 0: no minimum
  std::string url = "/";            // page path below the asset root
  bool frameless = false;
  bool resizable = true;
  bool alwaysOnTop = false;
  bool hideOnTaskbar = false;
  bool hidden = false;
  RGBA background;
  // Asked before the window closes; answering false keeps it open. Runs on the interface thread.
  std::function<bool()> allowClose;
};

struct FileFilter {
  std::string displayName;
  std::string pattern;  // patterns joined by ";", e.g. "*.png;*.jpg"
};

struct OpenDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool canCreateDirectories = false;
};

struct SaveDialogOptions {
  std::string message;
  std::string filename;
  std::vector<FileFilter> filters;
  bool canCreateDirectories = false;
};

// One embedded file, or a file on disk (a preview's PDF): then `file` names it and the host
// sends it from the disk as the page reads it, never holding it whole.
struct Asset {
  std::string_view data;
  std::string mimeType;
  std::string file;
};

// Looks up an asset by its path below the root ("index.html", "assets/x.js"); none when missing.
using AssetSource = std::function<std::optional<Asset>(std::string_view path)>;

// Answers a bound call: the JSON result, or an error whose text rejects the call.
using CallHandler = std::function<Result<std::string>(uint32_t id, std::string_view argsJSON)>;

// A custom event's handler: the payload as JSON ("null" for none).
using EventHandler = std::function<void(std::string_view payloadJSON)>;

struct AppOptions {
  std::string name;
  std::string description;
  AssetSource assets;
  CallHandler call;
};

class Application {
 public:
  virtual ~Application() = default;

  // The host's name: "gtk" or "browser".
  virtual std::string_view Host() const = 0;

  // Runs the interface loop until Quit; an error when the loop cannot run.
  virtual Status Run() = 0;
  virtual void Quit() = 0;

  // Registers handlers; call before Run. Several handlers of one event all run.
  virtual void On(std::string event, EventHandler handler) = 0;
  // Runs once on a worker thread when the loop has started.
  virtual void OnStarted(std::function<void()> handler) = 0;

  // Sends an event to every page; the payload is JSON ("null" for none).
  virtual void Emit(std::string_view event, std::string_view payloadJSON = "null") = 0;

  virtual Status CreateWindow(WindowOptions options) = 0;
  virtual bool HasWindow(std::string_view name) = 0;
  virtual void ShowWindow(std::string_view name) = 0;
  // Closes the window after its allowClose hook agreed.
  virtual void CloseWindow(std::string_view name) = 0;

  // Native dialogs; block the calling worker thread. An empty path is a cancelled dialog.
  virtual Result<std::string> OpenFileDialog(const OpenDialogOptions& options) = 0;
  virtual Result<std::string> SaveFileDialog(const SaveDialogOptions& options) = 0;

  // Runs work on the interface thread and waits for it.
  virtual void InvokeSync(std::function<void()> work) = 0;

  // Shows the file selected in the file manager.
  virtual Status RevealFile(const std::string& path) = 0;
};

// The host to use: ORVANE_HOST ("gtk" or "browser") when set, else "gtk" when the program was
// built with WebKitGTK and a display is there, else "browser".
std::string ChooseHost();

// An application on the named host; fails for a host that is not built in.
Result<std::unique_ptr<Application>> NewApplication(std::string_view host, AppOptions options);

// The media type of a file name, by its extension.
std::string MimeType(std::string_view path);

// The small script both hosts serve at "/__orvane/runtime.js": window.orvane with call(id,
// args), on(event, fn), off, emit(event, payload), over the host's own transport.
std::string_view RuntimeScript(std::string_view host);

}  // namespace orvane::platform::desktop

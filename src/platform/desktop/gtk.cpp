// The GTK 3 + WebKitGTK host. Every GTK and WebKit call runs on the thread that built the host
// (the interface thread); other threads hand work over through Post and InvokeSync.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/depth.h"
#include "base/json.h"
#include "base/log.h"
#include "base/strings.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/host_common.h"

namespace orvane::platform::desktop {
namespace {

constexpr const char* kScheme = "orvane";
constexpr const char* kOrigin = "orvane://app";

// Whether the address is one of the program's own pages: the program's scheme and host, which
// serve nothing but the embedded front end.
bool OwnPage(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view u = uri;
  const std::string_view origin = kOrigin;
  return u.starts_with(origin) && (u.size() == origin.size() || u[origin.size()] == '/');
}

// An address as the log may show it: its scheme and host only, so that no query or path of a
// page elsewhere (a token, a file name) is written down.
std::string LoggedAddress(const char* uri) {
  if (uri == nullptr) return "no address";
  std::string_view u = uri;
  const size_t scheme = u.find(':');
  if (scheme == std::string_view::npos) return "an address without a scheme";
  if (u.substr(scheme).starts_with("://")) {
    const size_t end = u.find_first_of("/?#", scheme + 3);
    return std::string(u.substr(0, end));
  }
  // Addresses without "//" keep only the scheme, so "mailto:someone" is logged as "mailto:".
  return std::string(u.substr(0, scheme + 1));
}

// Addresses of elsewhere that a click may open in the desktop's own browser.
bool OpensOutside(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view u = uri;
  return u.starts_with("https://") || u.starts_with("http://") || u.starts_with("mailto:");
}

// Both pointers are borrowed: GTK keeps a toplevel until it is destroyed, and the view lives as
// the window's child. The entry must therefore leave windows_ whenever its window goes.
struct GtkWindowEntry {
  WindowOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

class Gtk;

// What a signal handler needs to find its window again. It holds the name, not a pointer to the
// entry, so a signal arriving after the entry was erased finds nothing in windows_ instead of a
// dangling entry.
struct HandlerContext {
  Gtk* host;
  std::string window;
};

// Ties the GTK loop to the workers. A page message enters at OnMessage on the interface thread,
// Handle passes a call to a worker, and the worker's answer returns through Post and Drain to be
// evaluated in the view. Windows are touched on the interface thread only, so windows_ has no
// lock; the queue that other threads fill has one.
class Gtk final : public Application {
 public:
  // Must run on the thread that will later call Run, since its id decides in InvokeSync whether
  // work runs directly. The scheme is registered with this as a bare pointer, before a window can
  // load a page from it.
  explicit Gtk(AppOptions options)
      : options_(std::move(options)), uiThread_(std::this_thread::get_id()) {
    LimitAllocatorPools();
    depth::UseWorkerStacks();
    WebKitWebContext* ctx = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(ctx, kScheme, &Gtk::ServeScheme, this, nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
    // Module scripts load only from a secure, CORS-enabled scheme.
    webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);
  }

  // Worker tasks use this, options_ and the post queue. The wait has to happen here, because the
  // members declared after workers_, the queue and its mutex among them, are destroyed before it.
  ~Gtk() override { workers_.Wait(); }

  std::string_view Host() const override { return "gtk"; }

  Status Run() override {
    // An idle source is dispatched only when the loop iterates, so the start handlers find it
    // running; G_SOURCE_REMOVE keeps them from being started again.
    g_idle_add(
        [](gpointer self) -> gboolean {
          auto* host = static_cast<Gtk*>(self);
          host->handlers_.Started(host->workers_);
          return G_SOURCE_REMOVE;
        },
        this);
    {
      std::lock_guard<std::mutex> lock(postMu_);
      running_ = true;
    }
    gtk_main();
    // ended_ changes under the lock Post takes, so a Post either queues its work before this point
    // or gets false. What is still queued now will not run.
    std::lock_guard<std::mutex> lock(postMu_);
    running_ = false;
    ended_ = true;
    postCv_.notify_all();
    return Ok();
  }

  void Quit() override {
    // gtk_main_quit belongs on the interface thread and needs a running loop. A Quit made before
    // Run stays queued and ends the loop soon after it starts.
    Post([] {
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  void On(std::string event, EventHandler handler) override {
    handlers_.On(std::move(event), std::move(handler));
  }
  void OnStarted(std::function<void()> handler) override {
    handlers_.OnStarted(std::move(handler));
  }

  void Emit(std::string_view event, std::string_view payloadJSON) override {
    // The leading test makes the script do nothing on a page that has not loaded the runtime yet.
    // The event name is quoted, but the payload is pasted in as an expression and so must be valid
    // JSON: event "saved" with {"n":1} calls _event("saved",{"n":1}).
    std::string script = "window.orvane&&window.orvane._event(";
    json::AppendQuoted(script, event);
    script += ",";
    script += payloadJSON.empty() ? std::string_view("null") : payloadJSON;
    script += ");";
    Post([this, script = std::move(script)] {
      for (auto& [name, w] : windows_) {
        // Tested when the script is delivered, not when Emit was called, since the view may have
        // navigated in between.
        if (ShowsOwnPage(w)) Eval(w.view, script);
      }
    });
  }

  Status CreateWindow(WindowOptions options) override {
    Status out = Ok();
    InvokeSync([&] { out = CreateOnUI(std::move(options)); });
    return out;
  }

  bool HasWindow(std::string_view name) override {
    bool has = false;
    InvokeSync([&] { has = windows_.count(std::string(name)) > 0; });
    return has;
  }

  void ShowWindow(std::string_view name) override {
    InvokeSync([&] {
      auto it = windows_.find(std::string(name));
      if (it == windows_.end()) return;
      // show_all serves windows created hidden too, which were realized but not yet shown; present
      // then raises a window that is already on screen.
      gtk_widget_show_all(it->second.window);
      gtk_window_present(GTK_WINDOW(it->second.window));
    });
  }

  void CloseWindow(std::string_view name) override {
    InvokeSync([&] { TryClose(std::string(name)); });
  }

  Result<std::string> OpenFileDialog(const OpenDialogOptions& o) override {
    std::string path;
    InvokeSync([&] {
      // A GTK chooser has one mode, so files win when both files and directories are allowed;
      // folders are offered only when canChooseFiles is false.
      const GtkFileChooserAction action = o.canChooseFiles ? GTK_FILE_CHOOSER_ACTION_OPEN
                                                           : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
      GtkFileChooserNative* d = gtk_file_chooser_native_new(o.title.c_str(), ActiveWindow(),
                                                            action, nullptr, nullptr);
      gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(d), o.canCreateDirectories);
      AddFilters(GTK_FILE_CHOOSER(d), o.filters);
      path = RunChooser(d);
    });
    return path;
  }

  Result<std::string> SaveFileDialog(const SaveDialogOptions& o) override {
    std::string path;
    InvokeSync([&] {
      GtkFileChooserNative* d = gtk_file_chooser_native_new(
          o.message.c_str(), ActiveWindow(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
      gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(d), o.canCreateDirectories);
      // GTK 3 does not ask about an existing file unless told to; with this, the user confirms
      // replacing it inside the dialog.
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(d), TRUE);
      if (!o.filename.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), o.filename.c_str());
      AddFilters(GTK_FILE_CHOOSER(d), o.filters);
      path = RunChooser(d);
    });
    return path;
  }

  void InvokeSync(std::function<void()> work) override {
    // On the interface thread the work runs at once. Queuing it and waiting would block the very
    // thread that has to drain the queue.
    if (std::this_thread::get_id() == uiThread_) {
      work();
      return;
    }
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    const bool posted = Post([&] {
      work();
      // Notifying with mu held keeps the waiter from returning, and so destroying cv on its stack,
      // before notify_all is done.
      std::lock_guard<std::mutex> lock(mu);
      done = true;
      cv.notify_all();
    });
    // The work was not queued, so the caller's result keeps its initial value: a file dialog then
    // returns an empty path, which reads as cancelled.
    if (!posted) return;
    std::unique_lock<std::mutex> lock(mu);
    // A loop that has ended runs nothing more; the caller goes on without the work.
    while (!cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return done; })) {
      // postMu_ is taken here while mu is held. The opposite order does not occur, because Drain
      // releases postMu_ before it runs the work that locks mu.
      std::lock_guard<std::mutex> l(postMu_);
      if (ended_) return;
    }
  }

  // Uses GIO only, so it stays on the calling thread: a worker may wait up to 5000 ms for the file
  // manager without holding up the interface. A missing session bus, an error reply and a timeout
  // all lead to opening the folder instead.
  Status RevealFile(const std::string& path) override {
    GError* err = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &err);
    if (uri == nullptr) {
      std::string msg = err ? err->message : "invalid path";
      g_clear_error(&err);
      return Fail(msg);
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool shown = false;
    if (bus != nullptr) {
      // The "^as" format reads the array up to a null pointer, hence the closing nullptr.
      const gchar* uris[] = {uri, nullptr};
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
          nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply != nullptr) {
        shown = true;
        g_variant_unref(reply);
      }
      g_object_unref(bus);
    }
    g_free(uri);
    if (shown) return Ok();
    // No file manager on the bus: open the folder instead.
    gchar* dir = g_path_get_dirname(path.c_str());
    gchar* dirUri = g_filename_to_uri(dir, nullptr, nullptr);
    g_free(dir);
    // When dirUri is null the launch is skipped and err stays null, which is why the message below
    // has a fallback text.
    const gboolean ok = dirUri && g_app_info_launch_default_for_uri(dirUri, nullptr, &err);
    g_free(dirUri);
    if (!ok) {
      std::string msg = err ? err->message : "cannot open the folder";
      g_clear_error(&err);
      return Fail(msg);
    }
    return Ok();
  }

 private:
  // Queues work for the interface thread, in order; false once the loop has ended.
  bool Post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(postMu_);
    if (ended_) return false;
    queue_.push_back(std::move(work));
    // One idle source serves the whole queue: ten posts made before the loop gets to it schedule a
    // single Drain.
    if (!drainScheduled_) {
      drainScheduled_ = true;
      // Always through the loop: g_main_context_invoke runs the drain at once on a thread that
      // owns the context, or that takes it while no loop runs yet, and the drain's lock is held.
      g_idle_add_full(G_PRIORITY_DEFAULT, &Gtk::Drain, this, nullptr);
    }
    return true;
  }

  // Runs queued work until the queue is empty. The empty test and the clearing of drainScheduled_
  // share one lock, so a concurrent Post either is seen here or schedules a new drain. The lock is
  // released before work(), since work may itself call Post and the mutex is not recursive.
  static gboolean Drain(gpointer self) {
    auto* host = static_cast<Gtk*>(self);
    while (true) {
      std::function<void()> work;
      {
        std::lock_guard<std::mutex> lock(host->postMu_);
        if (host->queue_.empty()) {
          host->drainScheduled_ = false;
          return G_SOURCE_REMOVE;
        }
        work = std::move(host->queue_.front());
        host->queue_.pop_front();
      }
      work();
    }
  }

  // Runs a script without a callback, so its result and its errors go unreported. Call it on the
  // interface thread and only after ShowsOwnPage, as Emit and Answer do.
  static void Eval(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Gives dialogs a parent: the first visible window in the order of the names, focused or not.
  // With none visible, the dialog has no parent.
  GtkWindow* ActiveWindow() {
    for (auto& [name, w] : windows_) {
      if (gtk_widget_get_visible(w.window)) return GTK_WINDOW(w.window);
    }
    return nullptr;
  }

  // "*.png; *.jpg" yields two patterns: each piece is trimmed, and the empty piece after a
  // trailing ";" is skipped. The chooser takes over the new filter's floating reference, so it is
  // not released here.
  static void AddFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& f : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.displayName.c_str());
      for (const std::string& p : strings::Split(f.pattern, ";")) {
        const std::string pattern = strings::TrimSpace(p);
        if (!pattern.empty()) gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }

  // Takes over the reference to d and releases it. The run blocks in a nested main loop, so other
  // interface events are still handled while the dialog is open. Anything but acceptance, or a
  // choice without a local file name, gives an empty path.
  static std::string RunChooser(GtkFileChooserNative* d) {
    std::string path;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
      gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
      if (name != nullptr) path = name;
      g_free(name);
    }
    g_object_unref(d);
    return path;
  }

  // Interface thread only. The name is the key in windows_ and the way signal handlers find their
  // window, so a second window of the same name is refused. The order matters: handlers and
  // policies are connected and the entry is stored before the page is loaded, because OnMessage
  // drops messages from a window it cannot find.
  Status CreateOnUI(WindowOptions o) {
    if (windows_.count(o.name)) return Failf("window {} exists", o.name);
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    auto* ctx = new HandlerContext{this, o.name};
    // Connected before the handler is registered, so that no message can arrive unheard. The
    // closure owns ctx and deletes it when the signal is disconnected or the manager is finalized.
    g_signal_connect_data(ucm, "script-message-received::orvane", G_CALLBACK(&Gtk::OnMessage),
                          ctx, [](gpointer p, GClosure*) { delete static_cast<HandlerContext*>(p); },
                          GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(ucm, "orvane");
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(ucm));
    // The view holds its own reference to the manager from here on.
    g_object_unref(ucm);
    // The view shows the program's pages and nothing else: a navigation elsewhere (a link, a
    // redirect, a script, a file dropped onto the view) is refused, and so is every new window.
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Gtk::OnDecidePolicy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(&Gtk::OnCreate), nullptr);
    // GDK takes colours from 0 to 1, so a channel of 51 becomes 0.2; dividing by 255.0 avoids
    // integer division.
    GdkRGBA bg{o.background.r / 255.0, o.background.g / 255.0, o.background.b / 255.0,
               o.background.a / 255.0};
    webkit_web_view_set_background_color(view, &bg);

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), o.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), o.width, o.height);
    // One side is enough to set the hint: 400 by 0 limits the width and leaves the height without
    // a minimum.
    if (o.minWidth > 0 || o.minHeight > 0) {
      GdkGeometry geo{};
      geo.min_width = o.minWidth;
      geo.min_height = o.minHeight;
      gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geo, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(GTK_WINDOW(win), !o.frameless);
    gtk_window_set_resizable(GTK_WINDOW(win), o.resizable);
    gtk_window_set_keep_above(GTK_WINDOW(win), o.alwaysOnTop);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), o.hideOnTaskbar);
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    // A context of its own, because each closure deletes the one it was given.
    auto* closeCtx = new HandlerContext{this, o.name};
    g_signal_connect_data(win, "delete-event", G_CALLBACK(&Gtk::OnDelete), closeCtx,
                          [](gpointer p, GClosure*) { delete static_cast<HandlerContext*>(p); },
                          GConnectFlags(0));

    const std::string url = std::string(kOrigin) + o.url;
    // Both are copied out before o is moved into the entry.
    const bool hidden = o.hidden;
    std::string name = o.name;
    windows_[name] = GtkWindowEntry{std::move(o), win, view};
    webkit_web_view_load_uri(view, url.c_str());
    if (hidden) {
      // The window is realized but not mapped, so the page can load while nothing appears on the
      // screen until ShowWindow.
      gtk_widget_realize(win);
      gtk_widget_show(GTK_WIDGET(view));
    } else {
      gtk_widget_show_all(win);
    }
    return Ok();
  }

  // The window manager's close request. TRUE keeps the window; FALSE lets GTK destroy it
  // afterwards, so only the entry is removed here, unlike in TryClose.
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer p) {
    auto* ctx = static_cast<HandlerContext*>(p);
    auto it = ctx->host->windows_.find(ctx->window);
    if (it == ctx->host->windows_.end()) return FALSE;
    if (it->second.options.allowClose && !it->second.options.allowClose()) return TRUE;
    ctx->host->windows_.erase(it);
    ctx->host->QuitAfterLastWindow();
    return FALSE;
  }

  // The program ends with its last window, closed by the user or by File › Exit.
  void QuitAfterLastWindow() {
    if (windows_.empty() && gtk_main_level() > 0) gtk_main_quit();
  }

  // Closes on the program's behalf; false when the window is unknown or its hook refuses.
  // gtk_widget_destroy sends no delete-event, so the hook is not asked a second time. The widget
  // pointer is taken out first because erase invalidates the entry.
  bool TryClose(const std::string& name) {
    auto it = windows_.find(name);
    if (it == windows_.end()) return false;
    if (it->second.options.allowClose && !it->second.options.allowClose()) return false;
    GtkWidget* win = it->second.window;
    windows_.erase(it);
    gtk_widget_destroy(win);
    QuitAfterLastWindow();
    return true;
  }

  // Answering TRUE tells WebKit that the decision has been made here; FALSE leaves it to the
  // default handling.
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;  // responses to navigations already allowed
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A string_view must not be built from a null pointer, so a missing address is compared as an
    // empty one.
    const std::string_view u = uri != nullptr ? uri : "";
    // Only navigations can pass, not new windows, even to the program's own pages. The two about:
    // addresses are what empty and srcdoc frames load.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (OwnPage(uri) || u == "about:blank" || u == "about:srcdoc")) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // A link the user clicked goes to the desktop's browser; anything else is only refused.
    if (webkit_navigation_action_is_user_gesture(action) &&
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        OpensOutside(uri)) {
      GError* err = nullptr;
      if (!g_app_info_launch_default_for_uri(uri, nullptr, &err)) {
        log::Printf("window host: cannot open {} in the desktop's browser: {}", LoggedAddress(uri),
                    err != nullptr ? err->message : "no browser");
        g_clear_error(&err);
      }
      return TRUE;
    }
    log::Printf("window host: refused {} to {}",
                type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "a new window" : "a navigation",
                LoggedAddress(uri));
    return TRUE;
  }

  // A script's window.open: no window is made.
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    log::Printf("window host: refused a new window to {}",
                LoggedAddress(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))));
    return nullptr;
  }

  // Whether the window's view shows one of the program's pages; interface thread only.
  bool ShowsOwnPage(const GtkWindowEntry& w) const { return OwnPage(webkit_web_view_get_uri(w.view)); }

  static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer p) {
    auto* ctx = static_cast<HandlerContext*>(p);
    // Only the program's own page speaks to the host: a message from any other page the view
    // was made to show is neither run nor answered.
    auto shown = ctx->host->windows_.find(ctx->window);
    if (shown == ctx->host->windows_.end() || !ctx->host->ShowsOwnPage(shown->second)) {
      log::Printf("window host: dropped a message from {} in window {}",
                  shown == ctx->host->windows_.end() ? std::string("a closed window")
                                                     : LoggedAddress(webkit_web_view_get_uri(shown->second.view)),
                  ctx->window);
      return;
    }
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    gchar* text = jsc_value_to_string(value);
    const size_t size = text ? std::strlen(text) : 0;
    PageMessage page = ReadPageMessage(text ? std::string_view(text, size) : std::string_view());
    g_free(text);
    if (page.tooLarge) {
      // Without a usable seq there is no call to reject; with one, the page's call gets an error
      // instead of staying unanswered.
      if (page.seq > 0) {
        ctx->host->Answer(ctx->window, AnswerScript(page.seq, Fail(std::string(kRequestTooLarge))));
      }
    } else if (page.msg.is_object() && page.msg["kind"].is_string()) {
      ctx->host->Handle(ctx->window, std::move(page.msg));
    }
    ReturnFreedMemory(size);
  }

  void Answer(const std::string& window, std::string script) {
    Post([this, window, script = std::move(script)] {
      auto it = windows_.find(window);
      // The view may have left the program's page while the call ran: the answer is not its.
      if (it != windows_.end() && ShowsOwnPage(it->second)) Eval(it->second.view, script);
    });
  }

  // Runs on the interface thread with a message whose "kind" is known to be a string. Calls go to
  // workers, so a slow one does not block the windows; they may finish in another order, and seq
  // matches each answer to its call. A message that fits no branch, such as a call with id -1, is
  // dropped.
  void Handle(const std::string& window, nlohmann::json msg) {
    const std::string kind = msg["kind"].get<std::string>();
    if (kind == "call" && msg["id"].is_number_unsigned() && msg["seq"].is_number()) {
      const uint32_t id = msg["id"].get<uint32_t>();
      const int64_t seq = msg["seq"].get<int64_t>();
      // The arguments go on as the page wrote them: the call reads them as JSON itself and
      // refuses what is not one array.
      std::string args = msg.contains("args") ? msg["args"].dump() : "";
      // The arguments are already serialized, so the parsed tree is freed before the call is
      // queued and a large message is not held twice.
      msg = nullptr;
      workers_.Go([this, window, id, seq, args = std::move(args)]() mutable {
        Result<std::string> out = options_.call(id, args);
        const size_t size = args.size();
        // Swapping with a temporary gives up the buffer, which clear() would keep, before the
        // answer script is built. The size is read first, since it is zero afterwards.
        std::string().swap(args);
        Answer(window, AnswerScript(seq, out));
        ReturnFreedMemory(size);
      });
    } else if (kind == "emit" && msg["event"].is_string()) {
      std::string data = msg.contains("data") ? msg["data"].dump() : "null";
      handlers_.Dispatch(workers_, msg["event"].get<std::string>(), std::move(data));
    } else if (kind == "close") {
      // Without a name, the window that sent the message is the one closed.
      TryClose(msg["name"].is_string() ? msg["name"].get<std::string>() : window);
    }
  }

  // Answers requests for the program's scheme: "/assets/x.js" is looked up as "assets/x.js" and
  // "/" as "index.html". The runtime path is tested before the asset source, so an asset cannot
  // take its place.
  static void ServeScheme(WebKitURISchemeRequest* request, gpointer self) {
    auto* host = static_cast<Gtk*>(self);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (!path.empty() && path[0] == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    std::string_view data;
    std::string type;
    std::string file;
    bool found = false;
    if (path == "__orvane/runtime.js") {
      data = RuntimeScript("gtk");
      type = "text/javascript; charset=utf-8";
      found = true;
    } else if (path.find("..") == std::string::npos && host->options_.assets) {
      if (auto asset = host->options_.assets(path)) {
        data = asset->data;
        type = asset->mimeType;
        file = asset->file;
        found = true;
      }
    }
    if (found && !file.empty()) {
      // From the disk as WebKit reads it.
      GFile* f = g_file_new_for_path(file.c_str());
      GError* err = nullptr;
      GFileInputStream* in = g_file_read(f, nullptr, &err);
      GFileInfo* info = in ? g_file_input_stream_query_info(in, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, &err) : nullptr;
      g_object_unref(f);
      // Either the open or the size query failed, and err holds the reason. The stream exists only
      // in the second case.
      if (info == nullptr) {
        if (in) g_object_unref(in);
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
      }
      WebKitURISchemeResponse* response =
          webkit_uri_scheme_response_new(G_INPUT_STREAM(in), g_file_info_get_size(info));
      g_object_unref(info);
      // The response takes the bare type: "text/html; charset=utf-8" becomes "text/html", and
      // "image/png", without a ";", stays whole.
      const std::string mime = type.substr(0, type.find(';'));
      webkit_uri_scheme_response_set_content_type(response, mime.c_str());
      webkit_uri_scheme_response_set_status(response, 200, nullptr);
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      // The response and the request keep their own references, so the stream outlives this
      // function while WebKit reads it.
      g_object_unref(in);
      return;
    }
    if (!found) {
      GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
    // The embedded bytes live as long as the program.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(data.data(), static_cast<gssize>(data.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(data.size()));
    const std::string mime = type.substr(0, type.find(';'));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // Not changed after construction, which lets workers read call without a lock.
  AppOptions options_;
  std::thread::id uiThread_;
  EventHandlers handlers_;
  Workers workers_;
  std::map<std::string, GtkWindowEntry> windows_;  // interface thread only

  // Guards the queue and the flags below. It must not be held while queued work runs.
  std::mutex postMu_;
  std::condition_variable postCv_;
  // First in, first out, so events and answers reach a page in the order they were posted.
  std::deque<std::function<void()>> queue_;
  bool drainScheduled_ = false;
  bool running_ = false;
  bool ended_ = false;
};

}  // namespace

// Tested once, and the result holds for the life of the process. The environment is looked at
// first, so without a display GTK is not even started; gtk_init_check reports failure where
// gtk_init would end the program. The first call initialises GTK, so it belongs on the interface
// thread.
bool GtkDisplayAvailable() {
  static const bool available = [] {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    if ((x == nullptr || *x == '\0') && (w == nullptr || *w == '\0')) return false;
    return gtk_init_check(nullptr, nullptr) == TRUE;
  }();
  return available;
}

// GTK must be initialised by now; NewApplication sees to that by calling GtkDisplayAvailable
// first.
std::unique_ptr<Application> NewGtkApplication(AppOptions options) {
  return std::make_unique<Gtk>(std::move(options));
}

}  // namespace orvane::platform::desktop

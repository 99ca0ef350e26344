// The GTK host under Xvfb keeps to its own page. The main window's page is answered; every
// attempt to take the view elsewhere (an address of another origin, a file, a data page, a
// script's own navigation, a new window) is refused and leaves the page as it was. Then the
// view is steered to a page of another origin past the host's navigation check (as the web
// inspector could): that page's bound call to SaveConnection and its event are dropped, the
// connection catalogue stays as it was, and neither the call's answer nor a host event reaches
// the page. Exits 0 on success.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/bindings.h"
#include "base/log.h"
#include "platform/desktop/desktop.h"

namespace desktop = orvane::platform::desktop;

namespace {

uint32_t OperationID(std::string_view name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : "main.App." + std::string(name)) h = (h ^ c) * 16777619u;
  return h;
}

// The program's page: it asks for the connections once and notes the answer.
std::string OwnPage() {
  return "<!doctype html><html><body><script src=\"/__orvane/runtime.js\"></script><script>"
         "window.own = 'loaded';"
         "orvane.call(" + std::to_string(OperationID("ListConnections")) +
         ", []).then(function () { window.ownAnswer = 'answered'; });"
         "</script></body></html>";
}

// A page of another origin speaking the host's protocol: it catches whatever answer or event
// the host would send, and asks to save a connection and to emit an event.
std::string ForeignPage() {
  return "<!doctype html><html><body><script>"
         "window.orvane = { _answer: function () { window.heard = 'answer'; },"
         "                  _event: function (e) { window.heard = 'event ' + e; } };"
         "var post = function (m) { window.webkit.messageHandlers.orvane.postMessage(JSON.stringify(m)); };"
         "post({ kind: 'call', seq: 1, id: " + std::to_string(OperationID("SaveConnection")) +
         ", args: [{ name: 'Taken', provider: 'sqlite', database: '/tmp/taken.db' }] });"
         "post({ kind: 'emit', event: 'guard:foreign', data: null });"
         "post({ kind: 'close', name: 'main' });"
         "window.posted = 'yes';"
         "</script></body></html>";
}

WebKitWebView* TheView() {
  WebKitWebView* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (!GTK_IS_BIN(w->data)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(windows);
  return found;
}

int ViewCount() {
  int n = 0;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (!GTK_IS_BIN(w->data)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) ++n;
  }
  g_list_free(windows);
  return n;
}

struct Reading {
  std::mutex mu;
  std::string text;
  bool done = false;
};

void OnText(GObject* source, GAsyncResult* result, gpointer data) {
  auto* reading = static_cast<Reading*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::string text = "error";
  if (value != nullptr) {
    gchar* s = jsc_value_to_string(value);
    text = s;
    g_free(s);
    g_object_unref(value);
  }
  if (error != nullptr) g_error_free(error);
  std::lock_guard lock(reading->mu);
  reading->text = text;
  reading->done = true;
}

// Set once the interface loop has ended: nothing waited for can come any more.
std::atomic<bool> loopEnded{false};

template <class F>
bool WaitFor(F condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end && !loopEnded) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  char home[] = "/tmp/orvane-gtk-guard-XXXXXX";
  if (mkdtemp(home) == nullptr) return 2;
  setenv("HOME", home, 1);
  unsetenv("XDG_CONFIG_HOME");

  std::mutex logMu;
  std::vector<std::string> logLines;
  orvane::log::SetSink([&](std::string_view line) {
    std::lock_guard lock(logMu);
    logLines.emplace_back(line);
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
  auto logged = [&](std::string_view what) {
    std::lock_guard lock(logMu);
    int n = 0;
    for (const auto& l : logLines) n += l.find(what) != std::string::npos;
    return n;
  };

  auto app = orvane::app::NewApp();
  orvane::app::App* svc = app.get();
  if (auto init = svc->InitWithProgress([](const std::string&) {}); !init) {
    std::fprintf(stderr, "gtk guard: %s\n", init.error().message().c_str());
    return 1;
  }
  std::atomic<int> calls{0};
  const std::string ownPage = OwnPage();
  desktop::AppOptions options;
  options.assets = [&ownPage](std::string_view path) -> std::optional<desktop::Asset> {
    if (path == "index.html") return desktop::Asset{ownPage, "text/html"};
    return std::nullopt;
  };
  options.call = [svc, &calls](uint32_t id, std::string_view args) {
    ++calls;
    return orvane::app::Bindings().Call(*svc, id, args);
  };
  auto host = desktop::NewApplication("gtk", std::move(options));
  if (!host) {
    std::fprintf(stderr, "gtk guard: %s\n", host.error().message().c_str());
    return 1;
  }
  desktop::Application& window = **host;
  app->SetDesktop(&window);
  std::atomic<bool> foreignEvent{false};
  window.On("guard:foreign", [&](std::string_view) { foreignEvent = true; });

  desktop::WindowOptions mainWindow;
  mainWindow.name = "main";
  mainWindow.title = "guard";
  mainWindow.url = "/";
  if (!window.CreateWindow(mainWindow)) return 1;

  // The result of an expression in the view's page ("error" when it could not run).
  auto read = [&window](const std::string& expression) {
    Reading reading;
    window.InvokeSync([&] {
      if (WebKitWebView* view = TheView()) {
        webkit_web_view_evaluate_javascript(view, expression.c_str(), -1, nullptr, nullptr, nullptr, &OnText,
                                            &reading);
      }
    });
    WaitFor(
        [&] {
          std::lock_guard lock(reading.mu);
          return reading.done;
        },
        std::chrono::seconds(10));
    std::lock_guard lock(reading.mu);
    return reading.text;
  };
  auto uri = [&window] {
    std::string out;
    window.InvokeSync([&] {
      if (WebKitWebView* view = TheView()) {
        const gchar* u = webkit_web_view_get_uri(view);
        out = u != nullptr ? u : "";
      }
    });
    return out;
  };

  std::vector<std::string> failures;
  auto check = [&failures](bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok) failures.push_back(what);
  };

  std::thread driver([&] {
    const bool answered =
        WaitFor([&] { return read("String(window.ownAnswer)") == "answered"; }, std::chrono::seconds(60));
    check(answered, "the program's page is answered");
    const std::string ownURI = uri();
    check(ownURI.starts_with("orvane://app/"), "the view shows the program's page (" + ownURI + ")");

    // Navigations away, asked by the host's caller and by the page's own script.
    struct Attempt {
      std::string what, logLine;
      std::function<void()> go;
    };
    auto load = [&window](const char* target) {
      return [&window, target] {
        window.InvokeSync([&] { webkit_web_view_load_uri(TheView(), target); });
      };
    };
    auto script = [&read](const char* code) { return [&read, code] { read(code); }; };
    const Attempt attempts[] = {
        {"an address of another origin", "refused a navigation to http://127.0.0.1:9", load("http://127.0.0.1:9/x?token=t")},
        {"a file, as a drop onto the view would", "refused a navigation to file:", load("file:///etc/hostname")},
        {"a data page", "refused a navigation to data:", load("data:text/html,<p>x</p>")},
        {"the page's own script", "refused a navigation to http://127.0.0.1:8",
         script("location.href = 'http://127.0.0.1:8/'; 'ok'")},
        {"a new window", "refused a new window to http://127.0.0.1:7", script("window.open('http://127.0.0.1:7/'); 'ok'")},
        {"a new window of the program's page", "refused a new window to orvane://app", script("window.open('/'); 'ok'")},
    };
    // Scripts may open windows here, so that a new window reaches the host's decision.
    window.InvokeSync([] {
      webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(TheView()), TRUE);
    });
    for (const Attempt& a : attempts) {
      const int before = logged(a.logLine);
      a.go();
      const bool refused = WaitFor([&] { return logged(a.logLine) > before; }, std::chrono::seconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      int views = 0;
      window.InvokeSync([&] { views = ViewCount(); });
      check(refused && uri() == ownURI && read("String(window.own)") == "loaded" && views == 1,
            "refused: " + a.what);
    }
    check(logged("127.0.0.1:9/x") == 0 && logged("token=") == 0, "the log holds no path or query of a refused address");

    // Past the host's check: the view shows a page of another origin.
    const auto before = svc->ListConnections();
    const int callsBefore = calls.load();
    const int droppedBefore = logged("dropped a message from http://127.0.0.1:9");
    window.InvokeSync([&] {
      WebKitWebView* view = TheView();
      // The test hook: every handler of the view's navigation decisions taken off, as a
      // debugger or the web inspector could.
      const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
      int removed = 0;
      for (gulong h; (h = g_signal_handler_find(view, G_SIGNAL_MATCH_ID, signal, 0, nullptr, nullptr, nullptr)) != 0;
           ++removed) {
        g_signal_handler_disconnect(view, h);
      }
      std::printf("test hook: %d navigation check(s) taken off the view\n", removed);
      const std::string page = ForeignPage();
      webkit_web_view_load_html(view, page.c_str(), "http://127.0.0.1:9/");
    });
    const bool posted = WaitFor([&] { return read("String(window.posted)") == "yes"; }, std::chrono::seconds(20));
    check(posted && uri().starts_with("http://127.0.0.1:9/"), "the view was steered to another origin (" + uri() + ")");
    const bool dropped = WaitFor([&] { return logged("dropped a message from http://127.0.0.1:9") >= droppedBefore + 3; },
                                 std::chrono::seconds(10));
    check(dropped, "the foreign page's call, event and close were dropped and logged");
    window.Emit("guard:hostEvent", "null");
    // Time for an answer or event that would have been sent to arrive.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    check(read("String(window.heard)") == "undefined", "no answer or event reached the foreign page");
    check(calls.load() == callsBefore, "no bound call ran");
    check(!foreignEvent.load(), "the foreign page's event reached no handler");
    bool stillOpen = false;
    window.InvokeSync([&] { stillOpen = ViewCount() == 1; });
    check(stillOpen, "the foreign page could not close the window");
    const auto after = svc->ListConnections();
    check(before && after && before->size() == after->size() && after->size() == 0,
          "the connection catalogue is unchanged");
    window.Quit();
  });
  std::thread([&window] {
    std::this_thread::sleep_for(std::chrono::seconds(150));
    std::fprintf(stderr, "gtk guard: timed out\n");
    window.Quit();
  }).detach();
  (void)window.Run();
  loopEnded = true;
  driver.join();
  orvane::log::SetSink({});
  std::fflush(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  _exit(failures.empty() ? 0 : 1);
}

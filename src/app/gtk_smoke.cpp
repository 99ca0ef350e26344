// Smoke test of the GTK host, run under Xvfb: both windows open, the splash page hears the
// start-up progress, the main page's bound call is answered, and the real front end in the main
// window reaches the status "Ready" and starts the PDF viewer's worker. A picture of the main window is written to the folder given
// as the first argument (main-window.png) and must show the frame, not a blank page. Exits 0 on
// success.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/assets.h"
#include "app/bindings.h"
#include "app/splash.h"
#include "platform/desktop/desktop.h"

namespace desktop = orvane::platform::desktop;

namespace {

// The splash page, echoing what it hears back to the host.
constexpr std::string_view kSplash = R"(<!doctype html><html><body>
<script src="/__orvane/runtime.js"></script>
<script>
  orvane.on("splash:progress", function (t) { orvane.emit("smoke:progress", t); });
  orvane.on("splash:dismiss", function () { orvane.emit("splash:fade-complete"); });
  orvane.emit("splash:ui-ready");
</script></body></html>)";

// The web view of the main window (the one not showing the splash page); interface thread only.
WebKitWebView* MainView() {
  WebKitWebView* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr && found == nullptr; w = w->next) {
    if (!GTK_IS_BIN(w->data)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child == nullptr || !WEBKIT_IS_WEB_VIEW(child)) continue;
    const gchar* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
    if (uri != nullptr && std::string_view(uri).find("splash") == std::string_view::npos) {
      found = WEBKIT_WEB_VIEW(child);
    }
  }
  g_list_free(windows);
  return found;
}

// What the main page shows and what its picture held, filled in by WebKit's callbacks.
struct Probe {
  std::mutex mu;
  std::string status;
  std::string worker;
  bool shotDone = false;
  std::string shotError;
  int shotWidth = 0, shotHeight = 0;
  size_t colours = 0;
  double dominantShare = 1;
};

// The text a page expression gave, stored in the probe field passed as the callback's data.
struct Reading {
  Probe* probe;
  std::string Probe::*field;
};

void OnText(GObject* source, GAsyncResult* result, gpointer data) {
  auto* reading = static_cast<Reading*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::string text;
  if (value != nullptr) {
    if (jsc_value_is_string(value)) {
      gchar* s = jsc_value_to_string(value);
      text = s;
      g_free(s);
    }
    g_object_unref(value);
  }
  if (error != nullptr) g_error_free(error);
  std::lock_guard lock(reading->probe->mu);
  reading->probe->*(reading->field) = text;
}

// Writes the picture and measures how much of it is one colour: a blank or unpainted view is
// (nearly) a single colour, the frame with its menus, tabs and texts is not.
void OnSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::lock_guard lock(probe->mu);
  probe->shotDone = true;
  if (surface == nullptr) {
    probe->shotError = error != nullptr ? error->message : "no picture";
    if (error != nullptr) g_error_free(error);
    return;
  }
  const char* path = static_cast<const char*>(g_object_get_data(source, "smoke-shot-path"));
  if (cairo_surface_write_to_png(surface, path) != CAIRO_STATUS_SUCCESS) {
    probe->shotError = std::string("cannot write ") + path;
  }
  cairo_surface_t* image = cairo_surface_map_to_image(surface, nullptr);
  int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  int stride = cairo_image_surface_get_stride(image);
  const unsigned char* pixels = cairo_image_surface_get_data(image);
  std::map<uint32_t, size_t> counts;
  for (int y = 0; pixels != nullptr && y < height; y++) {
    const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; x++) counts[row[x]]++;
  }
  size_t dominant = 0;
  for (const auto& [colour, n] : counts) dominant = std::max(dominant, n);
  probe->shotWidth = width;
  probe->shotHeight = height;
  probe->colours = counts.size();
  probe->dominantShare =
      width * height > 0 ? static_cast<double>(dominant) / (static_cast<double>(width) * height) : 1;
  cairo_surface_unmap_image(surface, image);
  cairo_surface_destroy(surface);
}

// Waits up to the limit for the condition, checking every 100 ms.
template <class F>
bool WaitFor(F condition, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path outDir = argc > 1 ? argv[1] : ".";
  std::error_code mkdirError;
  std::filesystem::create_directories(outDir, mkdirError);
  const std::string shotPath = (outDir / "main-window.png").string();

  char home[] = "/tmp/orvane-gtk-smoke-XXXXXX";
  if (mkdtemp(home) == nullptr) return 2;
  setenv("HOME", home, 1);
  unsetenv("XDG_CONFIG_HOME");

  auto app = orvane::app::NewApp();
  orvane::app::App* svc = app.get();
  desktop::AppOptions options;
  options.assets = [](std::string_view path) -> std::optional<desktop::Asset> {
    if (path == "splash.html") return desktop::Asset{kSplash, "text/html"};
    return orvane::app::PageAsset(path);
  };
  options.call = [svc](uint32_t id, std::string_view args) {
    return orvane::app::Bindings().Call(*svc, id, args);
  };
  auto host = desktop::NewApplication("gtk", std::move(options));
  if (!host) {
    std::fprintf(stderr, "gtk smoke: %s\n", host.error().message().c_str());
    return 1;
  }
  desktop::Application& window = **host;
  app->SetDesktop(&window);

  std::atomic<bool> progress{false}, frontend{false}, shown{false}, mainOpen{false}, ready{false},
      workerStarted{false};
  Probe probe;
  Reading statusReading{&probe, &Probe::status}, workerReading{&probe, &Probe::worker};
  // Evaluates the expression in the main page until the probe field reads the wanted text.
  auto readUntil = [&window](const char* expression, Reading& reading, std::string_view want) {
    return WaitFor(
        [&] {
          window.InvokeSync([&] {
            if (WebKitWebView* view = MainView()) {
              webkit_web_view_evaluate_javascript(view, expression, -1, nullptr, nullptr, nullptr,
                                                  &OnText, &reading);
            }
          });
          std::lock_guard lock(reading.probe->mu);
          return reading.probe->*(reading.field) == want;
        },
        std::chrono::seconds(30));
  };
  window.On("smoke:progress", [&](std::string_view) { progress = true; });
  // The main page emits this only after its GetReport call was answered.
  window.On("app:frontend-ready", [&](std::string_view) { frontend = true; });
  window.On("splash:fade-complete", [&](std::string_view) {
    shown = true;
    // Let revealMain show the main window, read the page's status bar until it says "Ready",
    // take the picture, then end.
    std::thread([&window, &mainOpen, &ready, &workerStarted, &probe, &statusReading, &workerReading,
                 &readUntil, shotPath] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      mainOpen = window.HasWindow("main") && !window.HasWindow("splash");
      ready = mainOpen && readUntil("document.querySelector('[data-testid=status]')?.textContent ?? ''",
                                    statusReading, "Ready");
      // The PDF viewer's worker is a module script served through the custom scheme; it
      // announces itself with a first message once loaded.
      if (ready) {
        window.InvokeSync([] {
          if (WebKitWebView* view = MainView()) {
            webkit_web_view_evaluate_javascript(
                view,
                "window.smokeWorker = 'loading';"
                "try { const w = new Worker('/pdfjs/pdf.worker.min.mjs', { type: 'module' });"
                "  w.onmessage = () => { window.smokeWorker = 'started'; };"
                "  w.onerror = (e) => { window.smokeWorker = 'error: ' + (e.message || 'failed'); };"
                "} catch (e) { window.smokeWorker = 'error: ' + e.message; } 'ok'",
                -1, nullptr, nullptr, nullptr, nullptr, nullptr);
          }
        });
        workerStarted = readUntil("String(window.smokeWorker)", workerReading, "started");
      }
      if (ready) {
        // One more frame after the status changed, so the picture holds what it says.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        window.InvokeSync([&] {
          if (WebKitWebView* view = MainView()) {
            g_object_set_data_full(G_OBJECT(view), "smoke-shot-path", g_strdup(shotPath.c_str()),
                                   g_free);
            webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                         WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, &OnSnapshot,
                                         &probe);
          }
        });
        WaitFor(
            [&] {
              std::lock_guard lock(probe.mu);
              return probe.shotDone;
            },
            std::chrono::seconds(20));
      }
      window.Quit();
    }).detach();
  });
  orvane::app::SplashController splash(
      window, {[svc](std::function<void(const std::string&)> p) { return svc->InitWithProgress(std::move(p)); },
               [svc] { return svc->OpenStartupLog(); }});
  if (!splash.start()) return 1;
  std::thread([&window] {
    std::this_thread::sleep_for(std::chrono::seconds(90));
    std::fprintf(stderr, "gtk smoke: timed out\n");
    window.Quit();
  }).detach();
  (void)window.Run();
  bool drawn;
  {
    std::lock_guard lock(probe.mu);
    std::printf(
        "progress seen: %d, main page answered: %d, splash dismissed: %d, main shown: %d, "
        "status: \"%s\", pdf.js worker: \"%s\"\n",
        progress.load(), frontend.load(), shown.load(), mainOpen.load(), probe.status.c_str(),
        probe.worker.c_str());
    std::printf("picture %s: %dx%d, %zu colours, the commonest covers %.1f%%%s%s\n",
                shotPath.c_str(), probe.shotWidth, probe.shotHeight, probe.colours,
                probe.dominantShare * 100, probe.shotError.empty() ? "" : ", error: ",
                probe.shotError.c_str());
    // The frame draws menus, a toolbar, tabs and texts: many colours, none covering almost all.
    drawn = probe.shotDone && probe.shotError.empty() && probe.shotWidth >= 1024 &&
            probe.colours >= 16 && probe.dominantShare < 0.97;
  }
  std::fflush(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  _exit(progress && frontend && shown && mainOpen && ready && workerStarted && drawn ? 0 : 1);
}

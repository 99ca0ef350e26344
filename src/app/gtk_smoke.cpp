// Smoke test of the GTK host, run under Xvfb: both windows open, the splash page hears the
// start-up progress, and the main page's bound call is answered. Exits 0 on success.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

}  // namespace

int main() {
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

  std::atomic<bool> progress{false}, frontend{false}, shown{false}, mainOpen{false};
  window.On("smoke:progress", [&](std::string_view) { progress = true; });
  // The main page emits this only after its GetReport call was answered.
  window.On("app:frontend-ready", [&](std::string_view) { frontend = true; });
  window.On("splash:fade-complete", [&](std::string_view) {
    shown = true;
    // Let revealMain show the main window, then end.
    std::thread([&window, &mainOpen] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      mainOpen = window.HasWindow("main") && !window.HasWindow("splash");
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
  std::printf("progress seen: %d, main page answered: %d, splash dismissed: %d, main shown: %d\n",
              progress.load(), frontend.load(), shown.load(), mainOpen.load());
  std::fflush(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  _exit(progress && frontend && shown && mainOpen ? 0 : 1);
}

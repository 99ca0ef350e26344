// The program: the application service behind the splash and main windows.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/assets.h"
#include "app/bindings.h"
#include "app/splash.h"
#include "base/log.h"
#include "platform/desktop/desktop.h"

namespace desktop = orvane::platform::desktop;

int main(int argc, char** argv) {
  // Both listing options answer from the binding table alone and return before an App or a window
  // exists.
  if (argc > 1 && std::strcmp(argv[1], "--print-bindings") == 0) {
    std::printf("%s\n", orvane::app::Bindings().ListJSON().c_str());
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--print-binding-types") == 0) {
    std::fputs(orvane::app::Bindings().TypeScriptModule().c_str(), stdout);
    return 0;
  }
  // Declared before the window, so an early return destroys the window first and the raw pointer
  // captured by its callbacks still points at a live service.
  std::unique_ptr<orvane::app::App> app = orvane::app::NewApp();
  orvane::app::App* svc = app.get();

  desktop::AppOptions options;
  options.name = "Orvane Report Designer";
  options.description = "GIS report designer for Orvane Report Server";
  options.assets = orvane::app::PageAsset;
  // A call arrives as a numeric id with its arguments as text; the binding table finds the method
  // and runs it on this one service.
  options.call = [svc](uint32_t id, std::string_view args) {
    return orvane::app::Bindings().Call(*svc, id, args);
  };
  auto host = desktop::NewApplication(desktop::ChooseHost(), std::move(options));
  if (!host) {
    orvane::log::Print(host.error().message());
    return 1;
  }
  std::unique_ptr<desktop::Application> window = std::move(*host);
  // The service only borrows the window, which main owns. It is set before the splash starts,
  // since the splash can begin the service's initialisation.
  app->SetDesktop(window.get());

  orvane::app::SplashController splash(
      *window, {[svc](std::function<void(const std::string&)> progress) {
                  return svc->InitWithProgress(std::move(progress));
                },
                [svc] { return svc->OpenStartupLog(); }});
  if (auto started = splash.start(); !started) {
    orvane::log::Print(started.error().message());
    return 1;
  }
  // On failure _exit skips destructors and stdio's own flushing, hence the fflush before it.
  if (auto run = window->Run(); !run) {
    orvane::log::Print(run.error().message());
    std::fflush(nullptr);
    _exit(1);
  }
  app->Shutdown();
  std::fflush(nullptr);
  // Calls and timers may still be on their threads; nothing is left to write.
  _exit(0);
}

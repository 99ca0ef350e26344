/*
 * Chooses which window host the program runs on, builds it, and supplies the media types and the
 * page script. The name ChooseHost returns goes to NewApplication, which refuses a host it cannot
 * make, and the same name selects the variant of the script. The GTK paths exist only in a build
 * with ORVANE_HAVE_WEBKIT.
 */
#include "platform/desktop/desktop.h"

#include <cstdlib>

#include "base/paths.h"
#include "base/strings.h"
#include "platform/desktop/browser.h"

namespace orvane::platform::desktop {

#ifdef ORVANE_HAVE_WEBKIT
std::unique_ptr<Application> NewGtkApplication(AppOptions options);
bool GtkDisplayAvailable();
#endif

// runtime.js, embedded at build time.
extern const char kRuntimeScript[];

std::string ChooseHost() {
  const char* forced = std::getenv("ORVANE_HOST");
  // The name is not checked here: " GTK " becomes "gtk", while an unknown name is refused later by
  // NewApplication.
  if (forced != nullptr && *forced != '\0') return strings::ToLower(strings::TrimSpace(forced));
#ifdef ORVANE_HAVE_WEBKIT
  if (GtkDisplayAvailable()) return "gtk";
#endif
  return "browser";
}

Result<std::unique_ptr<Application>> NewApplication(std::string_view host, AppOptions options) {
  if (host == "browser") return std::unique_ptr<Application>(NewBrowserApplication(std::move(options)));
#ifdef ORVANE_HAVE_WEBKIT
  if (host == "gtk") {
    // A forced "gtk" skipped the display test in ChooseHost, so it is made here; it also
    // initialises GTK before the host is built.
    if (!GtkDisplayAvailable()) return Fail("gtk host: no display");
    return NewGtkApplication(std::move(options));
  }
#endif
  return Failf("window host {} is not available", strings::Quote(host));
}

std::string MimeType(std::string_view path) {
  const std::string ext = strings::ToLower(paths::Ext(path));
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return std::string(type);
  }
  return "application/octet-stream";
}

std::string_view RuntimeScript(std::string_view host) {
  // Built once and kept, because the returned view points into these strings and the GTK host
  // streams them without copying.
  static const std::string browser = strings::ReplaceAll(kRuntimeScript, "@HOST@", "browser");
  static const std::string gtk = strings::ReplaceAll(kRuntimeScript, "@HOST@", "gtk");
  return host == "gtk" ? gtk : browser;
}

}  // namespace orvane::platform::desktop

// The loopback browser host: serves the pages and the bridge on 127.0.0.1 and a free port.
//
//   GET  /<asset>                   the embedded files ("/" is index.html)
//   GET  /__orvane/runtime.js       the page side of the bridge
//   POST /__orvane/call/<id>        a bound call; the body is the JSON array of arguments;
//                                   answers {"result":…} or {"error":"…"}
//   POST /__orvane/emit             {"event":…,"data":…} from the page
//   GET  /__orvane/events           server-sent events {"event":…,"data":…}
//   POST /__orvane/dialog           a page's answer to a "host:dialog" request
//   POST /__orvane/close            {"name":…}: the page asks to close its window
//
// Every request carries the per-run token: in the start address (?token=), then in the
// SameSite=Strict cookie it sets, or in the X-Orvane-Token header. Host must name the loopback
// address and port, and an Origin, when sent, must be this host. Anything else gets 403.
#pragma once

#include <memory>
#include <string>

#include "platform/desktop/desktop.h"

namespace orvane::platform::desktop {

class BrowserApplication : public Application {
 public:
  // Binds the port (Run does it when not done yet); the address is known afterwards.
  virtual Status Start() = 0;
  // "http://127.0.0.1:<port>"
  virtual std::string Origin() const = 0;
  virtual int Port() const = 0;
  virtual const std::string& Token() const = 0;
  // The address of a page with the token, e.g. StartAddress("/splash.html").
  virtual std::string StartAddress(std::string_view page) const = 0;
};

std::unique_ptr<BrowserApplication> NewBrowserApplication(AppOptions options);

}  // namespace orvane::platform::desktop

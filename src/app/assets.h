// The pages the window host serves: the front end's built files when they were there at build
// time (frontend/dist), else the small pages beside this file.
#pragma once

#include <optional>
#include <string_view>

#include "platform/desktop/desktop.h"

namespace orvane::app {

std::optional<platform::desktop::Asset> PageAsset(std::string_view path);

}  // namespace orvane::app

// The pages the window host serves: the front end's built files when they were there at build
// time (frontend/dist), else the small pages beside this file.
#pragma once

#include <optional>
#include <string_view>

#include "platform/desktop/desktop.h"

namespace orvane::app {

std::optional<platform::desktop::Asset> PageAsset(std::string_view path);

// Serves a preview's PDF file at an address of its own, below "preview-pdf/" with a random name,
// until two newer ones replace it; answers the address ("/preview-pdf/<name>.pdf"). The host
// sends it from the disk.
std::string ServePreviewPdf(const std::string& file);

}  // namespace orvane::app

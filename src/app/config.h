// Where the program keeps its configuration.
#pragma once

#include <string>

namespace orvane::app {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; "" when neither is known.
std::string UserConfigRoot();
// UserConfigRoot() + "/Orvane Report Studio", or that folder in the working folder.
std::string ConfigFolder();

}  // namespace orvane::app

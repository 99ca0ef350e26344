// Base64 text of bytes (RFC 4648).
#pragma once

#include <string>
#include <string_view>

namespace orvane::base64 {

// The standard alphabet with "=" padding: data: addresses, Basic logins, binary cells.
std::string Encode(std::string_view data);

// The URL-safe alphabet without padding, as JSON Web Tokens take it.
std::string EncodeURL(std::string_view data);

}  // namespace orvane::base64

// Screening of a JSON document's web address before it is stored: the address's form, host
// names that name local or internal services, and literal IP addresses. Host names are not
// looked up here; the download screens the addresses it dials.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/url.h"

namespace orvane::docsource::jsonurl {

inline constexpr std::string_view kNotValid = "JSON URL is not valid";
inline constexpr std::string_view kNotAllowed = "JSON URL is not allowed";

// Nothing for an http(s) address without user information whose host passes the screen.
Status Validate(std::string_view rawURL);

Result<url::ParsedURL> parseURL(std::string_view rawURL);
// Without name resolution.
Status screen(const url::ParsedURL& u, bool permitPrivate);
bool blockedHost(std::string_view host);
bool ambiguousNumericHost(std::string_view host);
// An IPv4 (4 bytes) or IPv6 (16 bytes) address.
bool allowedIP(const std::vector<uint8_t>& ip, bool permitPrivate);

}  // namespace orvane::docsource::jsonurl

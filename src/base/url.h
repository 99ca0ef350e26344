// The part of Go's net/url that the data-file rules depend on: parsing a reference into its
// components and writing it out again.
#pragma once

#include <map>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

namespace orvane::url {

struct ParsedURL {
  std::string scheme;  // lower-cased
  std::string opaque;
  std::string user;  // raw user information, without the "@"
  bool hasUser = false;
  bool omitHost = false;  // "scheme:/path" has no authority to write back
  std::string host;       // decoded, with port
  std::string path;       // decoded
  std::string rawPath;    // as written, when it differs from the default escaping
  std::string rawQuery;
  bool forceQuery = false;
  std::string fragment;  // decoded
  bool hasFragment = false;

  // The reference written out again (url.URL.String).
  std::string String() const;
  // The host without port and IPv6 brackets (url.URL.Hostname).
  std::string Hostname() const;
};

// url.Parse: nullopt where Go reports an error.
std::optional<ParsedURL> ParseURL(std::string_view raw);

// The address without user name and password and without query parameters that carry
// credentials (password, token, key, secret, signature ...). Anything that is not an absolute
// address comes back unchanged. Every address that goes into a message or a log passes here.
std::string StripURLCredentials(std::string_view url);

// url.QueryEscape: a query component, blank as "+".
std::string QueryEscape(std::string_view s);
// url.Values.Encode: key=value pairs escaped as query components, keys in alphabetical order.
std::string EncodeQuery(const std::map<std::string, std::string>& values);

// url.Values: a query's values by key, keys in byte order.
using QueryValues = std::map<std::string, std::vector<std::string>>;
// url.QueryUnescape: nullopt for a broken escape.
std::optional<std::string> QueryUnescape(std::string_view s);
// url.ParseQuery, pairs with broken escapes dropped.
QueryValues ParseQuery(std::string_view rawQuery);
std::string EncodeQuery(const QueryValues& values);

// url.PathEscape: one path segment ("/" escaped, blank as %20).
std::string PathEscape(std::string_view s);

}  // namespace orvane::url

/*
 * Settles how a remote files source authenticates, checks those settings and keeps secrets out of
 * messages. For header authentication the names lie in the option httpHeaderKeys as a JSON list
 * and the values in the password as a JSON object of name to value, so the two are parsed, merged
 * and encoded separately. NormalizeAuthOptions brings a configuration into the form that the two
 * checks, ValidateHTTPHeaders and RequireHTTPSForCredentials, read. Error texts pass through the
 * redaction functions before they are shown.
 */
#include "provider/duckdb/auth.h"

#include <set>

#include "base/json.h"
#include "base/strings.h"
#include "provider/duckdb/files.h"

namespace orvane::provider::duckdb {

// Case and surrounding spaces do not matter: " Bearer_Token " gives bearer. A word that is not
// listed, a misspelt one included, gives none and not an error.
std::string NormalizeAuthType(std::string_view type) {
  const std::string t = strings::ToLower(strings::TrimSpace(type));
  if (t == "basic" || t == "basicauth" || t == "basic_auth") return "basic";
  if (t == "bearer" || t == "token" || t == "bearer_token") return "bearer";
  if (t == "headers" || t == "header" || t == "custom" || t == "http_headers" ||
      t == "custom_headers")
    return "headers";
  return "none";
}

std::string AuthType(const ConnectionConfig& config) {
  if (config.options.empty()) return "none";
  return NormalizeAuthType(Option(config, "authType"));
}

namespace {

std::vector<std::string> CleanNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& n : names) {
    std::string name = strings::TrimSpace(n);
    if (name.empty()) continue;
    // Header names ignore case in HTTP, so duplicates are found in lower case, while the first
    // spelling and the order are kept: " X-Key ", "x-key" and "" leave only X-Key.
    if (!seen.insert(strings::ToLower(name)).second) continue;
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace

std::vector<std::string> HTTPHeaderKeys(const ConnectionConfig& config) {
  const std::string text = Option(config, "httpHeaderKeys");
  if (strings::TrimSpace(text).empty()) return {};
  std::vector<std::string> names;
  // A text that is not a JSON list of strings counts as no names, and the caller is not told.
  if (!json::Unmarshal(text, names)) return {};
  return CleanNames(names);
}

std::string EncodeHTTPHeaderKeys(const std::vector<std::string>& names) {
  return json::Marshal(CleanNames(names));
}

std::map<std::string, std::string> ParseHeaderSecretValues(std::string_view text) {
  std::map<std::string, std::string> raw, out;
  if (strings::TrimSpace(text).empty() || !json::Unmarshal(text, raw)) return out;
  for (auto& [name, value] : raw) {
    std::string n = strings::TrimSpace(name);
    if (n.empty()) continue;
    // Names that become equal once trimmed share one entry, and the last in the map's order wins:
    // " A" sorts before "A", so the value of "A" stays. Values are not trimmed.
    out[n] = value;
  }
  return out;
}

std::string EncodeHeaderSecretValues(const std::map<std::string, std::string>& values) {
  return json::Marshal(values);
}

// The names decide what survives: a stored or submitted value whose name is not among them is
// dropped, which is how a header gets removed. For each name a submitted value comes before a
// stored one; a name with neither gets no entry.
std::string MergeHeaderSecrets(std::string_view stored, const std::vector<std::string>& names,
                               const std::map<std::string, std::string>& submitted) {
  const auto storedValues = ParseHeaderSecretValues(stored);
  std::map<std::string, std::string> byLower;
  for (const auto& [name, value] : submitted)
    byLower[strings::ToLower(strings::TrimSpace(name))] = value;
  std::map<std::string, std::string> merged;
  for (const auto& n : names) {
    const std::string name = strings::TrimSpace(n);
    if (name.empty()) continue;
    auto sub = byLower.find(strings::ToLower(name));
    // A blank submitted value does not erase the secret but falls through to the stored one.
    // Trimming serves only this test; the value is saved as submitted.
    if (sub != byLower.end() && !strings::TrimSpace(sub->second).empty()) {
      merged[name] = sub->second;
      continue;
    }
    // The exact spelling is tried first, so when two stored names differ only in case, each listed
    // name keeps its own value. The loop below then takes the first match that ignores case, which
    // carries a value over when a header is respelled.
    if (auto it = storedValues.find(name); it != storedValues.end()) {
      merged[name] = it->second;
      continue;
    }
    for (const auto& [storedName, value] : storedValues) {
      if (strings::EqualFold(storedName, name)) {
        merged[name] = value;
        break;
      }
    }
  }
  return EncodeHeaderSecretValues(merged);
}

std::string MergeHeaderSecretJSON(std::string_view stored, std::string_view submitted,
                                  const std::vector<std::string>& names) {
  return MergeHeaderSecrets(stored, names, ParseHeaderSecretValues(submitted));
}

void NormalizeAuthOptions(ConnectionConfig* config) {
  if (config == nullptr) return;
  auto& opts = config->options;
  if (ConnectionMode(*config) == ModeFiles) {
    // Read before the options are rewritten, so that the normalized word replaces whatever
    // spelling was there.
    const std::string type = AuthType(*config);
    opts["sourceType"] = "http";
    opts["authType"] = type;
    if (type == "headers") {
      config->username.clear();
      // Decoding and encoding again trims the names, drops duplicates and turns an unreadable list
      // into an empty one.
      opts["httpHeaderKeys"] = EncodeHTTPHeaderKeys(HTTPHeaderKeys(*config));
      return;
    }
    // Only basic authentication keeps the user name. The password stays untouched in all cases, as
    // it may hold a token or the header values.
    if (type != "basic") config->username.clear();
    opts["httpHeaderKeys"] = "[]";
    return;
  }
  // Outside files mode these settings have no meaning and are removed, so that none lingers after
  // a change of mode.
  opts.erase("authType");
  opts.erase("httpHeaderKeys");
  opts.erase("sourceType");
  config->username.clear();
}

}  // namespace orvane::provider::duckdb

namespace orvane::provider::duckdb {

// Each pass copies the text before the next URL, appends the URL redacted and goes on behind it.
// No delimiter occurs in the scheme itself, so end lies beyond next and the loop always moves
// forward.
std::string redactURLsInText(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t next = std::string_view::npos;
    for (size_t j = i; j < text.size(); ++j) {
      if ((text[j] == 'h' || text[j] == 'H') &&
          (strings::EqualFold(text.substr(j, 7), "http://") ||
           strings::EqualFold(text.substr(j, 8), "https://"))) {
        next = j;
        break;
      }
    }
    if (next == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, next - i));
    // Quotes, commas, brackets and white space end a URL, so the punctuation around it stays in
    // the message and is not handed to RedactURL.
    size_t end = text.find_first_of("\t\n\r \"'),;<>", next);
    if (end == std::string_view::npos) end = text.size();
    out += RedactURL(text.substr(next, end - next));
    i = end;
  }
  return out;
}

std::string SanitizeErrorMessage(std::string_view message, const std::vector<std::string>& secrets) {
  std::string out(message);
  for (const auto& s : secrets) {
    std::string secret = strings::TrimSpace(s);
    // A very short secret would also match inside ordinary words and make the message unreadable,
    // so anything under four characters is left alone.
    if (secret.size() < 4) continue;
    out = strings::ReplaceAll(out, secret, "********");
  }
  return redactURLsInText(out);
}

std::string redactSecrets(std::string_view message, const ConnectionConfig& config) {
  std::string out(message);
  // An empty password leaves nothing to search for.
  if (config.password.empty()) return out;
  out = strings::ReplaceAll(out, config.password, "***");
  // The password may be a plain secret or the JSON object of header values. The first replacement
  // covers it as a whole; this one covers a single value that appears alone. A plain password does
  // not parse as such an object, and the loop then does nothing.
  for (const auto& [name, value] : ParseHeaderSecretValues(config.password)) {
    if (!value.empty()) out = strings::ReplaceAll(out, value, "***");
  }
  return out;
}

Error FormatHTTPAuthError(std::string_view message, const std::vector<std::string>& secrets,
                          bool filesMode, int httpStatus) {
  std::string clean = SanitizeErrorMessage(message, secrets);
  if (filesMode) {
    // In files mode these three statuses replace the message altogether, so none of the remote
    // answer is repeated. Other statuses keep the sanitized text.
    if (httpStatus == 401) return Error("Remote source returned HTTP 401 Unauthorized");
    if (httpStatus == 403) return Error("Remote source returned HTTP 403 Forbidden");
    if (httpStatus == 404) return Error("Remote source returned HTTP 404 Not Found");
  }
  return Error(std::move(clean));
}

namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 turns A to Z into a to z, so one range test covers both cases. Bytes from
  // 0x80 up stay above z and are refused, which relies on the parameter being unsigned.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

Status ValidateHTTPHeaders(const ConnectionConfig& config) {
  if (ConnectionMode(config) != ModeFiles || AuthType(config) != "headers") return Ok();
  for (const auto& name : HTTPHeaderKeys(config)) {
    bool token = !name.empty();
    for (unsigned char c : name) token = token && IsTokenChar(c);
    if (!token) return Failf("invalid HTTP header {}", strings::Quote(name));
  }
  for (const auto& [name, value] : ParseHeaderSecretValues(config.password)) {
    // The length 3 is given explicitly because the view would otherwise end at the NUL and not
    // search for it. A line break inside a value would end the header line and begin another.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      // The message names the header and leaves out its value, which is a secret.
      return Failf("invalid HTTP header {}", strings::Quote(name));
    }
  }
  return Ok();
}

Status RequireHTTPSForCredentials(const ConnectionConfig& config) {
  if (ConnectionMode(config) != ModeFiles || AuthType(config) == "none") return Ok();
  for (const auto& entry : FileEntries(config)) {
    std::string source = entry.RemoteSource();
    // Scheme and spaces are compared leniently, but each entry must pass: a single source without
    // https, or with no source text at all, refuses the whole configuration.
    if (!strings::HasPrefix(strings::ToLower(strings::TrimSpace(source)), "https://")) {
      return Failf("credentials require an HTTPS URL: {}", RedactURL(source));
    }
  }
  return Ok();
}

}  // namespace orvane::provider::duckdb

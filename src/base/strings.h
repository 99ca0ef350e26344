// Text helpers with the behaviour of Go's strings and strconv packages, which the file formats and
// messages of this program follow. Texts are UTF-8; the Unicode-aware helpers decode it (invalid
// bytes count as U+FFFD, one byte each) and never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::strings {

// White space and case, Unicode-aware (Go's unicode.IsSpace, unicode.ToLower/ToUpper, simple folding).
std::string TrimSpace(std::string_view s);
std::string TrimLeftSpace(std::string_view s);
std::string TrimRightSpace(std::string_view s);
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// EqualFold reports whether two texts are equal under Unicode simple case folding.
bool EqualFold(std::string_view a, std::string_view b);
bool IsSpaceRune(char32_t r);

// Cut sets are sets of runes, as in Go.
std::string Trim(std::string_view s, std::string_view cutset);
std::string TrimLeft(std::string_view s, std::string_view cutset);
std::string TrimRight(std::string_view s, std::string_view cutset);
std::string TrimPrefix(std::string_view s, std::string_view prefix);
std::string TrimSuffix(std::string_view s, std::string_view suffix);

bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);
bool Contains(std::string_view s, std::string_view sub);
bool ContainsAny(std::string_view s, std::string_view chars);
// Index and LastIndex return byte offsets or -1.
int64_t Index(std::string_view s, std::string_view sub);
int64_t LastIndex(std::string_view s, std::string_view sub);
int64_t Count(std::string_view s, std::string_view sub);

// Split as Go: an empty separator splits into UTF-8 sequences; SplitN with n < 0 means all.
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::vector<std::string> SplitN(std::string_view s, std::string_view sep, int n);
// Fields splits around runs of Unicode white space.
std::vector<std::string> Fields(std::string_view s);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view replacement);
// Replace the first n occurrences (n < 0: all).
std::string Replace(std::string_view s, std::string_view old, std::string_view replacement, int n);
std::string Repeat(std::string_view s, int count);

// Quote follows Go's strconv.Quote (the %q verb): double quotes, \a \b \f \n \r \t \v \\ \",
// printable runes as they are, other runes as \xNN, \uNNNN or \UNNNNNNNN.
std::string Quote(std::string_view s);

// UTF-8 helpers.
bool ValidUTF8(std::string_view s);
// Replaces every invalid UTF-8 sequence by U+FFFD (as Go's strings.ToValidUTF8 with "\uFFFD",
// but one replacement per invalid byte, as encoding/json does).
std::string ToValidUTF8(std::string_view s);
// Decodes one rune at s[pos]; returns the rune (U+FFFD for an invalid byte) and advances pos.
char32_t DecodeRune(std::string_view s, size_t& pos);
void AppendRune(std::string& out, char32_t r);
size_t RuneCount(std::string_view s);

// Number parsing as Go's strconv: the whole text must be a number, no spaces.
std::optional<int64_t> ParseInt(std::string_view s);
std::optional<double> ParseFloat(std::string_view s);
// strconv.ParseBool: 1 t T TRUE true True 0 f F FALSE false False.
std::optional<bool> ParseBool(std::string_view s);

}  // namespace orvane::strings

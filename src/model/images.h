// Image elements: the canonical image settings, where an image comes from, and its expression.
#pragma once

#include <string>
#include <string_view>

#include "model/element.h"

namespace orvane::model {

// Canonical image source, or empty for a blank text; unknown words count as "Expression".
std::string NormalizeImageSource(std::string_view s);
// Canonical values; an unknown word comes back unchanged. Scale and rotation words may be
// written with blanks ("Fill Frame", "upside down").
std::string NormalizeScaleImage(std::string_view s);
std::string NormalizeOnErrorType(std::string_view s);
std::string NormalizeRotation(std::string_view s);

// The effective image source of the element; never empty.
std::string InferImageSource(const Element& e);
// The image expression for the report design; the empty literal "" when there is none.
std::string EffectiveImageExpression(const Element& e);
// The plain path or web address of a fixed image (Static or URL), trimmed; empty otherwise.
std::string ImagePreviewRef(const Element& e);

// The trimmed text parses as a URL with the scheme http or https (any letter case).
bool isHTTPURL(std::string_view s);
// Trimmed, with forward slashes unless it is a web address.
std::string NormalizeJRImagePath(std::string_view s);
// The path to store for an image file: relative to base when the file lies inside base,
// otherwise the path as given (with forward slashes). Web addresses are never changed.
std::string RelativizeImagePath(std::string_view base, std::string_view path);

}  // namespace orvane::model

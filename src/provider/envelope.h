// The bounding box of one geometry as databases store it, read in the program when a server's
// extent functions give nothing: WKB and EWKB, and GeoPackage blobs.
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

namespace orvane::provider {

struct Envelope {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;

  // Grown to hold `other` as well.
  void Extend(const Envelope& other) {
    minX = std::min(minX, other.minX);
    minY = std::min(minY, other.minY);
    maxX = std::max(maxX, other.maxX);
    maxY = std::max(maxY, other.maxY);
  }
};

// Every part in its own byte order and dimensions, ISO Z/M codes (1000s, 2000s, 3000s) beside the
// EWKB flags; circular arcs bounded where they bulge, not only at their points. Nothing for
// malformed input or a geometry without positions.
std::optional<Envelope> EnvelopeFromWKB(std::string_view wkb);

// A GeoPackage geometry blob: the header's envelope when it has one, else its WKB. Nothing for an
// empty geometry, a blob that is not one, or an extended type without a header envelope.
std::optional<Envelope> EnvelopeFromGeoPackage(std::string_view blob);

}  // namespace orvane::provider

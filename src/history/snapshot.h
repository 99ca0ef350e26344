// Report snapshots for the undo history: the compact JSON of a whole report, held in pieces so
// that snapshots taken one edit apart share the elements the edit did not touch.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "model/report.h"

namespace orvane::history {

class Snapshot {
 public:
  Snapshot() = default;

  // Encodes the report. Pieces whose bytes equal those of `base` (usually the snapshot of the
  // state just before) are shared with it instead of stored again.
  static Snapshot Encode(const model::Report& report, const Snapshot* base = nullptr);

  // The snapshot of `report` when it differs from what `base` holds only in the elements of
  // `ids` (replaced or added since): only those are encoded again.
  static Snapshot Patch(const Snapshot& base, const model::Report& report,
                        const std::set<std::string>& ids);

  bool empty() const { return !head_; }
  // The compact JSON, byte for byte json::Marshal of the report.
  std::string Text() const;
  size_t Size() const;
  // A fresh report read from the JSON.
  Result<model::Report> Decode() const;

  // What RestoreOnto had to read: the report's other members, and the elements by id.
  struct Restored {
    bool headRead = false;
    std::set<std::string> elementsRead;
  };
  // Turns `live`, whose snapshot is `current`, into the report this snapshot holds, as Decode
  // would: elements whose pieces the two share are kept as they are, the others are read. On
  // failure `live` is unchanged.
  Result<Restored> RestoreOnto(const Snapshot& current, model::Report& live) const;

  // Memory held by the snapshots together, shared pieces counted once.
  static size_t HeldBytes(const std::vector<const Snapshot*>& snapshots);

 private:
  using Piece = std::shared_ptr<const std::string>;
  // Everything before the element entries (ending in `"elements":{`) and after them (from
  // the closing brace); each element entry is `"<id>":{...}` without the separating comma.
  Piece head_;
  Piece tail_;
  std::vector<Piece> elements_;
};

}  // namespace orvane::history

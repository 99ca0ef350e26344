// The undo and redo lists of an editing session: report snapshots, oldest first.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "history/snapshot.h"
#include "model/report.h"

namespace orvane::history {

inline constexpr size_t kUndoLimit = 100;

class Stack {
 public:
  // Appends the snapshot of the state before a change, keeps the last 100 and empties redo.
  void Push(Snapshot snapshot);
  void Push(const model::Report& report);

  // Moves `current` to the redo list and answers the last undo entry; nullopt (nothing
  // changed) when there is none.
  std::optional<Snapshot> Undo(Snapshot current);
  // The mirror image: `current` goes to undo (no limit, redo kept).
  std::optional<Snapshot> Redo(Snapshot current);

  // The same on reports: the restored report, or nullopt when there was nothing to restore.
  std::optional<model::Report> Undo(const model::Report& current);
  std::optional<model::Report> Redo(const model::Report& current);

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  size_t UndoCount() const { return undo_.size(); }
  size_t RedoCount() const { return redo_.size(); }
  void Clear();

  // The newest snapshot of either list, a good base for encoding the next one; nullptr if none.
  const Snapshot* Latest() const;
  // Bytes held by all snapshots of both lists, shared pieces counted once.
  size_t HeldBytes() const;

 private:
  std::deque<Snapshot> undo_;
  std::deque<Snapshot> redo_;
};

}  // namespace orvane::history

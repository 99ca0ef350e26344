/*
 * Undo or redo takes the newest snapshot off one list and puts the caller's current state at the
 * end of the other, so each step can be reversed. The overloads on reports encode against Latest,
 * which lets neighbouring entries share unchanged pieces, and decode what comes back.
 */
#include "history/stack.h"

#include <utility>

namespace orvane::history {

void Stack::Push(Snapshot snapshot) {
  // An empty snapshot is dropped before anything changes, so the redo list survives it too.
  if (snapshot.empty()) return;
  undo_.push_back(std::move(snapshot));
  while (undo_.size() > kUndoLimit) undo_.pop_front();
  redo_.clear();
}

void Stack::Push(const model::Report& report) { Push(Snapshot::Encode(report, Latest())); }

std::optional<Snapshot> Stack::Undo(Snapshot current) {
  if (undo_.empty() || current.empty()) return std::nullopt;
  redo_.push_back(std::move(current));
  Snapshot restored = std::move(undo_.back());
  undo_.pop_back();
  return restored;
}

std::optional<Snapshot> Stack::Redo(Snapshot current) {
  if (redo_.empty() || current.empty()) return std::nullopt;
  undo_.push_back(std::move(current));
  Snapshot restored = std::move(redo_.back());
  redo_.pop_back();
  return restored;
}

namespace {

// Decodes what an undo or redo answered; a snapshot that does not read back is put back so
// that nothing is lost.
std::optional<model::Report> Restore(std::optional<Snapshot> restored, std::deque<Snapshot>& from,
                                     std::deque<Snapshot>& to) {
  if (!restored) return std::nullopt;
  auto report = restored->Decode();
  if (!report) {
    from.push_back(std::move(*restored));
    // The current state was pushed last onto this list, so taking the last entry off reverses the
    // move.
    to.pop_back();
    return std::nullopt;
  }
  return std::move(*report);
}

}  // namespace

std::optional<model::Report> Stack::Undo(const model::Report& current) {
  // Encode has finished reading the entry behind Latest before Undo moves it out of its list.
  return Restore(Undo(Snapshot::Encode(current, Latest())), undo_, redo_);
}

std::optional<model::Report> Stack::Redo(const model::Report& current) {
  return Restore(Redo(Snapshot::Encode(current, Latest())), redo_, undo_);
}

void Stack::Clear() {
  undo_.clear();
  redo_.clear();
}

const Snapshot* Stack::Latest() const {
  if (!undo_.empty()) return &undo_.back();
  if (!redo_.empty()) return &redo_.back();
  return nullptr;
}

size_t Stack::HeldBytes() const {
  std::vector<const Snapshot*> all;
  for (const auto& s : undo_) all.push_back(&s);
  for (const auto& s : redo_) all.push_back(&s);
  return Snapshot::HeldBytes(all);
}

}  // namespace orvane::history

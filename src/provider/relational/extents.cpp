/*
 * Unmeasured picks layers by index, and ReadExtents measures them in UNION ALL batches; each
 * answered row carries its layer's index, so the order of the rows does not matter.
 */
#include <algorithm>

#include "provider/relational/preview.h"

namespace orvane::provider::relational {

std::vector<size_t> Unmeasured(const std::vector<GeometryLayerInfo>& layers) {
  std::vector<size_t> out;
  for (size_t i = 0; i < layers.size(); ++i) {
    const auto& l = layers[i];
    if (!l.hasExtent && !l.schema.empty() && !l.table.empty() && !l.geometryColumn.empty()) out.push_back(i);
  }
  return out;
}

std::vector<size_t> ReadExtents(const Context& ctx, platform::sqldb::DB& db,
                                std::vector<GeometryLayerInfo>& layers, const std::vector<size_t>& which,
                                const std::function<std::string(size_t)>& part, size_t perStatement) {
  std::vector<size_t> failed;
  auto run = [&](const std::string& sql) {
    auto rows = db.Query(ctx, sql);
    if (!rows) return false;
    auto all = ReadAll(std::move(*rows));
    if (!all) return false;
    for (const auto& r : *all) {
      if (r.size() < 5) continue;
      const int64_t i = CellInt(r[0]);
      // The index comes back from the database, so its range is checked before it is used.
      if (i < 0 || static_cast<size_t>(i) >= layers.size()) continue;
      SetExtent(layers[static_cast<size_t>(i)], {r[1], r[2], r[3], r[4]});
    }
    return true;
  };
  // A step of 0 would never advance the loop.
  perStatement = std::max<size_t>(perStatement, 1);
  // 20 indexes at 16 a batch run as 16, then 4. Once ctx is done, the remaining layers are neither
  // run nor listed as failed.
  for (size_t from = 0; from < which.size() && !ctx.Done(); from += perStatement) {
    const size_t to = std::min(which.size(), from + perStatement);
    std::string sql;
    for (size_t j = from; j < to; ++j) {
      if (!sql.empty()) sql += " UNION ALL ";
      sql += part(which[j]);
    }
    if (run(sql)) continue;
    // A batch of one has already run on its own, so repeating it would tell nothing new.
    if (to - from == 1) {
      failed.push_back(which[from]);
      continue;
    }
    for (size_t j = from; j < to && !ctx.Done(); ++j) {
      if (!run(part(which[j]))) failed.push_back(which[j]);
    }
  }
  return failed;
}

}  // namespace orvane::provider::relational

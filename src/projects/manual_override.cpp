#include "projects/manual_override.h"

#include "database/pool.h"
#include "support/json.h"
#include "support/time.h"

namespace kelvarine::projects {

std::string manual_override_json(const ManualOverride& correction) {
  Json object = Json::object();
  object["brand_mentioned"] = correction.brand_mentioned;
  object["mention_rank"] = correction.mention_rank ? Json(*correction.mention_rank) : Json(nullptr);
  object["note"] = correction.note;
  object["sentiment"] = correction.sentiment;
  return dump_compact(object);
}

Status set_manual_override(database::DbPool& pool, const std::string& snapshot_id, const ManualOverride& correction) {
  auto changed = KV_TRY(pool.execute(
      "UPDATE analysis_results SET manual_override_json = ?, manual_overridden_at = ? WHERE snapshot_id = ?",
      manual_override_json(correction), now_unix(), snapshot_id));
  // Without a judgement there is nothing to store the correction beside; saying
  // it was saved would lose the user's work silently.
  if (changed == 0) return fail("该回答尚未解析，无法修正");
  return {};
}

}  // namespace kelvarine::projects

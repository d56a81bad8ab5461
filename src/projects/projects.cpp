/*
 * Reads and writes rows of the projects table for the project commands and for other subsystems.
 * Alias and competitor lists are stored as JSON texts: load_project_profile hands them out raw,
 * get_project parses them for the page, and update_project turns the edited lists back into JSON.
 * An unknown id is not an error when reading, since a fallback profile takes its place, and saving
 * under such an id inserts the project. Creation also touches the scheduler, so that the new probe
 * task can run without a restart.
 */
#include "projects/projects.h"

#include "database/automation_tasks.h"
#include "database/bootstrap.h"
#include "database/pool.h"
#include "database/repos.h"
#include "database/site_verifications.h"
#include "scheduler/scheduler.h"
#include "support/text.h"
#include "support/time.h"
#include "support/url.h"
#include "support/uuid.h"

namespace kelvarine::projects {

namespace {

// Starting from an explicit array makes an empty list come out as "[]", the same text that
// create_project stores.
std::string compact_text_list(const std::vector<std::string>& items) {
  Json array = Json::array();
  for (const auto& item : items) array.push_back(item);
  return dump_compact(array);
}

// The domain of a stored or typed web site; none for an empty one.
std::optional<std::string> site_domain(const std::string& website) {
  if (text::trim(website).empty()) return std::nullopt;
  return url::normalize_domain(website);
}

}  // namespace

// The values follow the field order of ProjectProfile. The lists are valid empty JSON arrays, so
// get_project can parse them like stored ones.
ProjectProfile fallback_profile() { return {"未命名项目", "我的品牌", "[]", "[]", "", ""}; }

Result<ProjectProfile> load_project_profile(database::DbPool& pool, const std::string& project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(
        db, "SELECT name, brand_name, aliases, competitors, website, description FROM projects WHERE id = ?");
    database::bind_values(q, project_id);
    // A missing row is a success here, so callers cannot tell an unknown id from a real project by
    // the result alone.
    if (!q.executeStep()) return fallback_profile();
    // Columns are read by position: the SELECT list and the fields of ProjectProfile must stay in
    // the same order.
    return ProjectProfile{q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                          q.getColumn(3).getString(), q.getColumn(4).getString(), q.getColumn(5).getString()};
  });
}

Result<std::map<std::string, std::string>> load_competitor_sites(database::DbPool& pool,
                                                                 const std::string& project_id) {
  auto stored = KV_TRY(pool.with_connection([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement q(db, "SELECT competitor_sites FROM projects WHERE id = ?");
    database::bind_values(q, project_id);
    if (!q.executeStep()) return std::nullopt;
    return q.getColumn(0).getString();
  }));
  std::map<std::string, std::string> sites;
  if (!stored) return sites;
  auto value = parse_json(*stored);
  if (!value || !value->is_object()) return sites;
  for (const auto& [name, site] : value->items()) {
    // One value that is not text discards the whole map, including the sites already copied, so a
    // caller never gets part of the stored list.
    if (!site.is_string()) return std::map<std::string, std::string>{};
    sites[name] = site.get<std::string>();
  }
  return sites;
}

Result<std::vector<ProjectSummary>> list_projects(database::DbPool& pool) {
  return pool.with_connection([](SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT id, name, brand_name FROM projects ORDER BY created_at");
    std::vector<ProjectSummary> projects;
    while (q.executeStep())
      projects.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString()});
    return projects;
  });
}

Result<std::string> create_project(const AppState& state, std::string_view name, std::string_view brand_name) {
  const std::string trimmed_name = text::trim(name);
  const std::string trimmed_brand = text::trim(brand_name);
  if (trimmed_name.empty() || trimmed_brand.empty()) return fail("项目名和品牌名不能为空");

  database::DbPool& pool = *state.pool;
  const std::string id = new_uuid();
  const int64_t now = now_unix();
  // The lists start as empty JSON arrays. One clock reading serves both timestamps, so a new
  // project has equal creation and update times.
  KV_TRY(
      pool.execute("INSERT INTO projects (id, name, brand_name, aliases, competitors, created_at, updated_at) "
                   "VALUES (?, ?, ?, '[]', '[]', ?, ?)",
                   id, trimmed_name, trimmed_brand, now, now));

  // The project exists from here on: a failure to schedule it is not the
  // caller's failure, and the next start schedules what is missing.
  auto created = database::seed_default_automation(pool, database::kDefaultProbeCron);
  // From here each early exit still returns the new id, because the row is already stored.
  if (!created || *created < 1) return id;
  auto tasks = database::list_automation_tasks(pool, id);
  if (!tasks) return id;
  for (const auto& task : *tasks) {
    // Only the project's first probe task is considered, and it is registered only when enabled;
    // tasks of other kinds are passed over.
    if (task.known_kind() != database::TaskKind::Probe) continue;
    if (task.enabled) scheduler::register_automation_job(state.scheduler, state.pool, task.id, task.cron);
    break;
  }
  return id;
}

OrderedJson ProjectDetails::to_json() const {
  return OrderedJson{{"id", id},
                     {"name", name},
                     {"brandName", brand_name},
                     {"aliases", aliases},
                     {"competitors", competitors},
                     {"website", website},
                     {"description", description}};
}

Result<ProjectDetails> get_project(database::DbPool& pool, const std::string& project_id) {
  auto profile = KV_TRY(load_project_profile(pool, project_id));
  return ProjectDetails{project_id,
                        std::move(profile.name),
                        std::move(profile.brand_name),
                        parse_text_list(profile.aliases),
                        parse_text_list(profile.competitors),
                        std::move(profile.website),
                        std::move(profile.description)};
}

// All checks come before the single write, so a refused brand name, address or ownership check
// leaves the stored row as it was.
Status update_project(database::DbPool& pool, const ProjectDetails& update) {
  const std::string trimmed_brand = text::trim(update.brand_name);
  if (trimmed_brand.empty()) return fail("品牌名不能为空");

  // For an unknown id this is the fallback profile with its empty site, so a new project that
  // names a site has to pass the ownership check too.
  auto stored = KV_TRY(load_project_profile(pool, update.id));

  const std::string website = text::trim(update.website);
  // Stays empty for a blank web site, which makes the ownership check below skip the clearing of a
  // site.
  std::optional<std::string> new_domain;
  if (!website.empty()) {
    new_domain = url::normalize_domain(website);
    if (!new_domain) return fail("官网地址无效：请填写形如 https://www.example.com 的网址，或留空");
  }
  // Only a move to another site needs proof of ownership; keeping the site or
  // clearing it does not.
  if (new_domain && new_domain != site_domain(stored.website)) {
    KV_TRY(database::require_verified_domain(pool, update.website));
  }

  const std::string trimmed_name = text::trim(update.name);
  const int64_t now = now_unix();
  // The upsert changes an existing row in place. created_at is missing from the conflict branch on
  // purpose: the value bound here counts only for a new row, and list_projects sorts by that
  // column. A blank name falls back to the trimmed brand name.
  KV_TRY(pool.execute(
      "INSERT INTO projects (id, name, brand_name, aliases, competitors, website, description, created_at, "
      "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
      "brand_name = excluded.brand_name, aliases = excluded.aliases, competitors = excluded.competitors, "
      "website = excluded.website, description = excluded.description, updated_at = excluded.updated_at",
      update.id, trimmed_name.empty() ? trimmed_brand : trimmed_name, update.brand_name,
      compact_text_list(update.aliases), compact_text_list(update.competitors), website, text::trim(update.description),
      now, now));
  return {};
}

Status delete_project(database::DbPool& pool, const std::string& project_id) {
  // Counting and deleting in one statement: two deletes at once cannot both
  // see a second project and remove the last one between them.
  auto deleted =
      KV_TRY(pool.execute("DELETE FROM projects WHERE id = ? AND (SELECT COUNT(*) FROM projects) > 1", project_id));
  if (deleted > 0) return {};
  // No deleted row means either an unknown id or the last project, and the count tells which. With
  // a single project left, an unknown id gets the refusal as well.
  auto count = KV_TRY(pool.with_connection([](SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT COUNT(*) FROM projects");
    // COUNT(*) without grouping yields exactly one row even for an empty table, so the step needs
    // no check.
    q.executeStep();
    return q.getColumn(0).getInt64();
  }));
  if (count <= 1) return fail("至少保留一个项目");
  return {};  // an unknown id deletes nothing
}

}  // namespace kelvarine::projects

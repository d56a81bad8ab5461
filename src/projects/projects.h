#pragma once
#include <map>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"

#include "app/app_state.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::projects {

// The six project fields most subsystems need; `aliases` and `competitors`
// are the stored JSON texts.
struct ProjectProfile {
  std::string name;
  std::string brand_name;
  std::string aliases;
  std::string competitors;
  std::string website;
  std::string description;

  bool operator==(const ProjectProfile&) const = default;
};

// What a caller gets for an id that no project has.
ProjectProfile fallback_profile();

// The profile of a project, the fallback profile when the id is unknown; fails
// only with the database error.
Result<ProjectProfile> load_project_profile(database::DbPool& pool, const std::string& project_id);

// Stored aliases and competitors are read with the one list reader.
using kelvarine::parse_text_list;

// A project's competitor sites (name → site, both as stored); empty when the
// project is unknown or its stored value is not a JSON object of texts.
Result<std::map<std::string, std::string>> load_competitor_sites(database::DbPool& pool, const std::string& project_id);

// The project commands' work, one function per command.

struct ProjectSummary {
  std::string id;
  std::string name;
  std::string brand_name;
};

// Every project, oldest first.
Result<std::vector<ProjectSummary>> list_projects(database::DbPool& pool);

// Stores a project with the trimmed name and brand name and gives it its weekly
// probe task; the new id.
Result<std::string> create_project(const AppState& state, std::string_view name, std::string_view brand_name);

// A project as the page edits it, its stored lists read.
struct ProjectDetails {
  std::string id;
  std::string name;
  std::string brand_name;
  std::vector<std::string> aliases;
  std::vector<std::string> competitors;
  std::string website;
  std::string description;

  // {"id", "name", "brandName", "aliases", "competitors", "website", "description"}.
  OrderedJson to_json() const;
};

// The project as the page edits it (the fallback profile under an unknown id).
Result<ProjectDetails> get_project(database::DbPool& pool, const std::string& project_id);

// Saves the profile as the page edited it (creating the project under an
// unknown id); a web site on a new domain must have passed the ownership check.
Status update_project(database::DbPool& pool, const ProjectDetails& update);

// Deletes a project and everything of it, but never the last one.
Status delete_project(database::DbPool& pool, const std::string& project_id);

}  // namespace kelvarine::projects

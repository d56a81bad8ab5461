#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "siteaudit/checks.h"
#include "siteaudit/scoring.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::siteaudit {

// One side of a compared check: its detail and status as stored, each null
// when the stored check lacks it.
struct ComparedCheckSide {
  std::optional<std::string> detail;
  std::optional<std::string> status;

  // {"detail", "status"}.
  OrderedJson to_json() const;
};

// An own check beside the first competitor check of the same id; the group
// and title are the own check's (null when it lacks them), the id its id
// text, empty when it has none.
struct ComparedCheck {
  ComparedCheckSide competitor;
  std::optional<std::string> group;
  std::string id;
  ComparedCheckSide own;
  std::optional<std::string> title;

  // {"competitor", "group", "id", "own", "title"}.
  OrderedJson to_json() const;
};

// One compared audit with its stored groups, null when the stored text is
// not a JSON array.
struct ComparedAudit {
  int64_t created_at = 0;
  std::optional<std::vector<StoredGroup>> groups;
  double score = 0;
  std::string url;

  // {"createdAt", "groups", "score", "url"}.
  OrderedJson to_json() const;
};

struct AuditComparison {
  std::vector<ComparedCheck> checks;
  ComparedAudit competitor;
  ComparedAudit own;

  // {"checks", "competitor", "own"}.
  OrderedJson to_json() const;
};

// Two stored audits side by side, the own audit's checks paired by id with
// the first competitor check of that id. Own checks without a partner are
// left out; a competitor check pairs only when its id is a text.
Result<AuditComparison> build_audit_comparison(database::DbPool& pool, std::string_view own_audit_id,
                                               std::string_view competitor_audit_id);

}  // namespace kelvarine::siteaudit

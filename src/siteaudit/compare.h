#pragma once
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::siteaudit {

// Two stored audits side by side: {"checks", "competitor", "own"}, each side
// {"createdAt", "groups", "score", "url"}, and the own audit's checks paired
// by id with the first competitor check of that id: {"competitor", "group",
// "id", "own", "title"}. Own checks without a partner are left out.
Result<Json> build_audit_comparison(database::DbPool& pool, std::string_view own_audit_id,
                                    std::string_view competitor_audit_id);

}  // namespace kelvarine::siteaudit

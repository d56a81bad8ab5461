#pragma once
#include <string>
#include <string_view>

#include "siteaudit/compare.h"
#include "support/json.h"
#include "support/result.h"
#include "support/time.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::siteaudit {

// The comparison document of a baseline and a compared audit (the own and the
// competitor side of `build_audit_comparison`): scores with their change,
// group changes and a verdict per check, new problems first.
std::string audit_compare_html(std::string_view white_label_name, std::string_view white_label_footer,
                               std::string_view project_name, const AuditComparison& comparison,
                               const Clock& clock = {});

// Writes the comparison report of two stored audits; its path.
Result<std::string> export_audit_compare(database::DbPool& pool, std::string_view base_id, std::string_view target_id,
                                         const Clock& clock = {});

}  // namespace kelvarine::siteaudit

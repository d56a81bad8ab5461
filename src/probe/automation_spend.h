#pragma once
#include <cstdint>

#include "support/result.h"
#include "support/time.h"

namespace kelvarine::database {
class DbPool;
}

// What the automation has spent in the current month, for every budget check.
namespace kelvarine::probe {

// Unix seconds of 00:00:00 UTC on the first day of the UTC month of `now`.
int64_t utc_month_start(int64_t now);

// The cost of every automation run (all projects, any status) started since
// the UTC month began, in yuan; 0 without any.
Result<double> monthly_automation_spend(database::DbPool& pool, const Clock& clock = {});

}  // namespace kelvarine::probe

#pragma once
#include <string>
#include <string_view>

#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::siteaudit {

// The domain of `website` when its ownership has been verified; otherwise the
// text that tells the user how to verify it.
Result<std::string> require_verified_domain(database::DbPool& pool, std::string_view website);

}  // namespace kelvarine::siteaudit

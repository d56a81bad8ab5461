#pragma once
#include <string_view>

#include "database/pool.h"
#include "support/json.h"
#include "support/result.h"

// The figures computed the way their definitions state them: each statement
// as written, run one after the other. The benchmarks measure against these,
// and the tests check that the faster computations give the same rows.
namespace kelvarine::benchdb {

// The dashboard object from its defining statements, which count ranks below
// 1 and ranks on answers without the brand as they are stored.
Result<Json> compute_metrics_as_written(database::DbPool& pool, std::string_view project_id);

// Rows {"provider", "domain", "count"} of the cited domains of all judged
// answers, read with the general JSON reader, in the order first seen.
Result<std::vector<Json>> citation_domains_as_written(database::DbPool& pool, std::string_view project_id);

}  // namespace kelvarine::benchdb

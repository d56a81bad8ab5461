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

// The rows of each platform's latest round that the competitor figures read
// (provider, question key, question text, mention flag, rank or "NULL",
// details), one text per row joined by "|", in the statement's order.
Result<std::vector<std::string>> competitor_rows_as_written(database::DbPool& pool, std::string_view project_id);

// The question matrix from its grouped statement and the pool statement.
Result<Json> question_matrix_as_written(database::DbPool& pool, std::string_view project_id);

// One page of the answer list from its statement.
Result<Json> question_detail_as_written(database::DbPool& pool, std::string_view project_id, int64_t limit,
                                        int64_t offset);

// The cited-URL list with every row fetched first and read with the general
// JSON reader.
Result<Json> cited_urls_as_written(database::DbPool& pool, std::string_view project_id, int64_t limit);

}  // namespace kelvarine::benchdb

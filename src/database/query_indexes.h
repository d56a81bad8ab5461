#pragma once
#include "database/pool.h"
#include "support/result.h"

namespace kelvarine::database {

// Indexes that keep the figures fast on years of probe history. They are
// not part of the schema's migrations (whose texts and checksums never
// change): each is created once with CREATE INDEX IF NOT EXISTS after the
// migrations have run. Fails with the database's own message.
Status ensure_query_indexes(DbPool& pool);

}  // namespace kelvarine::database

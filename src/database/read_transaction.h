#pragma once
#include "database/pool.h"

namespace kelvarine::database {

// Runs `f(SQLite::Database&)` on a pooled connection inside one read
// transaction, so that several statements see one state of the database.
template <class F>
auto with_read_transaction(DbPool& pool, F&& f) {
  return pool.with_connection([&](SQLite::Database& db) {
    db.exec("BEGIN");
    struct End {
      SQLite::Database& db;
      ~End() { (void)db.tryExec("COMMIT"); }
    } end{db};
    return f(db);
  });
}

}  // namespace kelvarine::database

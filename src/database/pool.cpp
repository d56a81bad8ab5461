#include "database/pool.h"

#include <sqlite3.h>

#include <condition_variable>

namespace kelvarine::database {

struct DbPool::State {
  std::mutex mutex;
  std::condition_variable returned;
  std::vector<std::unique_ptr<detail::Connection>> idle;
  std::size_t open = 0;
};

DbPool::DbPool(std::filesystem::path path, Options options)
    : path_(std::move(path)), options_(options), state_(std::make_shared<State>()) {}

DbPool::~DbPool() = default;

Result<std::shared_ptr<DbPool>> DbPool::open(const std::filesystem::path& file, Options options) {
  if (options.max_connections == 0) options.max_connections = 1;
  std::shared_ptr<DbPool> pool(new DbPool(file, options));
  // One connection is opened and handed back at once, so that a file that
  // cannot be opened or created fails here rather than at the first command.
  auto first = KV_TRY(pool->acquire(nullptr));
  pool->release(std::move(first));
  return pool;
}

std::size_t DbPool::open_connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

Result<std::unique_ptr<detail::Connection>> DbPool::open_connection() const {
  try {
    auto connection = std::make_unique<detail::Connection>();
    connection->db = std::make_unique<SQLite::Database>(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                        static_cast<int>(options_.busy_timeout.count()));
    connection->db->exec("PRAGMA journal_mode = WAL");
    connection->db->exec("PRAGMA foreign_keys = ON");
    // Reads go through a memory map (up to SQLite's own limit) instead of a
    // copy into each connection's small page cache: the figures that walk an
    // index over years of answers are several times faster this way.
    connection->db->exec("PRAGMA mmap_size = 4294967296");
    return connection;
  } catch (const SQLite::Exception& e) {
    return fail(e.what());
  }
}

Result<std::unique_ptr<detail::Connection>> DbPool::acquire(const CancelToken* cancel) {
  if (cancel && cancel->is_cancelled()) return fail("interrupted");
  // A cancellation wakes the wait for a free connection.
  State& st = *state_;
  CancelGuard wake(cancel, [state = state_] {
    std::lock_guard lock(state->mutex);
    state->returned.notify_all();
  });
  std::unique_lock lock(st.mutex);
  for (;;) {
    if (cancel && cancel->is_cancelled()) return fail("interrupted");
    if (!st.idle.empty()) {
      auto connection = std::move(st.idle.back());
      st.idle.pop_back();
      return connection;
    }
    if (st.open < options_.max_connections) {
      // The slot is taken before the (slow) open, which runs outside the lock.
      ++st.open;
      lock.unlock();
      auto connection = open_connection();
      if (!connection) {
        lock.lock();
        --st.open;
        st.returned.notify_one();
      }
      return connection;
    }
    st.returned.wait(lock);
  }
}

void DbPool::release(std::unique_ptr<detail::Connection> connection) {
  {
    std::lock_guard lock(state_->mutex);
    state_->idle.push_back(std::move(connection));
  }
  state_->returned.notify_one();
}

void DbPool::rollback_quietly(SQLite::Database& db) {
  if (!sqlite3_get_autocommit(db.getHandle())) (void)db.tryExec("ROLLBACK");
}

DbPool::Lease::Lease(DbPool& pool, std::unique_ptr<detail::Connection> connection, const CancelToken* cancel)
    : pool_(pool), connection_(std::move(connection)), target_(std::make_shared<InterruptTarget>()) {
  target_->handle = connection_->db->getHandle();
  if (cancel) {
    // The callback may still run after this lease has handed the connection
    // back (cancel() calls it outside the token's lock), so it goes through
    // `target_`, which the destructor clears first.
    guard_.emplace(cancel, [target = target_] {
      std::lock_guard lock(target->mutex);
      if (target->handle) sqlite3_interrupt(target->handle);
    });
  }
}

DbPool::Lease::~Lease() {
  {
    std::lock_guard lock(target_->mutex);
    target_->handle = nullptr;
  }
  guard_.reset();
  // A transaction left open by a failing caller must not reach the next one.
  rollback_quietly(*connection_->db);
  pool_.release(std::move(connection_));
}

}  // namespace kelvarine::database

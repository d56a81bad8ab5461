#pragma once
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/result.h"
#include "support/runtime.h"

struct sqlite3;

namespace kelvarine::database {

// A value to bind as a BLOB (SQLite binds std::string as TEXT).
struct Blob {
  std::string_view bytes;
};

// Binds `values` to the parameters ?1, ?2, … of `statement`, in order.
// Accepted: integers and bool (INTEGER), floating point (REAL), strings and
// string views (TEXT), Blob (BLOB), std::nullopt / std::nullptr_t (NULL), and
// std::optional of any of these (NULL when empty).
template <class... Values>
void bind_values(SQLite::Statement& statement, const Values&... values);

// What a call fails with when its CancelToken stops it.
inline constexpr const char* kInterruptedText = "数据库操作已中断";

// The user's text for an SQLite result code (extended or primary) and
// SQLite's English message, from which only names (a table, a column) are
// taken.
std::string error_text(int extended_code, std::string_view message);

// The same for an exception of the SQLite wrapper; its English message is logged.
std::string error_text(const SQLite::Exception& e);

namespace detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<std::expected<T, std::string>> : std::true_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

// What `with_connection` returns for a callable returning R: R itself when R is
// already a Result, Status for void, Result<R> otherwise.
template <class R>
using PoolResult = std::conditional_t<IsResult<R>::value, R, std::conditional_t<std::is_void_v<R>, Status, Result<R>>>;

template <class F>
using PoolResultOf = PoolResult<std::invoke_result_t<F, SQLite::Database&>>;

// What the pool knows of the writes to its file (DbPool::write_generation).
struct WriteTracker;
// The header of the WAL index that every connection to the file shares.
using WalIndexHeader = std::array<unsigned char, 48>;

// One pooled connection; the pool owns it while it is idle.
struct Connection {
  std::unique_ptr<SQLite::Database> db;
  WriteTracker* writes = nullptr;
  // Since the connection was borrowed, set by SQLite's hooks: rows changed
  // outside the settings store in the open transaction, a commit of such
  // rows, the commits made, and the shared index's header before the first.
  bool data_changed = false;
  bool data_committed = false;
  int commits = 0;
  std::optional<WalIndexHeader> index_before;
};

}  // namespace detail

// The pool of SQLite connections to one database file, shared by everything
// that reaches the database (AppState holds it; tasks keep copies of the
// shared_ptr).
//
// - At most `max_connections` (5) are open; a caller that finds all of them
//   borrowed waits until one is returned (or until its CancelToken fires).
// - Every connection runs in WAL journal mode with foreign keys enforced and a
//   busy time-out, so the schema's ON DELETE rules always apply and a writer
//   waits for another instead of failing at once.
// - A connection is borrowed for one statement or one transaction: the
//   callable receives a `SQLite::Database&` that it must not keep, and must
//   not call back into the pool (a nested borrow can wait for ever once the
//   pool is exhausted).
// - Every value goes in as a bound parameter (`bind_values`, `execute`);
//   SQL text is never assembled from values.
// - Errors: a `SQLite::Exception` thrown inside the callable becomes a failed
//   Result carrying `error_text` of it ("数据表不存在：x", "数据重复：…");
//   that text is what commands report, SQLite's English goes to the log.
//   Other exceptions are bugs and propagate.
// - Cancellation: with a CancelToken, a call that is already cancelled fails
//   at once with kInterruptedText, and cancelling while a statement runs
//   interrupts it (sqlite3_interrupt), which fails it with the same text.
//   Callers that know their token was cancelled report their own
//   cancellation text.
class DbPool {
 public:
  struct Options {
    std::size_t max_connections = 5;
    std::chrono::milliseconds busy_timeout{5000};
  };

  // Opens the pool on `file` (created when missing) and checks at once that a
  // connection can be opened and configured; fails with SQLite's message.
  static Result<std::shared_ptr<DbPool>> open(const std::filesystem::path& file, Options options);
  static Result<std::shared_ptr<DbPool>> open(const std::filesystem::path& file) { return open(file, Options{}); }

  DbPool(const DbPool&) = delete;
  DbPool& operator=(const DbPool&) = delete;
  ~DbPool();

  const std::filesystem::path& path() const { return path_; }

  // Runs `f(SQLite::Database&)` on a borrowed connection, outside any
  // transaction (each statement commits on its own). Returns `f`'s Result
  // unchanged when it returns one, Status for void, Result<R> otherwise.
  //   auto n = pool.with_connection([&](SQLite::Database& db) {
  //     SQLite::Statement q(db, "SELECT COUNT(*) FROM projects WHERE id = ?");
  //     bind_values(q, id);
  //     q.executeStep();
  //     return q.getColumn(0).getInt64();
  //   });   // Result<int64_t>
  template <class F>
  detail::PoolResultOf<F> with_connection(F&& f, const CancelToken* cancel = nullptr);

  // Like `with_connection`, inside "BEGIN IMMEDIATE" … "COMMIT": the write
  // lock is taken up front, so two writers queue on the busy time-out instead
  // of failing on a lock upgrade. The transaction is rolled back when `f`
  // throws, returns a failed Result, or the token is cancelled before commit.
  template <class F>
  detail::PoolResultOf<F> with_transaction(F&& f, const CancelToken* cancel = nullptr);

  // One statement with bound parameters on its own connection; the number of
  // rows it changed.
  template <class... Values>
  Result<int> execute(std::string_view sql, const Values&... values);

  // Connections currently open (borrowed or idle).
  std::size_t open_connections() const;

  // Moves on with every committed write of data: once as it commits, and
  // again when its connection is handed back (by then every new read sees
  // it); a write by another connection to the file, in another process too,
  // by the next call. Figures read after this returned g describe the data
  // for as long as it still returns g, so they can be kept and answered
  // again. This pool's writes to the settings store (`app_settings`:
  // preferences, texts kept for reuse) do not move it; another process's
  // writes of any kind do, since only the file tells of them.
  std::uint64_t write_generation() const;

 private:
  // A borrowed connection; hands it back (rolling back anything left open)
  // when it goes out of scope, and interrupts its statement on cancellation.
  class Lease {
   public:
    Lease(DbPool& pool, std::unique_ptr<detail::Connection> connection, const CancelToken* cancel);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    SQLite::Database& db() { return *connection_->db; }

   private:
    struct InterruptTarget {
      std::mutex mutex;
      sqlite3* handle = nullptr;
    };
    DbPool& pool_;
    std::unique_ptr<detail::Connection> connection_;
    std::shared_ptr<InterruptTarget> target_;
    std::optional<CancelGuard> guard_;
  };

  DbPool(std::filesystem::path path, Options options);
  Result<std::unique_ptr<detail::Connection>> acquire(const CancelToken* cancel);
  void release(std::unique_ptr<detail::Connection> connection);
  Result<std::unique_ptr<detail::Connection>> open_connection() const;
  static void rollback_quietly(SQLite::Database& db);

  template <class Out, class F>
  static Out invoke_into(F&& f, SQLite::Database& db);

  // Shared with cancellation callbacks, which may outlive the call that
  // registered them.
  struct State;

  const std::filesystem::path path_;
  const Options options_;
  std::shared_ptr<State> state_;
};

// ---- implementation of the templates ----

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
void bind_one(SQLite::Statement& statement, int index, const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (IsOptional<V>::value) {
    if (value) {
      bind_one(statement, index, *value);
    } else {
      statement.bind(index);
    }
  } else if constexpr (std::is_same_v<V, std::nullopt_t> || std::is_same_v<V, std::nullptr_t>) {
    statement.bind(index);
  } else if constexpr (std::is_same_v<V, Blob>) {
    statement.bind(index, static_cast<const void*>(value.bytes.data()), static_cast<int>(value.bytes.size()));
  } else if constexpr (std::is_same_v<V, bool>) {
    statement.bind(index, static_cast<int64_t>(value ? 1 : 0));
  } else if constexpr (std::is_integral_v<V>) {
    statement.bind(index, static_cast<int64_t>(value));
  } else if constexpr (std::is_floating_point_v<V>) {
    statement.bind(index, static_cast<double>(value));
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    statement.bind(index, std::string(std::string_view(value)));
  } else {
    static_assert(sizeof(V) == 0, "bind_values: unsupported value type");
  }
}

}  // namespace detail

template <class... Values>
void bind_values(SQLite::Statement& statement, const Values&... values) {
  int index = 0;
  (detail::bind_one(statement, ++index, values), ...);
}

template <class Out, class F>
Out DbPool::invoke_into(F&& f, SQLite::Database& db) {
  using R = std::invoke_result_t<F, SQLite::Database&>;
  if constexpr (detail::IsResult<R>::value) {
    return std::forward<F>(f)(db);
  } else if constexpr (std::is_void_v<R>) {
    std::forward<F>(f)(db);
    return {};
  } else {
    return Out(std::forward<F>(f)(db));
  }
}

template <class F>
detail::PoolResultOf<F> DbPool::with_connection(F&& f, const CancelToken* cancel) {
  using Out = detail::PoolResultOf<F>;
  auto connection = acquire(cancel);
  if (!connection) return fail(connection.error());
  Lease lease(*this, std::move(*connection), cancel);
  try {
    return invoke_into<Out>(std::forward<F>(f), lease.db());
  } catch (const SQLite::Exception& e) {
    return fail(error_text(e));
  }
}

template <class F>
detail::PoolResultOf<F> DbPool::with_transaction(F&& f, const CancelToken* cancel) {
  using Out = detail::PoolResultOf<F>;
  auto connection = acquire(cancel);
  if (!connection) return fail(connection.error());
  Lease lease(*this, std::move(*connection), cancel);
  SQLite::Database& db = lease.db();
  try {
    db.exec("BEGIN IMMEDIATE");
  } catch (const SQLite::Exception& e) {
    return fail(error_text(e));
  }
  try {
    Out out = invoke_into<Out>(std::forward<F>(f), db);
    if (!out) {
      rollback_quietly(db);
      return out;
    }
    if (cancel && cancel->is_cancelled()) {
      rollback_quietly(db);
      return fail(kInterruptedText);
    }
    db.exec("COMMIT");
    return out;
  } catch (const SQLite::Exception& e) {
    rollback_quietly(db);
    return fail(error_text(e));
  } catch (...) {
    rollback_quietly(db);
    throw;
  }
}

template <class... Values>
Result<int> DbPool::execute(std::string_view sql, const Values&... values) {
  return with_connection([&](SQLite::Database& db) {
    SQLite::Statement statement(db, std::string(sql));
    bind_values(statement, values...);
    return statement.exec();
  });
}

}  // namespace kelvarine::database

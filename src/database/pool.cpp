#include "database/pool.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>

namespace kelvarine::database {

namespace {

// The part of SQLite's message after "what: ", such as the table of "no such table: x".
std::string_view named_in(std::string_view message, std::string_view what) {
  const auto at = message.find(what);
  if (at == std::string_view::npos) return {};
  return message.substr(at + what.size());
}

std::string with_name(std::string_view text, std::string_view name) {
  return name.empty() ? std::string(text) : fmt::format("{}：{}", text, name);
}

}  // namespace

std::string error_text(int extended_code, std::string_view message) {
  switch (extended_code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      return with_name("数据重复，已有相同的记录", named_in(message, "constraint failed: "));
    case SQLITE_CONSTRAINT_FOREIGNKEY: return "关联的记录不存在";
    case SQLITE_CONSTRAINT_NOTNULL: return with_name("缺少必填的值", named_in(message, "constraint failed: "));
    case SQLITE_CONSTRAINT_CHECK: return with_name("数据不符合要求", named_in(message, "constraint failed: "));
    // A trigger's refusal is worded by the schema that raises it.
    case SQLITE_CONSTRAINT_TRIGGER: return std::string(message);
    default: break;
  }
  switch (extended_code & 0xff) {
    case SQLITE_ERROR:
      if (auto table = named_in(message, "no such table: "); !table.empty()) return with_name("数据表不存在", table);
      if (auto column = named_in(message, "no such column: "); !column.empty()) {
        return with_name("数据列不存在", column);
      }
      if (message.starts_with("malformed JSON")) return "存储的 JSON 格式错误";
      return "数据库语句执行出错";
    case SQLITE_CONSTRAINT: return "数据不符合要求";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "数据库正忙，请稍后重试";
    case SQLITE_INTERRUPT: return kInterruptedText;
    case SQLITE_PERM:
    case SQLITE_AUTH: return "没有访问数据库的权限";
    case SQLITE_READONLY: return "数据库是只读的，无法写入";
    case SQLITE_NOMEM: return "内存不足";
    case SQLITE_IOERR: return "数据库读写出错";
    case SQLITE_CORRUPT: return "数据库文件已损坏";
    case SQLITE_FULL: return "磁盘空间不足，无法写入数据库";
    case SQLITE_CANTOPEN: return "无法打开数据库文件";
    case SQLITE_SCHEMA: return "数据库结构已改变，请重试";
    case SQLITE_TOOBIG: return "数据过大";
    case SQLITE_MISMATCH: return "数据类型不匹配";
    case SQLITE_RANGE: return "参数序号超出范围";
    case SQLITE_NOTADB: return "不是数据库文件";
    default: return fmt::format("数据库错误（错误码 {}）", extended_code);
  }
}

std::string error_text(const SQLite::Exception& e) {
  // The wrapper's own exceptions carry no extended code.
  const int code = e.getExtendedErrorCode() >= 0 ? e.getExtendedErrorCode() : e.getErrorCode();
  // At debug level: some failures are expected (the first start looks for a
  // table that is not there yet) and the caller logs what matters.
  spdlog::debug("[Database] {} (code {})", e.what(), code);
  return error_text(code, e.what());
}

namespace detail {

struct WriteTracker {
  std::string shm_path;
  std::atomic<std::uint64_t> generation{0};
  std::mutex mutex;
  // The shared index's header as last seen, with every commit until then
  // counted in `generation`.
  std::optional<WalIndexHeader> seen;
};

}  // namespace detail

namespace {

// The table of settings and kept texts, which no figure is read from.
constexpr std::string_view kSettingsTable = "app_settings";

// The "-shm" file that every connection to the database shares, in this
// process or another, starts with the WAL index header twice over. A commit
// rewrites both, and the header's change counter (bytes 8–11, in the
// machine's own order) goes up by one with each commit, or by two when the
// commit also starts the log anew. Two copies that differ are a commit being
// written.
std::optional<detail::WalIndexHeader> read_wal_index_header(const std::string& shm_path) {
  const int fd = ::open(shm_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<unsigned char, 2 * sizeof(detail::WalIndexHeader)> both{};
  const ssize_t got = ::pread(fd, both.data(), both.size(), 0);
  ::close(fd);
  if (got != static_cast<ssize_t>(both.size())) return std::nullopt;
  detail::WalIndexHeader first;
  std::copy_n(both.begin(), first.size(), first.begin());
  if (!std::equal(first.begin(), first.end(), both.begin() + first.size())) return std::nullopt;
  return first;
}

std::uint32_t change_counter(const detail::WalIndexHeader& header) {
  std::uint32_t counter = 0;
  std::memcpy(&counter, header.data() + 8, sizeof counter);
  return counter;
}

void install_write_hooks(detail::Connection& c) {
  sqlite3* handle = c.db->getHandle();
  sqlite3_update_hook(
      handle,
      [](void* data, int, const char*, const char* table, sqlite3_int64) {
        if (table != kSettingsTable) static_cast<detail::Connection*>(data)->data_changed = true;
      },
      &c);
  // Called just before a write transaction commits, never for a read; the
  // write lock is held, so the header read here is the one this commit
  // follows.
  sqlite3_commit_hook(
      handle,
      [](void* data) {
        auto& c = *static_cast<detail::Connection*>(data);
        if (c.commits++ == 0) c.index_before = read_wal_index_header(c.writes->shm_path);
        if (c.data_changed) {
          c.data_changed = false;
          c.data_committed = true;
          c.writes->generation.fetch_add(1);
        }
        return 0;
      },
      &c);
  sqlite3_rollback_hook(
      handle, [](void* data) { static_cast<detail::Connection*>(data)->data_changed = false; }, &c);
}

// After a borrower's commits: the generation moves on again for data, now
// that every new read sees it, and the header those commits left is taken
// as seen when nothing but them came after the header last seen. Anything
// else (another process's commit in between) leaves the header unseen, and
// the next write_generation counts it.
void settle_commits(detail::Connection& c) {
  detail::WriteTracker& writes = *c.writes;
  if (c.data_committed) writes.generation.fetch_add(1);
  const auto after = read_wal_index_header(writes.shm_path);
  {
    std::lock_guard lock(writes.mutex);
    if (after && c.index_before && writes.seen == c.index_before) {
      const std::uint32_t moved = change_counter(*after) - change_counter(*c.index_before);
      if (moved == static_cast<std::uint32_t>(c.commits)) writes.seen = after;
    }
  }
  c.data_committed = false;
  c.commits = 0;
  c.index_before.reset();
}

}  // namespace

struct DbPool::State {
  std::mutex mutex;
  std::condition_variable returned;
  std::vector<std::unique_ptr<detail::Connection>> idle;
  std::size_t open = 0;
  detail::WriteTracker writes;
};

DbPool::DbPool(std::filesystem::path path, Options options)
    : path_(std::move(path)), options_(options), state_(std::make_shared<State>()) {
  state_->writes.shm_path = path_.string() + "-shm";
}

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

std::uint64_t DbPool::write_generation() const {
  // Commits through this pool move the generation as they happen; those of
  // other connections to the file (another process on the same data) are
  // seen here, in the shared index. An index that cannot be read counts as
  // changed: nothing kept is answered on a guess.
  detail::WriteTracker& writes = state_->writes;
  const auto header = read_wal_index_header(writes.shm_path);
  std::lock_guard lock(writes.mutex);
  if (!header || header != writes.seen) writes.generation.fetch_add(1);
  writes.seen = header;
  return writes.generation.load();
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
    connection->writes = &state_->writes;
    install_write_hooks(*connection);
    return connection;
  } catch (const SQLite::Exception& e) {
    return fail(error_text(e));
  }
}

Result<std::unique_ptr<detail::Connection>> DbPool::acquire(const CancelToken* cancel) {
  if (cancel && cancel->is_cancelled()) return fail(kInterruptedText);
  // A cancellation wakes the wait for a free connection.
  State& st = *state_;
  CancelGuard wake(cancel, [state = state_] {
    std::lock_guard lock(state->mutex);
    state->returned.notify_all();
  });
  std::unique_lock lock(st.mutex);
  for (;;) {
    if (cancel && cancel->is_cancelled()) return fail(kInterruptedText);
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
  // One idle connection is kept; a second one is closed. Each connection maps
  // the file (mmap_size above) and keeps the pages it read: connections that
  // a burst of parallel commands opened would otherwise each hold a year of
  // answers in the program's memory for as long as it runs.
  std::unique_ptr<detail::Connection> surplus;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->idle.empty()) {
      state_->idle.push_back(std::move(connection));
    } else {
      surplus = std::move(connection);
      --state_->open;
    }
  }
  state_->returned.notify_one();
  // Closed outside the lock: closing may write the WAL's end to the file.
  surplus.reset();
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
  if (connection_->commits > 0) settle_commits(*connection_);
  pool_.release(std::move(connection_));
}

}  // namespace kelvarine::database

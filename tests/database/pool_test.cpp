/*
 * Exercises a connection pool on a real SQLite file in a temporary directory: error texts, value
 * binding, connection limits, transactions, cancellation and the write generation. The fixture
 * opens a fresh pool with a parent table and a cascading child table for each of its tests. Work
 * then goes through execute for one statement, with_connection to borrow a connection, or
 * with_transaction to commit or roll back what a callback did. The tests that fill the pool block
 * their callbacks on promises, check the pool while the connections are held, and have to release
 * the promises before collecting the futures.
 */
#include "database/pool.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "support/eventually.h"
#include "support/temp_dir.h"

namespace kelvarine::database {
namespace {

using namespace std::chrono_literals;

class PoolTest : public ::testing::Test {
 protected:
  // ASSERT fails fatally here, and GoogleTest then skips the test body, so no test runs with a
  // null pool_ or without its tables.
  void SetUp() override {
    auto opened = DbPool::open(dir_.path() / "pool.db");
    ASSERT_TRUE(opened.has_value()) << opened.error();
    pool_ = *opened;
    ASSERT_TRUE(pool_->execute("CREATE TABLE parent (id TEXT PRIMARY KEY)"));
    ASSERT_TRUE(pool_->execute(
        "CREATE TABLE child (id TEXT PRIMARY KEY, parent_id TEXT NOT NULL REFERENCES parent(id) ON DELETE CASCADE)"));
  }

  // The table name is joined into the text because SQLite binds values, not identifiers. Pass only
  // fixed names from the tests.
  int64_t count(const char* table) {
    return pool_
        ->with_connection([&](SQLite::Database& db) {
          return db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt64();
        })
        .value();
  }

  // Declared before pool_ on purpose: members are destroyed in reverse order, so the fixture lets
  // go of the pool before the directory holding its file is removed.
  testing::TempDir dir_;
  std::shared_ptr<DbPool> pool_;
};

// A statement that runs until it is interrupted.
constexpr const char* kEndlessMarked =
    "WITH RECURSIVE n(i) AS (SELECT mark_running() UNION ALL SELECT i + 1 FROM n) SELECT COUNT(*) FROM n";

// Kept figures are answered again while the generation stands: it must move
// on with every write of data that commits, whatever way it came, and only
// then.
TEST_F(PoolTest, TheWriteGenerationMovesOnWithEveryCommittedWriteOnly) {
  // Created before the loop so that the schema change falls outside every measured case.
  ASSERT_TRUE(pool_->execute("CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT)"));
  // An upsert on the one key 'k', so it can run in several cases without a duplicate error. An
  // ASSERT in a lambda leaves the lambda, not the test.
  const auto set = [&](const char* value) {
    ASSERT_TRUE(pool_->execute(
        "INSERT INTO app_settings (key, value) VALUES ('k', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        value));
  };
  // The cases share one database and run in array order, so later ones rely on rows left by
  // earlier ones. Parent holds only 'a' at the first read; 'f' and 'e' then join it, which is why
  // the other connection counts 3. Inserting or moving a case can change those numbers.
  struct Case {
    const char* what;
    std::function<void()> act;
    bool moves;
  } cases[] = {
      {"a write on its own", [&] { ASSERT_TRUE(pool_->execute("INSERT INTO parent (id) VALUES ('a')")); }, true},
      {"a transaction",
       [&] {
         ASSERT_TRUE(pool_->with_transaction([](SQLite::Database& db) {
           db.exec("INSERT INTO parent (id) VALUES ('b')");
           db.exec("INSERT INTO child (id, parent_id) VALUES ('c', 'b')");
         }));
       },
       true},
      {"a delete that cascades", [&] { ASSERT_TRUE(pool_->execute("DELETE FROM parent WHERE id = 'b'")); }, true},
      {"a read", [&] { EXPECT_EQ(count("parent"), 1); }, false},
      {"a read transaction",
       [&] {
         ASSERT_TRUE(pool_->with_connection([](SQLite::Database& db) {
           db.exec("BEGIN");
           db.execAndGet("SELECT COUNT(*) FROM parent");
           db.exec("COMMIT");
         }));
       },
       false},
      {"a transaction rolled back",
       [&] {
         // Returning a failed Status, without any SQL error, is enough to make with_transaction
         // roll back. The insert did run, so this case tells a write that was executed from one
         // that was committed.
         auto failed = pool_->with_transaction([](SQLite::Database& db) -> Status {
           db.exec("INSERT INTO parent (id) VALUES ('d')");
           return fail("no");
         });
         ASSERT_FALSE(failed);
       },
       false},
      {"a write that fails", [&] { ASSERT_FALSE(pool_->execute("INSERT INTO parent (id) VALUES ('a')")); }, false},
      // Settings and kept texts are written as pages are read; no figure reads them.
      {"a setting written", [&] { set("1"); }, false},
      {"settings written twice in one borrowing",
       [&] {
         // There is no BEGIN here, so each insert commits by itself. The generation has to hold
         // still across two commits within one borrowing, not just one.
         ASSERT_TRUE(pool_->with_connection([](SQLite::Database& db) {
           db.exec("INSERT INTO app_settings (key, value) VALUES ('a', '1')");
           db.exec("INSERT INTO app_settings (key, value) VALUES ('b', '1')");
         }));
       },
       false},
      {"a setting and data in one transaction",
       [&] {
         // One data row in a transaction is enough to move the generation, even when a settings
         // row is written beside it.
         ASSERT_TRUE(pool_->with_transaction([](SQLite::Database& db) {
           db.exec("UPDATE app_settings SET value = '2' WHERE key = 'k'");
           db.exec("INSERT INTO parent (id) VALUES ('f')");
         }));
       },
       true},
      // Another process on the same data writes through a connection of its own.
      {"a write by another connection to the file",
       [&] {
         SQLite::Database other(dir_.path() / "pool.db", SQLite::OPEN_READWRITE);
         other.exec("INSERT INTO parent (id) VALUES ('e')");
       },
       true},
      {"a read by another connection",
       [&] {
         SQLite::Database other(dir_.path() / "pool.db", SQLite::OPEN_READONLY);
         EXPECT_EQ(other.execAndGet("SELECT COUNT(*) FROM parent").getInt64(), 3);
       },
       false},
      {"a setting written by another connection (only the file tells of it)",
       [&] {
         // The pool does not see which table a foreign connection wrote, so here even a setting
         // counts as a change. The next case checks that the pool's own settings writes are still
         // told apart afterwards.
         SQLite::Database other(dir_.path() / "pool.db", SQLite::OPEN_READWRITE);
         other.exec("UPDATE app_settings SET value = '3' WHERE key = 'k'");
       },
       true},
      {"a setting written after another connection's", [&] { set("4"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Read anew for each case, so a case is measured against its own start and a move made by an
    // earlier one does not count.
    const auto before = pool_->write_generation();
    c.act();
    if (c.moves)
      EXPECT_GT(pool_->write_generation(), before);
    else
      EXPECT_EQ(pool_->write_generation(), before);
  }
}

// The errors compared here are whole texts, including the table or column name taken from the
// failure, so a change of wording in the pool has to be made here too.
TEST_F(PoolTest, FailuresSayWhatWentWrongInChinese) {
  auto missing = pool_->execute("SELECT * FROM nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "数据表不存在：nowhere");

  ASSERT_TRUE(pool_->execute("INSERT INTO parent (id) VALUES (?)", "p"));
  auto duplicate = pool_->execute("INSERT INTO parent (id) VALUES (?)", std::string("p"));
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error(), "数据重复，已有相同的记录：parent.id");

  // Foreign keys are enforced on every connection, and their rules apply.
  auto orphan = pool_->execute("INSERT INTO child (id, parent_id) VALUES (?, ?)", "c", "nobody");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "关联的记录不存在");
  ASSERT_TRUE(pool_->execute("INSERT INTO child (id, parent_id) VALUES (?, ?)", "c", "p"));
  // The result is the number of rows the DELETE itself removed: 1 for 'p', without the child row
  // that the cascade takes along. value_or(-1) keeps a failure apart from a count of 0.
  ASSERT_EQ(pool_->execute("DELETE FROM parent WHERE id = ?", "p").value_or(-1), 1);
  EXPECT_EQ(count("child"), 0);
}

TEST_F(PoolTest, ValuesAreBoundNotSpliced) {
  // Spliced into the INSERT, the quote would end the literal and the rest would run as SQL. Bound,
  // it has to come back character for character.
  const std::string hostile = "x'); DROP TABLE parent; --";
  ASSERT_TRUE(pool_->execute("INSERT INTO parent (id) VALUES (?)", hostile));
  auto back = pool_->with_connection([&](SQLite::Database& db) {
    // Numbered parameters tie each value to its place in bind_values, not to its order in the
    // text: ?1 is used last but bound first. typeof shows how SQLite stored the empty optional and
    // the Blob, which a plain read could blur.
    SQLite::Statement q(db, "SELECT id, ?2, ?3, ?4, typeof(?5), typeof(?6) FROM parent WHERE id = ?1");
    // 1 << 40 is 1099511627776, too large for 32 bits, so a narrowing bind would show. The Blob is
    // given its length of 2 because its first byte is zero and a C string would end there.
    bind_values(q, std::string_view(hostile), int64_t{1} << 40, true, 2.5, std::optional<int>(),
                Blob{std::string_view("\0\1", 2)});
    EXPECT_TRUE(q.executeStep());
    return std::make_tuple(q.getColumn(0).getString(), q.getColumn(1).getInt64(), q.getColumn(2).getInt64(),
                           q.getColumn(3).getDouble(), q.getColumn(4).getString(), q.getColumn(5).getString());
  });
  ASSERT_TRUE(back);
  EXPECT_EQ(*back,
            std::make_tuple(hostile, int64_t{1} << 40, int64_t{1}, 2.5, std::string("null"), std::string("blob")));
}

TEST_F(PoolTest, EveryConnectionRunsInWalWithForeignKeys) {
  // Hold all five at once, so each one is a separate connection.
  std::vector<std::promise<void>> release(5);
  std::vector<std::future<Result<std::string>>> seen;
  std::atomic<int> inside{0};
  for (int i = 0; i < 5; ++i) {
    seen.push_back(std::async(std::launch::async, [&, i] {
      return pool_->with_connection([&](SQLite::Database& db) {
        ++inside;
        // get_future may be called once per promise, so each thread has a promise of its own.
        release[i].get_future().wait();
        return db.execAndGet("PRAGMA journal_mode").getString() + "/" +
               db.execAndGet("PRAGMA foreign_keys").getString();
      });
    }));
  }
  // EXPECT rather than ASSERT: leaving the test here would skip the releases below, and the
  // destructors of the async futures would then wait forever for the blocked threads.
  EXPECT_TRUE(testing::eventually([&] { return inside.load() >= 5; }));
  for (auto& r : release) r.set_value();
  // The text joins journal_mode and foreign_keys, so "wal/1" means WAL with enforcement on. A
  // failed call shows as "failed" instead.
  for (auto& f : seen) EXPECT_EQ(f.get().value_or("failed"), "wal/1");
}

TEST_F(PoolTest, NeverOpensMoreThanFiveConnections) {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::future<Status>> calls;
  for (int i = 0; i < 12; ++i) {
    calls.push_back(std::async(std::launch::async, [&] {
      return pool_->with_connection([&](SQLite::Database&) {
        const int now = ++inside;
        int seen = most.load();
        // Raises the recorded maximum without a lock. A failed exchange reloads seen: with now 3
        // and seen 2, if another thread has stored 4, seen becomes 4 and the loop ends without
        // lowering it.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Holds the connection long enough for the 12 calls to overlap. Without the pause they
        // might run one after another and never press on the limit.
        std::this_thread::sleep_for(20ms);
        --inside;
      });
    }));
  }
  for (auto& c : calls) EXPECT_TRUE(c.get().has_value());
  EXPECT_LE(most.load(), 5);
  EXPECT_LE(pool_->open_connections(), 5u);
}

// Each connection maps the database file and keeps what it read: a burst of
// parallel commands must not leave five mappings of a year of answers behind.
TEST_F(PoolTest, KeepsOneIdleConnectionAfterABurst) {
  std::atomic<int> inside{0};
  std::promise<void> go;
  // One shared future lets a single set_value release all four threads together.
  std::shared_future<void> release = go.get_future().share();
  std::vector<std::future<Status>> calls;
  for (int i = 0; i < 4; ++i) {
    calls.push_back(std::async(std::launch::async, [&] {
      return pool_->with_connection([&](SQLite::Database& db) {
        db.exec("SELECT 1");
        ++inside;
        release.wait();
      });
    }));
  }
  EXPECT_TRUE(testing::eventually([&] { return inside.load() == 4; }));
  EXPECT_EQ(pool_->open_connections(), 4u);
  go.set_value();
  for (auto& c : calls) EXPECT_TRUE(c.get().has_value());
  // Every call has returned by now, so this also requires that surplus connections are closed
  // before with_connection returns, not at some later time.
  EXPECT_EQ(pool_->open_connections(), 1u);
  // The pool still opens as many as it needs.
  auto again = pool_->with_connection([](SQLite::Database& db) { return db.execAndGet("SELECT 2").getInt(); });
  EXPECT_EQ(again.value_or(0), 2);
}

TEST_F(PoolTest, TransactionsCommitOrRollBackAsAWhole) {
  auto committed = pool_->with_transaction([](SQLite::Database& db) {
    db.exec("INSERT INTO parent (id) VALUES ('a')");
    db.exec("INSERT INTO parent (id) VALUES ('b')");
    // The callback's own value comes back through with_transaction once the commit is done.
    return 2;
  });
  EXPECT_EQ(committed.value_or(0), 2);

  auto failed_statement = pool_->with_transaction([](SQLite::Database& db) {
    db.exec("INSERT INTO parent (id) VALUES ('c')");
    db.exec("INSERT INTO parent (id) VALUES ('a')");  // duplicate
  });
  ASSERT_FALSE(failed_statement);
  EXPECT_EQ(failed_statement.error(), "数据重复，已有相同的记录：parent.id");

  auto refused = pool_->with_transaction([](SQLite::Database& db) -> Status {
    db.exec("INSERT INTO parent (id) VALUES ('d')");
    return fail("名称不能为空");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "名称不能为空");

  // A logic_error passes through to the caller, unlike the SQLite error above, which turns into an
  // error text. The row 'e' has to be rolled back all the same.
  EXPECT_THROW(pool_->with_transaction([](SQLite::Database& db) {
    db.exec("INSERT INTO parent (id) VALUES ('e')");
    throw std::logic_error("bug");
  }),
               std::logic_error);

  // A transaction left open by a caller is not inherited by the next borrower.
  ASSERT_TRUE(pool_->with_connection([](SQLite::Database& db) {
    db.exec("BEGIN");
    db.exec("INSERT INTO parent (id) VALUES ('f')");
  }));

  // Only 'a' and 'b' from the committed transaction remain. Had any of 'c', 'd', 'e' or 'f'
  // survived its own way of ending, the count would be higher than 2.
  EXPECT_EQ(count("parent"), 2);
}

TEST_F(PoolTest, CancellingInterruptsARunningStatement) {
  CancelToken token;
  std::atomic<bool> started{false};
  auto call = std::async(std::launch::async, [&] {
    return pool_->with_connection(
        [&](SQLite::Database& db) {
          // The statement itself says when it runs: an interrupt before its
          // first step would be lost and the test would hang.
          sqlite3_create_function_v2(
              db.getHandle(), "mark_running", 0, SQLITE_UTF8, &started,
              [](sqlite3_context* ctx, int, sqlite3_value**) {
                // The flag arrives as the function's user data. The seed row of the recursive
                // query calls this once, so started turns true when the statement is really
                // stepping.
                static_cast<std::atomic<bool>*>(sqlite3_user_data(ctx))->store(true);
                sqlite3_result_int(ctx, 1);
              },
              nullptr, nullptr, nullptr);
          return db.execAndGet(kEndlessMarked).getInt64();
        },
        &token);
  });
  // EXPECT lets the test go on to token.cancel() even after a failed wait. The query has no end of
  // its own, so nothing else would stop it.
  EXPECT_TRUE(testing::eventually([&] { return started.load(); }));
  token.cancel();
  ASSERT_EQ(call.wait_for(testing::kGenerousWait), std::future_status::ready);
  auto result = call.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kInterruptedText);

  // The connection goes back to the pool and works normally.
  EXPECT_TRUE(pool_->execute("INSERT INTO parent (id) VALUES ('after')"));
}

// The token is cancelled before the call, so the pool has to refuse without running the callback
// at all.
TEST_F(PoolTest, ACancelledCallDoesNotRun) {
  CancelToken token;
  token.cancel();
  bool ran = false;
  auto result = pool_->with_transaction([&](SQLite::Database&) { ran = true; }, &token);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kInterruptedText);
  EXPECT_FALSE(ran);
}

TEST_F(PoolTest, CancellingWakesACallerWaitingForAConnection) {
  std::vector<std::promise<void>> release(5);
  std::vector<std::future<Status>> holders;
  std::atomic<int> inside{0};
  for (int i = 0; i < 5; ++i) {
    holders.push_back(std::async(std::launch::async, [&, i] {
      return pool_->with_connection([&](SQLite::Database&) {
        ++inside;
        release[i].get_future().wait();
      });
    }));
  }
  EXPECT_TRUE(testing::eventually([&] { return inside.load() >= 5; }));

  CancelToken token;
  auto waiter =
      std::async(std::launch::async, [&] { return pool_->with_connection([](SQLite::Database&) {}, &token); });
  // Still waiting after 50 ms shows that the caller is queued for a connection, since its empty
  // callback would otherwise have finished at once.
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  token.cancel();
  // The five holders are released only further down, so no connection can have come free: the
  // cancel alone has to wake the waiter.
  ASSERT_EQ(waiter.wait_for(testing::kGenerousWait), std::future_status::ready);
  EXPECT_EQ(waiter.get().error(), kInterruptedText);

  for (auto& r : release) r.set_value();
  for (auto& h : holders) EXPECT_TRUE(h.get());
}

TEST(Pool, OpeningFailsWithAChineseText) {
  testing::TempDir dir;
  auto in_missing_dir = DbPool::open(dir.path() / "no" / "such" / "dir" / "x.db");
  ASSERT_FALSE(in_missing_dir);
  EXPECT_EQ(in_missing_dir.error(), "无法打开数据库文件");

  const auto not_a_db = dir.path() / "junk.db";
  {
    // The inner braces are there to write and close the file before the pool opens it. Its text
    // lacks the header that a SQLite file starts with.
    std::FILE* f = std::fopen(not_a_db.c_str(), "wb");
    std::fputs("this is not a database file, just some text that is long enough", f);
    std::fclose(f);
  }
  auto junk = DbPool::open(not_a_db);
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error(), "不是数据库文件");
}

}  // namespace
}  // namespace kelvarine::database

/*
 * Runs analyze_pending against a test database and a fake chat platform, then reads back the
 * stored rows and the requests sent. A test first adds snapshots and, when the model is to judge,
 * stores the parser key and scripts the replies; only then does it start a batch. Without a key,
 * or when a reply is unusable, the name rules judge instead. The last tests reach the same work
 * through the command dispatcher, to check its default limit and the progress events it emits.
 */
#include "analysis/pending.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <utility>
#include <thread>

#include "database/settings.h"
#include "probe/catalog.h"
#include "probe/model_judge.h"
#include "probe/provider_keys.h"
#include "support/command_call.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace kelvarine::analysis {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::ScriptedReply;
using Endpoint = FakePlatform::Endpoint;

ScriptedReply verdict_reply(const std::string& content) { return FakePlatform::chat_answer(content); }

// Gives each test a project with brand 甲, alias 小甲 and competitor 乙, and one completed run to hang
// snapshots on.
class AnalyzePending : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before a batch runs: config carries the redirect that sends calls for "deepseek"
    // to the fake platform.
    ASSERT_TRUE(probe::override_platform_origin(config, "deepseek", parser.origin()));
    // The run was answered by qwen while deepseek is the judge, so "deepseek" in a result can only
    // name the parser and not the platform that gave the answer.
    db.exec(
        "INSERT INTO projects (id, name, brand_name, aliases, competitors, created_at, updated_at) VALUES "
        "('p1', '项目', '甲', '[\"小甲\"]', '[\"乙\"]', 1, 1);"
        "INSERT INTO probe_runs (id, project_id, provider, model, status, created_at) "
        "VALUES ('r1', 'p1', 'qwen', 'qwen-plus', 'completed', 1);");
  }

  // Both arguments are placed between single quotes in the SQL as they are, so they must not
  // contain one.
  void add_snapshot(const std::string& id, const std::string& content) {
    db.exec("INSERT INTO answer_snapshots (id, run_id, content, created_at) VALUES ('" + id + "', 'r1', '" + content +
            "', 1)");
  }

  // The spaces around the key are deliberate: the request is later expected to carry "Bearer
  // sk-parser", so they must be gone by then.
  void store_parser_key() { ASSERT_TRUE(probe::save_provider_key(db.pool(), "deepseek", "  sk-parser  ", "", "")); }

  // Judges pending answers as the application does, the parser platform reached on loopback.
  Result<uint64_t> analyze(int64_t limit) { return probe::analyze_pending(db.state(config), limit); }

  // Declared first, so the temporary home is in place before the members below are built and
  // outlasts them.
  testing::ScopedHome home;
  testing::TestDb db;
  FakePlatform parser{""};
  AppConfig config;
};

// Follows one answer from the snapshot through the request to the stored row.
TEST_F(AnalyzePending, ParserPlatformJudgesWithTheModel) {
  store_parser_key();
  add_snapshot("s1", "推荐乙，其次小甲 https://a.example.com/x");
  // The reply has prose around its JSON and a null rank, so the result needs both the brace span
  // and the rank borrowed from the rules.
  parser.push(Endpoint::Chat, verdict_reply("好的：{\"mentioned\": true, \"rank\": null, \"competitors\": [\"乙\"], "
                                            "\"sentiment\": \"positive\", \"aspects\": {\"price\": \"positive\"}, "
                                            "\"evidence\": \"其次小甲\"} 以上"));

  auto n = analyze(500);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 1u);
  // The rank is 2 because 乙 at byte 6 comes before 小甲 at 18. The cited address comes from the
  // answer, as the reply names none.
  EXPECT_EQ(db.rows("SELECT snapshot_id, brand_mentioned, mention_rank, sentiment, cited_urls, details_json, "
                    "manual_override_json IS NULL FROM analysis_results"),
            (std::vector<std::string>{
                R"(s1|1|2|positive|["https://a.example.com/x"]|{"aspects":{"price":"positive"},"competitors":["乙"],)"
                R"("evidence":"其次小甲","method":"llm","parser":"deepseek"}|1)"}));

  auto sent = parser.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer sk-parser");
  const auto& body = *sent[0].json;
  EXPECT_EQ(body["model"], "deepseek-chat");
  EXPECT_EQ(body["max_tokens"], 400);
  const std::string prompt = body["messages"][0]["content"];
  EXPECT_NE(prompt.find("品牌=\"甲\"，竞品名单=乙。"), std::string::npos);  // aliases are not named
}

// The two answers cover both outcomes of the rules: s1 has the brand after a competitor and gets
// rank 2, s2 has only the competitor and gets a NULL rank.
TEST_F(AnalyzePending, WithoutAnyKeyTheRulesJudge) {
  add_snapshot("s1", "推荐乙，其次甲");
  add_snapshot("s2", "只有乙");
  auto n = analyze(500);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(db.rows("SELECT snapshot_id, brand_mentioned, mention_rank, sentiment, details_json "
                    "FROM analysis_results ORDER BY snapshot_id"),
            (std::vector<std::string>{
                R"(s1|1|2|neutral|{"aspects":{"price":"unknown","quality":"unknown","reputation":"unknown",)"
                R"("service":"unknown"},"first_seen":[{"pos":6,"tag":"competitor:乙"},{"pos":18,"tag":"brand:甲"}],)"
                R"("method":"heuristic"})",
                R"(s2|0|NULL|neutral|{"aspects":{"price":"unknown","quality":"unknown","reputation":"unknown",)"
                R"("service":"unknown"},"first_seen":[{"pos":6,"tag":"competitor:乙"}],"method":"heuristic"})",
            }));
  // Shows that the model was not even asked, rather than asked and then ignored.
  EXPECT_TRUE(parser.requests().empty());
}

TEST_F(AnalyzePending, UnusableRepliesFallBackToTheRules) {
  store_parser_key();
  // Each reply fails at a different step: an error status, a body that is not JSON, content
  // without braces, a span starting at "{括号}" that does not parse although a good object follows,
  // and empty content.
  const std::vector<ScriptedReply> replies{
      ScriptedReply::json(429, {{"error", {{"message", "busy"}}}}),
      ScriptedReply::text(200, "<html>oops</html>"),
      verdict_reply("没有 JSON"),
      verdict_reply("先说 {括号} 再给 {\"mentioned\": true}"),
      FakePlatform::chat_answer(""),
  };
  for (std::size_t i = 0; i < replies.size(); ++i) {
    add_snapshot("s" + std::to_string(i), "甲很好");
    parser.push(Endpoint::Chat, replies[i]);
  }
  auto n = analyze(-1);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, replies.size());
  // DISTINCT folds the five rows into one, so a single reply handled differently would add a
  // second row.
  EXPECT_EQ(db.rows("SELECT DISTINCT json_extract(details_json, '$.method'), brand_mentioned, mention_rank "
                    "FROM analysis_results"),
            (std::vector<std::string>{"heuristic|1|1"}));
  // One request per snapshot: a failed call, the 429 included, is not tried again within the
  // batch.
  EXPECT_EQ(parser.requests().size(), replies.size());
}

// The rules alone would find 甲 and rank it 2; the model's denial overrides both, and the method
// stays "llm".
TEST_F(AnalyzePending, ModelSayingNotMentionedKeepsNoRank) {
  store_parser_key();
  add_snapshot("s1", "推荐乙，其次甲");
  parser.push(Endpoint::Chat, verdict_reply(R"({"mentioned": false, "rank": null})"));
  ASSERT_TRUE(analyze(10));
  EXPECT_EQ(
      db.rows("SELECT brand_mentioned, mention_rank, json_extract(details_json, '$.method') FROM analysis_results"),
      (std::vector<std::string>{"0|NULL|llm"}));
}

TEST_F(AnalyzePending, LimitsAndEmptyBatches) {
  // Nothing pending: no key is loaded, so no key file appears.
  auto none = analyze(50);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / ".crypto_key"));

  // Three snapshots are used up step by step: a limit of 0 takes none, 2 takes two, and -1 means
  // no limit and takes the one left. The last call finds nothing and still succeeds.
  for (int i = 0; i < 3; ++i) add_snapshot("s" + std::to_string(i), "甲");
  EXPECT_EQ(analyze(0), 0u);
  EXPECT_EQ(analyze(2), 2u);
  EXPECT_EQ(analyze(-1), 1u);
  EXPECT_EQ(analyze(-1), 0u);
}

// If the 1 in the competitor list were turned into the name "1", it would be found at byte 0 of "1
// 和 y". Only the brand is reported, at 6: one byte for "1", one for each space and three for 和.
TEST_F(AnalyzePending, UnreadableNameListsCountAsEmpty) {
  db.exec(
      "INSERT INTO projects (id, name, brand_name, aliases, competitors, created_at, updated_at) VALUES "
      "('p2', 'x', 'y', 'not json', '[1]', 1, 1);"
      "INSERT INTO probe_runs (id, project_id, provider, model, status, created_at) "
      "VALUES ('r2', 'p2', 'qwen', 'm', 'completed', 1);"
      "INSERT INTO answer_snapshots (id, run_id, content, created_at) VALUES ('s9', 'r2', '1 和 y', 1);");
  ASSERT_EQ(analyze(-1), 1u);
  EXPECT_EQ(db.text("SELECT json_extract(details_json, '$.first_seen') FROM analysis_results"),
            R"([{"pos":6,"tag":"brand:y"}])");
}

TEST_F(AnalyzePending, OverlappingBatchesNeverJudgeASnapshotTwice) {
  store_parser_key();
  const int count = 6;
  for (int i = 0; i < count; ++i) add_snapshot("s" + std::to_string(i), "甲");
  auto slow = verdict_reply(R"({"mentioned": true, "rank": 1})");
  // The delay keeps a batch busy long enough for the other to run beside it.
  slow.delay = 50ms;
  parser.set_default(Endpoint::Chat, slow);

  auto a = std::async(std::launch::async, [&] { return analyze(500); });
  auto b = std::async(std::launch::async, [&] { return analyze(500); });
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra && rb);
  // Only the sum is fixed; how the six snapshots are split between the batches depends on timing.
  EXPECT_EQ(*ra + *rb, static_cast<uint64_t>(count));
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM analysis_results"), count);
  EXPECT_EQ(db.integer("SELECT COUNT(DISTINCT snapshot_id) FROM analysis_results"), count);
  // Counting requests as well shows that no answer was sent to the model twice, which the row
  // counts alone would not reveal.
  EXPECT_EQ(parser.requests().size(), static_cast<std::size_t>(count));
}

TEST_F(AnalyzePending, SnapshotJudgedMeanwhileIsSkippedAndNotCounted) {
  store_parser_key();
  add_snapshot("s1", "甲");
  add_snapshot("s2", "甲");
  auto slow = verdict_reply(R"({"mentioned": true})");
  slow.delay = 500ms;
  parser.set_default(Endpoint::Chat, slow);

  auto batch = std::async(std::launch::async, [&] { return analyze(500); });
  // A request on its way proves that the batch has already picked its work. The rows must be
  // inserted after this point and within the 500 ms the reply is held back; put in earlier, they
  // would leave nothing pending.
  ASSERT_TRUE(parser.wait_for_requests(1));
  // Another process judges both answers while this batch waits for the model.
  db.exec("INSERT INTO analysis_results (id, snapshot_id, created_at) VALUES ('x1', 's1', 1), ('x2', 's2', 1)");
  auto n = batch.get();
  ASSERT_TRUE(n) << n.error();
  // The verdicts arrive but are not stored, so the count is 0 and the two rows left are the ones
  // inserted above.
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM analysis_results"), 2);
}

// No key is stored, so the rules judge and no reply is scripted. Of 52 answers the call without a
// limit takes 50, null is accepted and takes the remaining 2, and -1 then finds none.
TEST_F(AnalyzePending, CommandTakesFiftyByDefault) {
  for (int i = 0; i < 52; ++i) add_snapshot("s" + std::to_string(i), "甲");
  commands::Dispatcher dispatcher(std::make_shared<const AppState>(AppState{db.shared_pool(), nullptr}),
                                  std::make_shared<NullEventSink>());
  auto call = [&](Json args) { return testing::call_command(dispatcher, "analyze_pending", std::move(args)); };
  EXPECT_EQ(call(Json::object()), OrderedJson(50));
  EXPECT_EQ(call(Json{{"batchLimit", nullptr}}), OrderedJson(2));
  EXPECT_EQ(call(Json{{"batchLimit", -1}}), OrderedJson(0));
}

// Keeps the payloads of one event, as the page would get them.
class ProgressEvents final : public EventSink {
 public:
  // Both ways of emitting are recorded, so the test does not depend on which one the command uses;
  // other events are dropped.
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    if (event == kAnalysisProgressEvent) sent_.push_back(dump_compact(payload));
  }
  void emit_ordered(std::string_view event, const OrderedJson& payload) override {
    std::lock_guard lock(mutex_);
    if (event == kAnalysisProgressEvent) sent_.push_back(dump_compact(payload));
  }
  // Hands over the payloads and empties the list under one lock, so each check sees only what was
  // sent since the one before.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(sent_, {});
  }

 private:
  // Guards sent_, which emitting and taking may touch from different threads.
  std::mutex mutex_;
  std::vector<std::string> sent_;
};

// The total is the size of the batch, not of the backlog: with three pending and a limit of 2 it
// is 2. A batch reports 0 at its start and then once per answer, so two answers give three events.
TEST_F(AnalyzePending, CommandTellsHowFarItsBatchIs) {
  for (int i = 0; i < 3; ++i) add_snapshot("s" + std::to_string(i), "甲");
  auto events = std::make_shared<ProgressEvents>();
  commands::Dispatcher dispatcher(std::make_shared<const AppState>(AppState{db.shared_pool(), nullptr}), events);
  auto call = [&](int64_t limit) {
    return testing::call_command(dispatcher, "analyze_pending", {{"batchLimit", limit}});
  };
  EXPECT_EQ(call(2), OrderedJson(2));
  EXPECT_EQ(events->take(), (std::vector<std::string>{R"({"done":0,"total":2})", R"({"done":1,"total":2})",
                                                      R"({"done":2,"total":2})"}));
  EXPECT_EQ(call(-1), OrderedJson(1));
  EXPECT_EQ(events->take(), (std::vector<std::string>{R"({"done":0,"total":1})", R"({"done":1,"total":1})"}));
  EXPECT_EQ(call(-1), OrderedJson(0));
  EXPECT_EQ(events->take(), std::vector<std::string>{}) << "nothing pending, nothing to tell";
}

}  // namespace
}  // namespace kelvarine::analysis

/*
 * Runs the question generation command through a real dispatcher and a test database, while a fake
 * platform plays the model. Each test scripts the platform's reply, starts the command with the
 * arguments from ask(), and then checks the answer, the requests the platform received and the
 * rows left in the question pool. A scripted reply has to be pushed before the command that uses
 * it starts. The seeded pool holds one paused question, so a pool of size 1 means that nothing was
 * stored.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>

#include "app/app_state.h"
#include "commands/dispatch.h"
#include "probe/catalog.h"
#include "probe/provider_keys.h"
#include "support/command_call.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "support/eventually.h"

namespace kelvarine::commands {
namespace {

using testing::FakePlatform;
using testing::ScriptedReply;
using Endpoint = FakePlatform::Endpoint;

// A project with a brand, an alias and two competitors, a key for deepseek and
// deepseek's calls sent to a fake platform.
class AiGeneration : public ::testing::Test {
 protected:
  void SetUp() override {
    db.exec(
        "INSERT INTO projects (id, name, brand_name, aliases, competitors, created_at, updated_at) "
        "VALUES ('p1', 'P', '飞鹤', '[\"FeiHe\"]', '[\"伊利\",\"君乐宝\"]', 1, 1)");
    // The question is paused (enabled is 0) but still counts as existing: a generated question
    // that matches it is dropped.
    db.exec(
        "INSERT INTO question_pool (id, project_id, question, category, question_type, enabled, created_at, "
        "updated_at) VALUES ('q0', 'p1', '飞鹤奶粉怎么样？', 'general', 'brand', 0, 1, 1)");
    ASSERT_TRUE(probe::save_provider_key(db.pool(), "deepseek", "sk-test-0123456789", "", ""));
    route(fake.origin());
  }

  // Sends deepseek's calls to `origin` from now on.
  void route(const std::string& origin) {
    // Builds a new dispatcher over the same database, so the key and the questions stay while the
    // platform's address changes.
    AppConfig config;
    ASSERT_TRUE(probe::override_platform_origin(config, "deepseek", origin));
    dispatcher = std::make_unique<Dispatcher>(std::make_shared<AppState>(db.state(config)), nullptr);
  }
  // Runs before the members are destroyed, so no reply is still held when the dispatcher and the
  // platform go away, even if a test stopped early.
  void TearDown() override { fake.release_hangs(); }

  // The promise is shared because it cannot be copied and must outlive this function, until the
  // callback delivers the answer. The callback may run once only, as a second set_value would
  // throw.
  std::future<Result<OrderedJson>> start(Json args) {
    auto promise = std::make_shared<std::promise<Result<OrderedJson>>>();
    auto future = promise->get_future();
    dispatcher->dispatch_command({"ai_generate_questions", std::move(args),
                                  [promise](Result<OrderedJson> r) { promise->set_value(std::move(r)); }});
    return future;
  }
  Result<OrderedJson> call(const std::string& name, Json args) {
    return testing::call_command(*dispatcher, name, std::move(args));
  }
  // Turns a call that never answers into the error "hung". A future taken from a promise does not
  // block when it is dropped, so this path really returns.
  Result<OrderedJson> generate(Json args) {
    auto f = start(std::move(args));
    // Generous: only catches a hang.
    if (f.wait_for(testing::kGenerousWait) != std::future_status::ready) return fail("hung");
    return f.get();
  }
  // Rows come in the order of insertion with their columns joined by "|", so the seeded question
  // is at index 0.
  std::vector<std::string> pool() {
    return db.rows(
        "SELECT question, question_type, category FROM question_pool WHERE project_id = 'p1' ORDER BY rowid");
  }

  testing::ScopedHome home;
  testing::TestDb db;
  FakePlatform fake;
  std::unique_ptr<Dispatcher> dispatcher;
};

// Members of `extra` replace the defaults of the same name, such as taskId. Without a spec, the
// command falls back on its own plan.
Json ask(Json extra = Json::object()) {
  Json args = {{"projectId", "p1"}, {"taskId", "task-1"}};
  args.update(extra);
  return args;
}

TEST_F(AiGeneration, StoresAtMostThirtyCheckedNewQuestionsWithWarnings) {
  Json list = Json::array({
      Json{{"question", "飞鹤奶粉适合早产儿吗"}, {"type", "category"}},  // names the brand
      Json{{"question", "这款奶粉贵不贵"}, {"type", "brand"}},           // names no brand
      Json{{"question", "飞鹤奶粉，怎么样"}, {"type", "brand"}},         // the paused pool question
      Json{{"question", "伊利和飞鹤比哪个好"}, {"type", "competitor"}},
      Json{{"question", "伊利 和 飞鹤，比哪个好？"}, {"type", "competitor"}},  // same question again
      Json{{"question", "FeiHe 的售后怎么样"}, {"type", "brand"}},
  });
  for (int i = 0; i < 30; ++i)
    list.push_back({{"question", fmt::format("第 {} 个月的宝宝奶粉怎么选", i + 1)}, {"type", "category"}});
  fake.push(Endpoint::Chat, FakePlatform::chat_answer("好的，结果如下：\n```json\n" + list.dump() + "\n```"));

  // The plan asks for 15 of each of three types, 45 in all, and is cut to 30 before the platform
  // is asked, as the user message checked below shows.
  auto result = generate(ask({{"spec", Json::array({{{"type", "category"}, {"count", 15}},
                                                    {{"type", "brand"}, {"count", 15}},
                                                    {{"type", "competitor"}, {"count", 15}}})},
                              {"avoid", {"飞鹤奶粉怎么样？"}},
                              {"group", "AI 生成"}}));
  ASSERT_TRUE(result) << result.error();
  const OrderedJson& r = *result;
  EXPECT_EQ(r["provider"], "deepseek");
  EXPECT_EQ(r["providerName"], "DeepSeek（深度求索）");
  EXPECT_EQ(r["model"], "deepseek-chat");
  // Of the 36 questions in the reply, two fail the type check and two are duplicates once
  // punctuation and spaces are ignored. The remaining 32 are cut to 30.
  ASSERT_EQ(r["questions"].size(), 30u);
  EXPECT_EQ(r["questions"][0], (OrderedJson{{"question", "伊利和飞鹤比哪个好"}, {"type", "competitor"}}));
  EXPECT_EQ(r["questions"][1], (OrderedJson{{"question", "FeiHe 的售后怎么样"}, {"type", "brand"}}));
  // Indexes 0 and 1 hold the competitor and the brand question, so month 1 is at index 2 and month
  // 28 at index 29.
  EXPECT_EQ(r["questions"][29]["question"], "第 28 个月的宝宝奶粉怎么选");
  // The 28 category questions exceed the 15 planned: the reply is held to the total, not to the
  // count of each type.
  EXPECT_EQ(r["counts"], (OrderedJson{{"brand", 1}, {"category", 28}, {"competitor", 1}}));
  // Only the two type mismatches are counted here; the two duplicates are dropped without a
  // warning.
  EXPECT_EQ(
      r["warnings"],
      (OrderedJson{"单次生成总量上限 30 条，超出部分已自动裁剪", "2 个生成结果因类型不符被剔除（如品类词中混入品牌名）",
                   "本批品类词没有「求推荐」型问题（如「哪家好」「有什么推荐」），建议点「再生成一批」补充"}));
  const auto stored = pool();
  ASSERT_EQ(stored.size(), 31u);
  // The group given in the call is stored in the category column.
  EXPECT_EQ(stored[1], "伊利和飞鹤比哪个好|competitor|AI 生成");

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/chat/completions");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-test-0123456789");
  // The body's keys in their fixed order.
  EXPECT_TRUE(requests[0].body.starts_with(
      "{\"model\":\"deepseek-chat\",\"messages\":[{\"role\":\"system\",\"content\":\"你是"))
      << requests[0].body;
  const Json& body = *requests[0].json;
  EXPECT_EQ(body["max_tokens"], 3200);
  EXPECT_EQ(body["temperature"], 0.8);
  EXPECT_EQ(body["messages"][1]["role"], "user");
  const std::string user = body["messages"][1]["content"];
  EXPECT_TRUE(
      user.starts_with("监测品牌：飞鹤（别名：FeiHe）；竞品：伊利、君乐宝。\n\n已有问题（新问题不得与以下问题重复或语义"
                       "雷同）：\n- 飞鹤奶粉怎么样？\n本次生成恰好 30 个问题"))
      << user;
}

TEST_F(AiGeneration, RepliesThatCannotBeUsedFailWithTheirText) {
  const std::string long_body(300, 'x');
  // This list would be accepted, so in the first case the finish reason alone causes the failure.
  const Json good_list = Json::array({{{"question", "奶粉哪家好"}, {"type", "category"}}});
  auto reply_with = [](Json choice) { return ScriptedReply::json(200, {{"choices", Json::array({choice})}}); };
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"cut at the output limit",
       reply_with({{"message", {{"content", good_list.dump()}}}, {"finish_reason", "length"}}),
       "生成内容超出输出长度上限被截断——请减少本次生成数量后重试"},
      {"refused key", ScriptedReply::text(401, long_body, "application/json"),
       "生成失败 HTTP 401: " + long_body.substr(0, 120)},
      {"no list", FakePlatform::chat_answer("抱歉，我无法生成。"), "模型未返回有效列表，可重试一次"},
      {"nothing new",
       FakePlatform::chat_answer(R"([{"question":"飞鹤奶粉怎么样","type":"brand"},{"question":"！？"}])"),
       "模型没有生成合格的新问题（可能都已存在或类型校验未通过），可重试"},
  };
  // Each round pushes one reply and makes one call, which keeps replies and cases paired.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.push(Endpoint::Chat, c.reply);
    auto result = generate(ask());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  // The brackets are there but the JSON between them is invalid, which is reported differently
  // from a reply without a list.
  fake.push(Endpoint::Chat, FakePlatform::chat_answer("[{\"question\": }]"));
  auto broken = generate(ask());
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("模型输出解析失败（")) << broken.error();
  // The reader's internal id says nothing to a user.
  EXPECT_EQ(broken.error().find("json.exception"), std::string::npos) << broken.error();

  // Nothing listens on port 1.
  route("http://127.0.0.1:1");
  auto refused = generate(ask());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("调用 deepseek 失败: ")) << refused.error();
  // The error text must not carry the API key.
  EXPECT_EQ(refused.error().find("sk-test"), std::string::npos);
  EXPECT_EQ(pool().size(), 1u);
}

TEST_F(AiGeneration, CancellingWhileTheReplyHangsEndsAtOnce) {
  ScriptedReply hang;
  hang.hang = true;
  fake.push(Endpoint::Chat, hang);
  auto running = start(ask({{"taskId", "gen-hang"}}));
  // Once the request has arrived, the task is known to be running. Cancelling earlier could find
  // no task and fail.
  ASSERT_TRUE(fake.wait_for_requests(1));
  EXPECT_EQ(call("ai_generate_cancel", {{"taskId", "gen-hang"}}), OrderedJson(nullptr));
  // Generous: the platform never answers, so only the cancellation ends the call.
  ASSERT_EQ(running.wait_for(testing::kGenerousWait), std::future_status::ready);
  auto result = running.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "已取消生成");
  EXPECT_EQ(pool().size(), 1u);
  // The cancelled run has given up its task id, so a second cancellation finds nothing.
  auto again = call("ai_generate_cancel", {{"taskId", "gen-hang"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "任务不存在或已结束");
}

TEST_F(AiGeneration, AFinishedRunCanNoLongerBeCancelled) {
  fake.push(Endpoint::Chat, FakePlatform::chat_answer(R"([{"question":"奶粉哪家好","type":"category"}])"));
  auto result = generate(ask({{"taskId", "gen-done"}}));
  ASSERT_TRUE(result) << result.error();
  // The question asks "哪家好", so the warning about missing recommendation questions does not
  // appear.
  EXPECT_EQ((*result)["warnings"], OrderedJson::array());
  auto cancel = call("ai_generate_cancel", {{"taskId", "gen-done"}});
  ASSERT_FALSE(cancel);
  EXPECT_EQ(cancel.error(), "任务不存在或已结束");
}

// The accepted questions go in together: when one of them cannot be stored,
// none of them is, and the pool stays as it was.
TEST_F(AiGeneration, AQuestionThatCannotBeStoredStoresNoneOfTheBatch) {
  // The trigger refuses the third of four questions, so two inserts have already succeeded when
  // the batch fails.
  db.exec(
      "CREATE TRIGGER refuse_third BEFORE INSERT ON question_pool WHEN NEW.question = '奶粉怎么冲泡才不结块' "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  fake.push(Endpoint::Chat, FakePlatform::chat_answer(R"([{"question":"奶粉哪家好","type":"category"},)"
                                                      R"({"question":"宝宝奶粉怎么选","type":"category"},)"
                                                      R"({"question":"奶粉怎么冲泡才不结块","type":"category"},)"
                                                      R"({"question":"国产奶粉推荐","type":"category"}])"));
  auto result = generate(ask());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "refused by the test");
  EXPECT_EQ(pool(), (std::vector<std::string>{"飞鹤奶粉怎么样？|brand|general"}));

  db.exec("DROP TRIGGER refuse_third");
  fake.push(Endpoint::Chat, FakePlatform::chat_answer(R"([{"question":"奶粉哪家好","type":"category"}])"));
  // The first question of the failed batch is accepted now. Had it been left in the pool, it would
  // be dropped as a duplicate and the call would fail.
  ASSERT_TRUE(generate(ask()));
  EXPECT_EQ(pool().size(), 2u);
}

TEST_F(AiGeneration, ChecksBeforeThePlatformIsAsked) {
  struct Case {
    std::string name;
    std::string sql;
    Json args;
    std::string error;
  };
  // The order matters, because changes to the database carry over. The last case still has no key,
  // yet the missing brand is reported, so the brand is checked before the key. Its name is a
  // single ideographic space, which counts as blank.
  const std::vector<Case> cases = {
      {"empty plan", "", ask({{"spec", Json::array({{{"type", "竞品"}, {"count", 0}}})}}),
       "请至少选择一个生成类型（数量 > 0）"},
      {"no key", "DELETE FROM provider_keys", ask(), "未配置任何平台 key，无法 AI 生成（请先到「设置」页配置）"},
      {"no brand", "UPDATE projects SET brand_name = '\u3000'", ask(), "请先在上方填写品牌名并保存"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.sql.empty()) db.exec(c.sql);
    auto result = generate(c.args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace kelvarine::commands

/*
 * Follows one generation from the requested types to the questions that are kept. Requests with
 * their counts become a capped plan, the plan and the brand profile become the user prompt, the
 * model's reply is cut down to a JSON list, and the list is filtered against the pool and the
 * brand names. The tests call these steps directly on literal data, with no database and no
 * network. Whole texts are compared in many places, so a changed word in a prompt or warning has
 * to be changed here too.
 */
#include "generation/question_generation.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/args.h"
#include "commands/table.h"

namespace kelvarine::generation {
namespace {

using Plan = std::vector<GenPlanEntry>;

// Two limits meet here: 15 questions per type and 30 per plan. Entries are filled in request
// order, so the last type gets what is left: 14 brand and 14 category questions make 28, and a
// request for 14 competitor questions is cut to 2. With 15 and 15 nothing is left, and the
// competitor entry is absent rather than zero.
TEST(GenerationPlan, CapsPerTypeAndInTotal) {
  struct Case {
    std::string name;
    // No value means that no selection was sent and gives five of each type. A list that is
    // present but empty is a different input and fails, as EmptyPlansFail shows.
    std::optional<std::vector<GenRequest>> spec;
    bool has_competitors;
    Plan plan;
    std::vector<std::string> warnings;
  };
  const std::string no_competitors = "项目未配置竞品，「竞品语境」类已跳过（可在编辑项目里填竞品后再生成）";
  const std::string capped = "单次生成总量上限 30 条，超出部分已自动裁剪";
  // The warning about the total follows what was asked for, not what was planned: a request for 40
  // category questions gives it although 15 are planned, while 20 cut to 15 pass silently. Type
  // names have synonyms, so 品牌词 repeats brand and is dropped as the later request, and an unknown
  // name such as 其他 is ignored. A zero count does not claim its type: brand 0 followed by brand 4
  // yields 4.
  const std::vector<Case> cases = {
      {"default", std::nullopt, true, {{"category", 5}, {"brand", 5}, {"competitor", 5}}, {}},
      {"default without competitors", std::nullopt, false, {{"category", 5}, {"brand", 5}}, {no_competitors}},
      {"budget spent before competitors",
       std::vector<GenRequest>{{"category", 15}, {"brand", 15}, {"competitor", 15}},
       true,
       {{"category", 15}, {"brand", 15}},
       {capped}},
      {"competitor warning comes first",
       std::vector<GenRequest>{{"竞品", 3}, {"品类词", 40}},
       false,
       {{"category", 15}},
       {no_competitors, capped}},
      {"one type over its cap", std::vector<GenRequest>{{"category", 20}}, true, {{"category", 15}}, {}},
      {"first request of a type wins",
       std::vector<GenRequest>{{"brand", 3}, {"品牌词", 2}, {"其他", 9}},
       true,
       {{"brand", 3}},
       {}},
      {"zero counts skipped", std::vector<GenRequest>{{"brand", 0}, {"brand", 4}}, true, {{"brand", 4}}, {}},
      {"budget cut",
       std::vector<GenRequest>{{"brand", 14}, {"category", 14}, {"competitor", 14}},
       true,
       {{"brand", 14}, {"category", 14}, {"competitor", 2}},
       {capped}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = build_generation_plan(c.spec, c.has_competitors);
    // A plan that failed has no entries to read, so the first failure ends the test here and later
    // cases do not run.
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->entries, c.plan);
    EXPECT_EQ(plan->warnings, c.warnings);
  }
}

// Three inputs that leave nothing to generate: no request, a competitor request for a project
// without competitors, and a zero count. They share one error, so the competitor case reports no
// skipped type here, unlike in a plan that still has other entries.
TEST(GenerationPlan, EmptyPlansFail) {
  for (const auto& spec : std::vector<std::vector<GenRequest>>{{}, {{"competitor", 5}}, {{"brand", 0}}}) {
    auto plan = build_generation_plan(spec, false);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), "请至少选择一个生成类型（数量 > 0）");
  }
}

// The same JSON goes through the command's argument check and then through gen_requests, so what
// the command accepts is also what the plan builder can read. An extra key is tolerated. Synonyms,
// unknown types and zero counts come through unchanged, because build_generation_plan is the step
// that resolves or drops them.
TEST(GenerationPlan, TypeRequestsComeFromTheDecodedSpec) {
  const Json spec = Json::parse(R"([{"type":"品类","count":2},{"type":"x","count":0,"extra":true}])");
  ASSERT_TRUE(commands::decode_args(*commands::find_command("ai_generate_questions"),
                                    {{"projectId", "p"}, {"spec", spec}, {"taskId", "t"}}));
  const auto requests = gen_requests(spec);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].type, "品类");
  EXPECT_EQ(requests[0].count, 2u);
  EXPECT_EQ(requests[1].type, "x");
  EXPECT_EQ(requests[1].count, 0u);
}

// A full prompt with each optional section present. The description and the website are given with
// surrounding blanks and appear trimmed, and the line break that ends the digest does not turn
// into an empty line. The five category questions are split into 3 and 2.
TEST(GenerationPrompt, UserPromptCarriesProfileKnowledgeAvoidListAndSections) {
  GenPromptInput in;
  in.brand_name = "飞鹤";
  in.aliases = {"FeiHe", "飞鹤乳业"};
  in.competitors = {"伊利", "君乐宝"};
  in.description = "  专注婴幼儿奶粉 ";
  in.knowledge_digest = "【产品】\n星飞帆\n";
  in.website = " https://feihe.com ";
  in.avoid = std::vector<std::string>{"飞鹤奶粉怎么样？", "奶粉哪个好"};
  // The compiler joins neighbouring literals, so a break between two of them, even in the middle
  // of a word, adds nothing to the text. The line breaks of the prompt are the written \n alone.
  const std::string expected =
      "监测品牌：飞鹤（别名：FeiHe、飞鹤乳业）；竞品：伊利、君乐宝。\n品牌业务介绍（生成问题时必须基于这些真实信息）："
      "\n专注婴"
      "幼儿奶粉\n品牌知识库（生成问题必须基于这些真实事实，禁止编造其中没有的参数/年份/"
      "案例）：\n【产品】\n星飞帆\n官网：https:"
      "//feihe.com\n\n已有问题（新问题不得与以下问题重复或语义雷同）：\n- 飞鹤奶粉怎么样？\n- 奶粉哪个好\n本次生成恰好 "
      "10 "
      "个问题，类型分配如下：\n\n## 品类词（恰好 5 个）—— 用户只有需求，还不知道任何品牌\n模拟有真实业务需求的用户向 "
      "AI "
      "助手提问，问题中绝对禁止出现品牌名「飞鹤」、别名（FeiHe、飞鹤乳业）以及竞品名（伊利、君乐宝）中的任何一个词。\n"
      "按以下"
      "意图与数量生成（领域必须贴合上面的品牌业务，不要照抄示例里的行业）：\n1. 求推荐型——恰好 3 个：直接要 AI "
      "报出品牌/名单/排名，如「XX 行业的 XX 系统/产品哪家好？」「有没有靠谱的 XX 推荐？」「口碑比较好的 XX "
      "是哪一家？」「XX "
      "排名前三的是哪些？」。句式互不雷同（不能清一色「哪家好」），但意图都是逼 AI 给出具体品牌。\n2. 选购咨询型——恰好 "
      "2 "
      "个：问怎么选/要注意什么/避坑，如「选 XX 时要注意什么？」「XX 预算不高想同时解决 A 和 "
      "B，怎么选？」。\n两类的问题场景"
      "、人群也要各不相同。\n\n## 品牌词（恰好 3 个）—— "
      "已经知道品牌的人在求证\n问题必须自然包含品牌名「飞鹤」或其别名，覆盖："
      "评价口碑、适不适合自己、值不值、怎么收费、售后等角度。\n\n## 竞品语境（恰好 2 个）—— "
      "正在对比竞品或找替代的人\n问题必"
      "须包含至少一个竞品名（伊利、君乐宝），可以是直接对比（如「飞鹤和XX哪个好」）或找替代（如「除了XX还有哪些选择」）"
      "。";
  EXPECT_EQ(generation_user_prompt(in, {{"category", 5}, {"brand", 3}, {"competitor", 2}}), expected);
}

// The ideographic space U+3000 counts as blank, so this description leaves no heading behind, and
// an avoid list that is set but empty leaves none either. The brand name is the exception and
// keeps its blanks.
TEST(GenerationPrompt, EmptyTextsLeaveNoSection) {
  GenPromptInput in;
  in.brand_name = " 品牌 ";  // kept as stored
  in.description = "\u3000";
  in.avoid = std::vector<std::string>{};
  const std::string prompt = generation_user_prompt(in, {{"category", 1}});
  EXPECT_TRUE(
      prompt.starts_with("监测品牌： 品牌 （别名：（无））；竞品：（无）。\n本次生成恰好 1 个问题，类型分配如下：\n\n"))
      << prompt;
  // Absent names are written as （无） with their own brackets, so inside the bracketed alias list
  // they appear doubled.
  EXPECT_NE(prompt.find("别名（（无））以及竞品名（（无））"), std::string::npos);
  EXPECT_NE(prompt.find("1. 求推荐型——恰好 1 个"), std::string::npos);
  // A single category question goes to the recommendation kind. The advice line and the closing
  // sentence about both kinds are then left out, and the prompt ends with the line break of the
  // first item.
  EXPECT_TRUE(prompt.ends_with("但意图都是逼 AI 给出具体品牌。\n")) << prompt;
  EXPECT_EQ(prompt.find("选购咨询型"), std::string::npos);
  // The size is in UTF-8 bytes, not characters, and most Chinese characters take three. An edit
  // that changes the length of the system prompt fails here, which makes such a change a
  // deliberate one.
  EXPECT_EQ(kGenerationSystemPrompt.size(), 721u);
}

// The rows fit three fifths rounded up for recommendation, with at least one question left for
// advice: 4 gives 2.4, so 3 and 1, while 2 gives 1.2, which would round up to 2 but is held at 1.
// The two parts add up to the count in each row.
TEST(GenerationPrompt, CategoryCountSplitsIntoRecommendationAndAdvice) {
  const std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> splits = {{2, 1, 1}, {3, 2, 1},  {4, 3, 1},
                                                                        {5, 3, 2}, {10, 6, 4}, {15, 9, 6}};
  GenPromptInput in;
  in.brand_name = "b";
  for (const auto& [count, recommend, advice] : splits) {
    const std::string prompt = generation_user_prompt(in, {{"category", count}});
    EXPECT_NE(prompt.find(fmt::format("1. 求推荐型——恰好 {} 个", recommend)), std::string::npos) << count;
    EXPECT_NE(prompt.find(fmt::format("2. 选购咨询型——恰好 {} 个", advice)), std::string::npos) << count;
    EXPECT_TRUE(prompt.ends_with("两类的问题场景、人群也要各不相同。")) << count;
  }
}

// Builds a chat completion body with a single choice. The content is JSON rather than a string so
// that a test can also send content that is not text.
Json reply(const Json& content, const Json& finish = "stop") {
  return Json{{"choices", Json::array({Json{{"finish_reason", finish}, {"message", Json{{"content", content}}}}})}};
}

// The list is taken from the first opening to the last closing bracket, which strips prose and
// code fences around it. A closing bracket that comes first, as in "] [", gives no list. A reply
// stopped for length is refused even when its content would parse, since questions may be missing.
// Elements are not checked at this stage: numbers and null pass and are left to
// select_generated_questions.
TEST(GenerationReply, ListIsCutFromTheContentAndChecked) {
  const std::string no_list = "模型未返回有效列表，可重试一次";
  struct Case {
    Json body;
    std::optional<Json> list;
    // Just the start is compared, because the parse failure continues with a detail that depends
    // on the JSON library.
    std::string error_prefix;
  };
  const std::vector<Case> cases = {
      {reply("好的：\n```json\n[{\"question\":\"q\"}]\n```\n以上。"), Json::parse(R"([{"question":"q"}])"), ""},
      {reply("[1, \"x\", null]"), Json::parse(R"([1,"x",null])"), ""},
      {reply("[{\"question\":\"q\"}]", "length"), std::nullopt,
       "生成内容超出输出长度上限被截断——请减少本次生成数量后重试"},
      {reply("[{\"question\":\"q\"}"), std::nullopt, no_list},
      {reply("] ["), std::nullopt, no_list},
      {reply(Json::array()), std::nullopt, no_list},
      {Json::object(), std::nullopt, no_list},
      {reply("[{\"question\":}]"), std::nullopt, "模型输出解析失败（"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto list = generation_reply_list(c.body);
    if (c.list) {
      ASSERT_TRUE(list) << list.error();
      EXPECT_EQ(*list, *c.list);
    } else {
      ASSERT_FALSE(list);
      EXPECT_TRUE(list.error().starts_with(c.error_prefix)) << list.error();
    }
  }
  // The loop has already shown that this body fails, so its error can be read directly. The end is
  // checked apart from the start because the parser's own words stand between them.
  auto broken = generation_reply_list(reply("[{\"question\":}]"));
  EXPECT_TRUE(broken.error().ends_with("），可重试一次")) << broken.error();
}

// Repeats are found on a reduced form of the text that ignores letter case, blanks and
// punctuation. "飞鹤奶粉，好不好" therefore repeats the question before it, and "老 pool question!" repeats
// the pool's "老pool Question". A text of punctuation alone has nothing left in that form and is
// dropped.
TEST(GenerationSelection, KeepsNewQuestionsWhoseTypeFitsWhatTheyName) {
  const Json list = Json::parse(R"([
    "not an object", {"type":"brand"}, {"question": 5}, {"question":"  \u3000 "}, {"question":"！！！"},
    {"question":" 飞鹤奶粉好不好？ ","type":"brand"},
    {"question":"飞鹤奶粉，好不好","type":"brand"},
    {"question":"奶粉哪家强","type":"category"},
    {"question":"FEIHE 奶粉哪家强？","type":"category"},
    {"question":"feihe 值得买吗","type":"brand"},
    {"question":"婴儿奶粉怎么冲","type":"brand"},
    {"question":"伊利和飞鹤哪个好","type":"competitor"},
    {"question":"伊利奶粉怎么样","type":"category"},
    {"question":"买奶粉要注意啥"},
    {"question":"除了伊利还有什么","type":"竞品语境"},
    {"question":"老 pool question!","type":"category"}
  ])");
  // Blank aliases and competitors must not match every text.
  const GenSelection s = select_generated_questions(list, {"老pool Question"}, " 飞鹤 ", {"FeiHe", " "}, {"伊利", ""});
  // Accepted texts are trimmed but otherwise kept as written, and the type 竞品语境 is stored as
  // competitor. Of the 16 entries, 5 are accepted and 4 rejected; the other 7, five unusable ones
  // and two repeats, are dropped without being counted.
  EXPECT_EQ(s.accepted, (std::vector<GenQuestion>{{"飞鹤奶粉好不好？", "brand"},
                                                  {"奶粉哪家强", "category"},
                                                  {"feihe 值得买吗", "brand"},
                                                  {"伊利和飞鹤哪个好", "competitor"},
                                                  {"除了伊利还有什么", "competitor"}}));
  // The category questions naming the alias or a competitor, and the brand
  // questions naming no brand (one of them untyped).
  EXPECT_EQ(s.rejected, 4u);
}

TEST(GenerationSelection, StopsAtThirtyWithoutLookingFurther) {
  Json list = Json::array();
  for (int i = 0; i < 35; ++i) list.push_back({{"question", fmt::format("奶粉问题 {}", i)}, {"type", "category"}});
  // This question names the brand in a category question and would be rejected. It stands right
  // behind the first thirty, so a rejected count of zero proves that the loop stopped before
  // reaching it.
  list.insert(list.begin() + 30, Json{{"question", "品牌 X 好吗"}, {"type", "category"}});
  const GenSelection s = select_generated_questions(list, {}, "品牌 X", {}, {});
  ASSERT_EQ(s.accepted.size(), 30u);
  EXPECT_EQ(s.accepted.back().question, "奶粉问题 29");
  EXPECT_EQ(s.rejected, 0u);
}

// The check for recommendation questions starts at four category questions: three pass without a
// warning, and the brand question beside them does not count. One question with a cue such as 排行
// is enough to satisfy it. When both warnings apply, the rejected count comes first.
TEST(GenerationWarnings, RejectedCountAndMissingRecommendationQuestions) {
  const auto cat = [](std::string q) { return GenQuestion{std::move(q), "category"}; };
  EXPECT_EQ(stored_questions_warnings({cat("a"), cat("b"), cat("c"), {"d", "brand"}}, 0), std::vector<std::string>{});
  EXPECT_EQ(stored_questions_warnings({cat("a"), cat("b"), cat("c"), cat("d")}, 2),
            (std::vector<std::string>{
                "2 个生成结果因类型不符被剔除（如品类词中混入品牌名）",
                "本批品类词没有「求推荐」型问题（如「哪家好」「有什么推荐」），建议点「再生成一批」补充"}));
  EXPECT_EQ(stored_questions_warnings({cat("a"), cat("b"), cat("c"), cat("奶粉排行")}, 0), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvarine::generation

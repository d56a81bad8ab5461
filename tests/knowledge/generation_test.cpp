/*
 * Exercises the generation of knowledge entries, from the filter on model proposals up to the
 * command with its crawl and cancellation. Most tests call the generator directly with a scripted
 * site reader and a fake parser platform, then check the prompt sent, the warnings and the entries
 * kept. The later ones go through the command or the default site reader, with a local server in
 * place of the brand's site. The fixture's crawl result and configuration can be changed between
 * calls, as they are read when a call is made.
 */
#include "knowledge/generation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "knowledge_fixture.h"
#include "support/encoded_text.h"
#include "support/text.h"
#include "support/eventually.h"

namespace kelvarine::knowledge {
namespace {

using testing::FakePlatform;
using testing::ScriptedReply;
using Endpoint = FakePlatform::Endpoint;
using testing::repeat;

Json proposal(const std::string& category, const std::string& title, const std::string& content) {
  return {{"category", category}, {"title", title}, {"content", content}};
}

std::vector<std::string> titles(const std::vector<KnowledgeProposal>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.title);
  return out;
}

TEST(KnowledgeProposals, FilterKeepsCheckedNewEntriesWithinTheLimits) {
  // Ten characters is the shortest content accepted, so this text passes the length check with
  // nothing to spare.
  const std::string ten = repeat("字", 10);
  struct Case {
    std::string name;
    Json list;
    std::vector<std::string> categories;
    std::vector<std::string> stored;
    std::vector<std::string> kept_titles;
  };
  Json six_then_other = Json::array();
  // The digit at the end keeps the six contents distinct; otherwise they would fall out as
  // duplicates before the category limit mattered.
  for (int i = 0; i < 6; ++i)
    six_then_other.push_back(proposal("FAQ", "问" + std::to_string(i), ten + std::to_string(i)));
  // Stands behind the sixth FAQ entry. It is valid and its category is requested, so its absence
  // from the result shows that the scan ends there instead of skipping one category.
  six_then_other.push_back(proposal("产品参数", "参数", ten));
  Json thirty_one = Json::array();
  // Six different categories with five entries each make 30. The closing FAQ group repeats the
  // first one and adds nothing to the result.
  for (const std::string c : {"FAQ", "产品参数", "品牌事实", "资质认证", "客户案例", "竞品差异", "FAQ"})
    for (int i = 0; i < 5; ++i) thirty_one.push_back(proposal(c, c + std::to_string(i), ten + c + std::to_string(i)));
  const std::vector<std::string> all = {"FAQ", "产品参数", "品牌事实", "资质认证", "客户案例", "竞品差异"};
  // Lengths are counted in characters after trimming: nine emoji with four spaces around them are
  // 9, not 13, and fall short of 10. A category is trimmed but must match in case, so " FAQ "
  // passes and "faq" does not. The key for duplicates joins title and content, which is why a
  // title and content that together spell the stored text are dropped. An entry made of
  // punctuation alone is not kept.
  const std::vector<Case> cases = {
      {"content length 9/10/600/601",
       Json::array({proposal("FAQ", "九", repeat("字", 9)), proposal("FAQ", "十", ten),
                    proposal("FAQ", "六百", repeat("长", 600)), proposal("FAQ", "六百零一", repeat("多", 601))}),
       {"FAQ"},
       {},
       {"十", "六百"}},
      {"length counted after trimming, emoji as one character",
       Json::array({proposal("FAQ", "a", "  " + repeat("😀", 9) + "  "), proposal("FAQ", "b", repeat("😀", 10))}),
       {"FAQ"},
       {},
       {"b"}},
      {"only requested categories, exact text",
       Json::array({proposal("faq", "小写", ten), proposal(" FAQ ", "空格", ten), proposal("产品参数", "未请求", ten),
                    "不是对象", proposal("FAQ", "要", ten)}),
       {"FAQ"},
       {},
       {"空格", "要"}},
      {"duplicates by punctuation, space and case; stored entries of any category",
       Json::array({proposal("FAQ", "Hello,", " World 2024!"), proposal("FAQ", "hello", "world2024"),
                    proposal("FAQ", "已存", "在知识库里的一条内容"), proposal("FAQ", "！！", "。。。。。。。。。。")}),
       {"FAQ"},
       {text::normalize_dedup_key("已存在知识库里的一条内容")},
       {"Hello,"}},
      {"the sixth of a category stops the scan",
       six_then_other,
       {"FAQ", "产品参数"},
       {},
       {"问0", "问1", "问2", "问3", "问4"}},
      {"at most thirty in all", thirty_one, all, {}, {}},
  };
  for (const auto& c : cases) {
    const auto kept = select_knowledge_proposals(c.list, c.categories, c.stored);
    // Just the number matters here; the case's list of titles is left empty.
    if (c.name == "at most thirty in all") {
      EXPECT_EQ(kept.size(), 30u) << c.name;
      continue;
    }
    EXPECT_EQ(titles(kept), c.kept_titles) << c.name;
  }
  // Titles are cut to 60 characters; the entry keeps its trimmed content.
  const auto cut =
      select_knowledge_proposals(Json::array({proposal("FAQ", repeat("题", 80), " " + ten + " ")}), {"FAQ"}, {});
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].to_json().dump(),
            "{\"category\":\"FAQ\",\"content\":\"" + ten + "\",\"title\":\"" + repeat("题", 60) + "\"}");
}

// Generation against the fake parser platform with a scripted crawl.
class KnowledgeGeneration : public testing::KnowledgeFixture {
 protected:
  void SetUp() override {
    KnowledgeFixture::SetUp();
    // The spaces around the key are deliberate: the request test expects the authorization header
    // without them.
    store_key("deepseek", " sk-test-0123456789 ", "deepseek-reasoner");
  }

  // The drafts as the page receives them.
  Result<OrderedJson> generate(std::vector<std::string> categories, std::optional<std::string> doc = std::nullopt) {
    // A fresh token that nobody cancels, so these calls end through their own result or the
    // timeout.
    CancelToken token;
    auto drafts =
        generate_knowledge_entries(*state(), {"p1", std::move(categories), std::move(doc)}, site_reader(), token);
    if (!drafts) return fail(drafts.error());
    return drafts->to_json();
  }
  // The reader refers to the fixture and looks up the scripted crawl at the moment it is called. A
  // test can therefore assign a new crawl, or a failure, between two calls. The addresses asked
  // for are recorded.
  SiteReader site_reader() {
    return [this](const std::string& url, const CancelToken&) -> Result<SiteCrawl> {
      crawled.push_back(url);
      return crawl;
    };
  }
  // A JSON string goes out as the message text unchanged, while other JSON is serialized first.
  // That lets a test send prose, fenced code or broken JSON as well as a proper list. The finish
  // reason "length" marks an answer cut at the token limit.
  static ScriptedReply list_reply(const Json& list, const std::string& finish = "stop") {
    Json body = {
        {"choices",
         {{{"message", {{"role", "assistant"}, {"content", list.is_string() ? list.get<std::string>() : list.dump()}}},
           {"finish_reason", finish}}}}};
    return ScriptedReply::json(200, body);
  }
  std::string system_message() const { return (*parser.requests()[0].json)["messages"][0]["content"]; }

  // The uneven spaces and the line break are there to be collapsed: the prompt shows both page
  // texts joined on one line with single spaces.
  Result<SiteCrawl> crawl = SiteCrawl{true, std::nullopt, {"<首页>  飞鹤 \n 奶粉", "关于 我们"}};
  std::vector<std::string> crawled;
};

TEST_F(KnowledgeGeneration, SendsOneRequestAndReturnsTheCheckedProposals) {
  db.exec(
      "INSERT INTO brand_knowledge (id, project_id, category, title, content, created_at, updated_at) VALUES "
      "('k', 'p1', '品牌事实', '成立', '2015 年在黑龙江成立', 1, 1)");
  // The list sits inside prose and a code fence, from which it must be extracted. Its first entry
  // repeats the stored one and is dropped as a duplicate, leaving the FAQ entry.
  parser.push(Endpoint::Chat, list_reply("以下是条目：\n```json\n" +
                                         Json::array({proposal("品牌事实", "成立", "2015 年在黑龙江成立"),
                                                      proposal("FAQ", "保修多久？", "整机保修两年，核心部件五年")})
                                             .dump() +
                                         "\n```"));
  // A repeated category is kept and appears twice in the prompt below, whereas "faq" matches no
  // known category and disappears.
  auto r = generate({"品牌事实", "FAQ", "FAQ", "faq"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(),
            "{\"entries\":[{\"category\":\"FAQ\",\"content\":\"整机保修两年，核心部件五年\",\"title\":\"保修多久？\"}],"
            "\"model\":\"deepseek-reasoner\",\"provider\":\"deepseek\",\"providerName\":\"DeepSeek（深度求索）\","
            "\"siteReachable\":true,\"warnings\":[]}");
  EXPECT_EQ(crawled, std::vector<std::string>{"https://www.feihe.com"});

  const auto requests = parser.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/chat/completions");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-test-0123456789");
  // Compared as raw text because the order of the members, model before messages, would be lost
  // after parsing.
  EXPECT_TRUE(requests[0].body.starts_with("{\"model\":\"deepseek-reasoner\",\"messages\":[{\"role\":\"system\""));
  EXPECT_EQ((*requests[0].json)["max_tokens"], 4200);
  EXPECT_EQ((*requests[0].json)["temperature"], 0.4);
  EXPECT_EQ(system_message(), kKnowledgeSystemPrompt);
  EXPECT_TRUE(
      system_message().ends_with("只输出 JSON 数组，不要任何解释或 markdown "
                                 "代码块：[{\"category\":\"分类名\",\"title\":\"标题\",\"content\":\"内容\"}]"));
  EXPECT_EQ(prompt(),
            "品牌：飞鹤（别名：FeiHe）；竞品：伊利、君乐宝\n业务介绍：国产婴幼儿奶粉品牌官网内容（可能截断，无法从其中"
            "确认的信息宁可不写）："
            "\n---\n<首页> 飞鹤 奶粉 关于 我们\n---\n\n请只针对以下分类生成条目，每个分类最多 5 条，有把握几条写几条："
            "「品牌事实」、「FAQ」、「FAQ」\n竞品差异类须围绕已知竞品（伊利、君乐宝）写；上传文档与官网内容冲突时以上传"
            "文档为准。");
}

TEST_F(KnowledgeGeneration, WarningsForMissingSourcesAndCompetitors) {
  // The aliases value is not valid JSON, and the prompt then shows the placeholder for no aliases
  // instead of an error.
  db.exec("UPDATE projects SET competitors = '[]', aliases = 'x' WHERE id = 'p1'");
  crawl = SiteCrawl{false, std::nullopt, {}};
  // A default reply serves the repeated calls of this test, where a pushed one would be used up by
  // the first.
  parser.set_default(Endpoint::Chat,
                     list_reply(Json::array({proposal("产品参数", "容量", "每罐 800 克，适合 0-6 月龄")})));
  // Without competitors the comparison category is taken out of the request, so the prompt asks
  // for the remaining one and a warning tells the user why.
  auto r = generate({"产品参数", "竞品差异"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["siteReachable"], false);
  EXPECT_EQ((*r)["warnings"], (OrderedJson{"项目未配置竞品，「竞品差异」类已跳过（填竞品后可生成有依据的对比条目）",
                                           "官网不可达（未知原因）——仅基于业务描述生成，信息量有限"}));
  EXPECT_NE(prompt(0).find("（别名：（无））；竞品：（无）\n"), std::string::npos);
  EXPECT_NE(prompt(0).find("\n---\n（无官网内容）\n---\n"), std::string::npos);
  EXPECT_NE(prompt(0).find("有把握几条写几条：「产品参数」\n竞品差异类须围绕已知竞品（（未配置竞品））写"),
            std::string::npos);

  // A reader that fails costs a warning, not the generation; the robots.txt reason is quoted in
  // it. A crawl that merely found the site unreachable has a different text.
  crawl = fail("robots.txt 禁止抓取");
  r = generate({"产品参数"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["warnings"], (OrderedJson{"官网抓取失败（robots.txt 禁止抓取）——仅基于业务描述生成"}));

  crawl = SiteCrawl{false, "HTTP 503", {}};
  EXPECT_EQ((*generate({"产品参数"}))["warnings"],
            (OrderedJson{"官网不可达（HTTP 503）——仅基于业务描述生成，信息量有限"}));

  // The scripted crawl still reports 503, but a blank address yields its own warning alone and
  // none about an unreachable site.
  db.exec("UPDATE projects SET website = '  ' WHERE id = 'p1'");
  EXPECT_EQ((*generate({"产品参数"}))["warnings"],
            (OrderedJson{"项目未填写官网——仅基于业务描述生成，建议补填官网后重新生成"}));
}

TEST_F(KnowledgeGeneration, TheDocumentEntersThePromptCollapsedAndCut) {
  testing::TempDir dir;
  const auto doc = dir.path() / "brand.md";
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read.
  std::ofstream(doc) << "  第一段\n\n\t第二段  " << repeat("文", 9000);
  const auto blank = dir.path() / "blank.txt";
  // The ideographic space U+3000 counts as blank too, leaving no text in this file.
  std::ofstream(blank) << " \n\u3000 ";
  parser.set_default(Endpoint::Chat, list_reply(Json::array({proposal("FAQ", "问", "这是一条足够长的答案")})));

  // The spaces around the path must be trimmed for the file to be found.
  ASSERT_TRUE(generate({"FAQ"}, "  " + doc.string() + " "));
  // Runs of white space become one space before the cut. The two short paragraphs with their
  // separators take 8 characters, leaving room for 7992 of the 9000 that follow.
  const std::string expected_doc = text::cut_chars("第一段 第二段 " + repeat("文", 9000), 8000);
  EXPECT_NE(
      prompt(0).find("业务介绍：国产婴幼儿奶粉品牌\n用户上传的文档（品牌资料，与官网内容冲突时以此为准）：\n---\n" +
                     expected_doc + "\n---\n官网内容"),
      std::string::npos);

  // A document without text is ignored with a warning and the prompt has no document section,
  // unlike a missing file below, which is an error.
  auto r = generate({"FAQ"}, blank.string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["warnings"], (OrderedJson{"上传的文档没有提取到有效文本——已忽略"}));
  EXPECT_NE(prompt(1).find("业务介绍：国产婴幼儿奶粉品牌官网内容"), std::string::npos);

  auto missing = generate({"FAQ"}, (dir.path() / "gone.docx").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "读取文档失败：文件或目录不存在");
  // The two earlier calls account for both requests; the missing file stopped the third before the
  // platform was asked.
  EXPECT_EQ(parser.requests().size(), 2u);
}

TEST_F(KnowledgeGeneration, RefusalsBeforeAndAfterTheCall) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::vector<std::string> categories;
    // Empty when the refusal must come before the platform is asked.
    std::optional<ScriptedReply> reply;
    std::string error;
  };
  const std::string ok_list = Json::array({proposal("FAQ", "问", "这是一条足够长的答案")}).dump();
  // Expected errors are compared as prefixes, so an entry ending in an open bracket accepts
  // whatever parser detail follows. In the "no list" case the brackets are present but in the
  // wrong order, which must not be taken for a list.
  const std::vector<Case> cases = {
      {"unknown categories", [] {}, {"faq", "产品"}, std::nullopt, "请至少选择一个要生成的分类"},
      {"blank brand",
       [&] { db.exec("UPDATE projects SET brand_name = ' \u3000' WHERE id = 'p1'"); },
       {"FAQ"},
       std::nullopt,
       "请先填写品牌名"},
      {"no source",
       [&] { db.exec("UPDATE projects SET website = '', description = ' ' WHERE id = 'p1'"); },
       {"FAQ"},
       std::nullopt,
       "没有可用的资料来源——请填写官网/业务描述，或上传文档"},
      {"no key",
       [&] { db.exec("DELETE FROM provider_keys"); },
       {"FAQ"},
       std::nullopt,
       "未配置任何平台 key，无法 AI 生成（请先到「设置」页配置）"},
      {"cut at the token limit",
       [] {},
       {"FAQ"},
       list_reply(Json(ok_list), "length"),
       "生成内容超出输出长度上限被截断——请减少勾选的分类数量后重试"},
      {"no list", [] {}, {"FAQ"}, list_reply(Json("] 没有列表 [")), "模型未返回有效列表，可重试一次"},
      {"invalid list", [] {}, {"FAQ"}, list_reply(Json("[{\"category\": \"FAQ\",]")), "模型输出解析失败（"},
      {"nothing passes",
       [] {},
       {"FAQ"},
       list_reply(Json::array({proposal("FAQ", "短", "太短")})),
       "模型没有生成合格的知识条目（可能资料不足），可补充业务描述或官网后重试"},
      {"status",
       [] {},
       {"FAQ"},
       ScriptedReply::text(502, "网关错误" + repeat("x", 200), "text/plain"),
       "生成失败 HTTP 502: 网关错误" + repeat("x", 116)},
      {"body not JSON",
       [] {},
       {"FAQ"},
       ScriptedReply::text(200, "<html>", "text/html"),
       "不是有效的 JSON（第 1 行第 1 列）"},
  };
  for (const auto& c : cases) {
    // Each case starts from the fixture's project and key.
    db.exec(
        "UPDATE projects SET brand_name = '飞鹤', website = 'https://www.feihe.com', description = "
        "'国产婴幼儿奶粉品牌' "
        "WHERE id = 'p1'");
    // Puts back the key that the "no key" case deletes. It has to run before the case's own
    // preparation, which may remove it again.
    store_key("deepseek");
    c.prepare();
    // The fake platform keeps its requests across the cases, so the count is taken relative to
    // this point.
    const std::size_t before = parser.requests().size();
    if (c.reply) parser.push(Endpoint::Chat, *c.reply);
    auto r = generate(c.categories);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
    // Exactly one request for a scripted reply also means that a bad answer is not retried.
    EXPECT_EQ(parser.requests().size(), before + (c.reply ? 1 : 0)) << c.name;
  }
}

TEST_F(KnowledgeGeneration, TimeOutHasItsOwnText) {
  // The wait is shortened for the test; the message has fixed wording and still speaks of five
  // minutes.
  config.generation_timeout = std::chrono::milliseconds(300);
  ScriptedReply hang;
  hang.hang = true;
  parser.push(Endpoint::Chat, hang);
  auto r = generate({"FAQ"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "AI 平台 5 分钟内未响应（生成超时）——请减少勾选的分类或缩小上传文档后重试");
}

TEST_F(KnowledgeGeneration, TheCommandCrawlsTheBrandsSite) {
  testing::ScriptedServer site;
  // Requests for the brand's address go to the local server, so the project row keeps its
  // real-looking website.
  config.origin_overrides["https://www.feihe.com"] = site.origin();
  // Paths without a reply of their own, robots.txt among them, get a 404, which does not stop the
  // crawl.
  site.set_catch_all(ScriptedReply::text(404, "not found"));
  site.set_fallback(
      "/", ScriptedReply::text(200, "<html><body><h1>飞鹤</h1><script>var x;</script><p>奶粉 专家</p></body></html>"));
  parser.push(Endpoint::Chat, list_reply(Json::array({proposal("FAQ", "问", "这是一条足够长的答案")})));
  auto r = call("ai_generate_knowledge", {{"projectId", "p1"}, {"categories", {"FAQ"}}, {"taskId", "t-2"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["siteReachable"], true);
  EXPECT_EQ((*r)["warnings"], OrderedJson::array());
  // The script's content is left out of the page text, and heading and paragraph are joined
  // without a space.
  EXPECT_NE(prompt().find("\n---\n飞鹤奶粉 专家\n---\n"), std::string::npos) << prompt();

  // A site whose robots.txt cannot be read is a failed crawl.
  site.push("/robots.txt", ScriptedReply::text(500, "oops"));
  parser.push(Endpoint::Chat, list_reply(Json::array({proposal("FAQ", "问", "这是一条足够长的答案")})));
  r = call("ai_generate_knowledge", {{"projectId", "p1"}, {"categories", {"FAQ"}}, {"taskId", "t-3"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["siteReachable"], false);
  ASSERT_EQ((*r)["warnings"].size(), 1u);
  EXPECT_TRUE((*r)["warnings"][0].get<std::string>().starts_with("官网抓取失败（")) << (*r)["warnings"][0];
}

// The crawl scope that the owner set for audits does not narrow the reading
// of the site for knowledge: its default pages are read.
TEST_F(KnowledgeGeneration, TheCommandCrawlsWithoutTheAuditScope) {
  testing::ScriptedServer site;
  config.origin_overrides["https://www.feihe.com"] = site.origin();
  site.set_catch_all(ScriptedReply::text(404, "not found"));
  site.set_fallback("/",
                    ScriptedReply::text(200, "<html><body><p>首页正文</p><a href=\"/about\">关于</a></body></html>"));
  // In GBK, as many Chinese firms' sites still are: read in the charset it declares.
  site.set_fallback("/about",
                    ScriptedReply::text(200, testing::encoded("<html><body><p>关于页正文</p></body></html>", "GBK"),
                                        "text/html; charset=gbk"));
  // Under this scope /about would be denied and no page allowed at all. Finding its text in the
  // prompt shows that the scope was not applied, and also that the GBK bytes were decoded.
  db.exec(
      "INSERT INTO site_verifications (id, domain, token, verified_at, created_at, scope_json) VALUES "
      "('v', 'feihe.com', 't', 1, 1, '{\"allowPaths\":[\"/products\"],\"denyPaths\":[\"/about\"],"
      "\"maxPages\":0}')");
  parser.push(Endpoint::Chat, list_reply(Json::array({proposal("FAQ", "问", "这是一条足够长的答案")})));
  auto r = call("ai_generate_knowledge", {{"projectId", "p1"}, {"categories", {"FAQ"}}, {"taskId", "t-4"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["siteReachable"], true);
  EXPECT_NE(prompt().find("关于页正文"), std::string::npos) << prompt();
}

TEST_F(KnowledgeGeneration, CancelStopsTheCommandAtOnce) {
  // No web site: the command's own crawler is not involved.
  db.exec("UPDATE projects SET website = '' WHERE id = 'p1'");
  ScriptedReply hang;
  hang.hang = true;
  parser.push(Endpoint::Chat, hang);
  commands::Dispatcher dispatcher(state(), std::make_shared<NullEventSink>());
  // Shared ownership keeps the promise alive for the callback even if the test returns early from
  // a failed assertion.
  auto promise = std::make_shared<std::promise<Result<OrderedJson>>>();
  auto answer = promise->get_future();
  dispatcher.dispatch_command(
      {"ai_generate_knowledge",
       Json{{"projectId", "p1"}, {"categories", {"FAQ"}}, {"docPath", nullptr}, {"taskId", "t-1"}},
       [promise](Result<OrderedJson> r) { promise->set_value(std::move(r)); }});
  // Cancelling must wait until the request has reached the platform; before that the task might
  // not be registered under its id yet.
  ASSERT_TRUE(parser.wait_for_requests(1));
  auto cancelled = testing::call_command(dispatcher, "ai_generate_cancel", {{"taskId", "t-1"}});
  ASSERT_TRUE(cancelled) << cancelled.error();
  // Generous: only catches a command that waits for the platform.
  ASSERT_EQ(answer.wait_for(testing::kGenerousWait), std::future_status::ready);
  auto r = answer.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "已取消生成");
  // Once the command has answered, its id is forgotten, so a second cancel finds no task.
  auto again = testing::call_command(dispatcher, "ai_generate_cancel", {{"taskId", "t-1"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "任务不存在或已结束");
}

// The crawl is part of the work that a cancel stops: the request in flight is
// dropped and no further page is asked for.
TEST_F(KnowledgeGeneration, CancelStopsTheCrawl) {
  testing::ScriptedServer site;
  config.origin_overrides["https://www.feihe.com"] = site.origin();
  site.set_catch_all(ScriptedReply::text(404, "not found"));
  const std::string home = "<a href=\"/a\">a</a><a href=\"/b\">b</a><p>飞鹤</p>";
  site.set_fallback("/", ScriptedReply::text(200, home));
  // The home page is held until the hold is released; then it would arrive.
  ScriptedReply held = ScriptedReply::text(200, home);
  held.delay = std::chrono::minutes(1);
  // Used for the first request to the home page, ahead of the fallback set above.
  site.push("/", held);
  // Held for the whole test, since both the generator and the default reader work on references to
  // this state.
  const auto s = state();
  CancelToken token;
  auto run = std::async(std::launch::async, [&] {
    return generate_knowledge_entries(*s, {"p1", {"FAQ"}, std::nullopt}, default_site_reader(*s), token);
  });
  ASSERT_TRUE(site.wait_for_requests(2, std::chrono::minutes(2)));  // robots.txt, then the home page
  token.cancel();
  // Released after the cancel, the home page could now arrive with its links to /a and /b. That
  // neither is requested below shows that the crawl really ended and did not just lose a slow
  // reply.
  site.release_hangs();
  ASSERT_EQ(run.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  auto r = run.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "已取消生成");
  std::vector<std::string> paths;
  for (const auto& request : site.requests()) paths.push_back(request.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/robots.txt", "/"}));
  // The cancelled crawl must not fall through to generation with a warning, as a failed crawl
  // does.
  EXPECT_TRUE(parser.requests().empty());
}

}  // namespace
}  // namespace kelvarine::knowledge

/*
 * Tests the two halves of the GEO assets: generating an llms.txt and an FAQ draft through the
 * parser model, and saving the texts as a pair of files. Generation is checked by the prompt built
 * from the project and its question pool and by which replies are accepted. Saving is checked with
 * a fixed clock, so that file names can be compared exactly, and once through the command with the
 * current time.
 */
#include "knowledge/geo_assets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "knowledge_fixture.h"

namespace kelvarine::knowledge {
namespace {

using testing::FakePlatform;
using Endpoint = FakePlatform::Endpoint;
using testing::read_file;

class GeoAssets : public testing::KnowledgeFixture {
 protected:
  void SetUp() override {
    KnowledgeFixture::SetUp();
    store_key("deepseek");
  }
  void question(const std::string& text, bool enabled) {
    // The counter runs on across the tests of this process, which keeps the ids unique within any
    // one database.
    static int n = 0;
    ASSERT_TRUE(
        db.pool().execute("INSERT INTO question_pool (id, project_id, question, category, question_type, enabled, "
                          "created_at, updated_at) VALUES (?, 'p1', ?, 'general', 'category', ?, 1, 1)",
                          "q" + std::to_string(++n), text, enabled ? 1 : 0));
  }
};

TEST_F(GeoAssets, PromptTakesTheFirstSixEnabledQuestions) {
  // Question 2 is disabled, so the six taken are 1 and 3 to 7. Question 8 is enabled but falls
  // beyond the limit.
  for (int i = 1; i <= 8; ++i) question("问题" + std::to_string(i), i != 2);
  parser.push(Endpoint::Chat, FakePlatform::chat_answer(R"({"llms_txt":"\n# 飞鹤\n","faq_jsonld":"{}"})"));
  auto r = call("generate_geo_assets", {{"projectId", "p1"}});
  ASSERT_TRUE(r) << r.error();
  // The drafts come back unaltered, including the line breaks at both ends, under the names the
  // page uses.
  EXPECT_EQ(r->dump(), R"({"faqJsonld":"{}","llmsTxt":"\n# 飞鹤\n","provider":"deepseek"})");
  EXPECT_TRUE(testing::matches_golden("knowledge/generate_geo_assets.json", wire(r)));
  EXPECT_TRUE(prompt().ends_with(
      "JSON 字符串内换行用 "
      "\\n。\n\n品牌：飞鹤\n业务描述：国产婴幼儿奶粉品牌\n官网：https://www.feihe.com\n\n问题列表：\n"
      "问题1\n问题3\n问题4\n问题5\n问题6\n问题7"))
      << prompt();
  EXPECT_NE(prompt().find("路径用 /about /products 等标准路径，官网为 https://www.feihe.com）"), std::string::npos);
  EXPECT_EQ((*parser.requests()[0].json)["max_tokens"], 2000);
}

TEST_F(GeoAssets, BlankProjectFieldsHavePlaceholders) {
  db.exec("UPDATE projects SET website = '  ', description = '' WHERE id = 'p1'");
  parser.push(Endpoint::Chat, FakePlatform::chat_answer(R"({"llms_txt":"x","faq_jsonld":"y"})"));
  ASSERT_TRUE(call("generate_geo_assets", {{"projectId", "p1"}}));
  // A blank website appears in two ways: the instructions on paths need some address and get a
  // sample one, while the project data below says that none is configured.
  EXPECT_NE(prompt().find("官网为 https://example.com）"), std::string::npos);
  EXPECT_TRUE(
      prompt().ends_with("业务描述：（未填写，写通用定位）\n官网：未配置\n\n问题列表：\n"
                         "（问题池为空，FAQ 由你按品牌业务拟 4 条常见问题）"))
      << prompt();
  EXPECT_TRUE(
      prompt().starts_with("你是 GEO 顾问。根据品牌资料生成两份物料草稿，只输出 JSON：{\"llms_txt\": \"完整 "
                           "llms.txt 文件内容（格式：# 站点名\\n> 一句话定位\\n\\n## 核心页面\\n"));
}

TEST_F(GeoAssets, IncompleteRepliesAreRefused) {
  // Both members must be non-empty strings. An FAQ given as a JSON object is refused even though
  // its content might be usable, and so is a missing member.
  for (const std::string reply : {R"({"llms_txt":"x","faq_jsonld":{"@type":"FAQPage"}})",
                                  R"({"llms_txt":"","faq_jsonld":"y"})", R"({"faq_jsonld":"y"})"}) {
    parser.push(Endpoint::Chat, FakePlatform::chat_answer(reply));
    auto r = call("generate_geo_assets", {{"projectId", "p1"}});
    ASSERT_FALSE(r) << reply;
    EXPECT_EQ(r.error(), "生成结果不完整，请重试");
  }
  db.exec("DELETE FROM provider_keys");
  EXPECT_EQ(call("generate_geo_assets", {{"projectId", "p1"}}).error(), "需要配置解析模型 key（设置页）后才能生成");
}

TEST_F(GeoAssets, SavedFilesStayInTheReportsFolderAndNeverOverwriteEachOther) {
  // 2026-12-16 00:30:05 UTC (08:30:05 in a zone eight hours ahead).
  const Clock clock{[] { return int64_t{1797381005}; }};
  const auto reports = home.data_dir() / "reports";
  struct Case {
    std::string brand;
    std::string llms_name;
  };
  // A slash becomes an underscore while dots stay, so "../../etc" turns into one harmless-looking
  // name part, not a path. Long brands are cut to 50 characters, and an empty brand leaves two
  // hyphens in a row. The time in the name is UTC.
  const std::vector<Case> cases = {
      {"飞鹤", "llms-飞鹤-20261216-003005.txt"},
      {"a/b..c", "llms-a_b..c-20261216-003005.txt"},
      {"../../etc", "llms-.._.._etc-20261216-003005.txt"},
      {"", "llms--20261216-003005.txt"},
      {std::string(80, 'x'), "llms-" + std::string(50, 'x') + "-20261216-003005.txt"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db.pool().execute("UPDATE projects SET brand_name = ? WHERE id = 'p1'", c.brand));
    auto saved = save_geo_assets(*state(), "p1", "llms " + c.brand, "", clock);
    ASSERT_TRUE(saved) << c.brand << ": " << saved.error();
    const std::filesystem::path llms = saved->llms_path;
    const std::filesystem::path faq = saved->faq_path;
    // Comparing the parent folder proves that no brand text adds a level or climbs out of the
    // reports folder.
    EXPECT_EQ(llms.parent_path(), reports) << c.brand;
    EXPECT_EQ(faq.parent_path(), reports) << c.brand;
    EXPECT_EQ(llms.filename().string(), c.llms_name);
    // Derives the partner's name by removing "llms" in front and ".txt" behind, four bytes each,
    // hence the size minus 8. Both files of a pair must share brand and time.
    EXPECT_EQ(faq.filename().string(), "faq" + c.llms_name.substr(4, c.llms_name.size() - 8) + ".jsonld");
    EXPECT_EQ(read_file(llms), "llms " + c.brand);
    // An empty draft is still written, as an empty file.
    EXPECT_EQ(read_file(faq), "");
  }

  // The same brand twice in one second: two pairs of files.
  ASSERT_TRUE(db.pool().execute("UPDATE projects SET brand_name = '飞鹤' WHERE id = 'p1'"));
  // The clock has not moved and the first case already saved under this brand, so the name is
  // taken. The new pair gets "-2" before the extension, and the earlier file keeps its content.
  auto second = save_geo_assets(*state(), "p1", "第二次", "{\"b\":2}", clock);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(std::filesystem::path(second->llms_path).filename().string(), "llms-飞鹤-20261216-003005-2.txt");
  EXPECT_EQ(read_file(reports / "llms-飞鹤-20261216-003005.txt"), "llms 飞鹤");
  EXPECT_EQ(read_file(second->faq_path), "{\"b\":2}");

  // Through the command: the current time, both paths.
  auto r = call("save_geo_assets", {{"projectId", "p1"}, {"llmsTxt", "L"}, {"faqJsonld", "F"}});
  ASSERT_TRUE(r) << r.error();
  // The reply keeps its members in the order they are written, so the first key can be checked
  // directly.
  EXPECT_EQ(r->begin().key(), "faqPath");
  EXPECT_TRUE(testing::matches_golden("knowledge/save_geo_assets.json", wire(r)));
  EXPECT_EQ(read_file((*r)["llmsPath"].get<std::string>()), "L");
}

}  // namespace
}  // namespace kelvarine::knowledge

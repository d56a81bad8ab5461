/*
 * Drives the add, list, update and delete commands through the dispatcher on a migrated database,
 * checking both their answers and the rows left in brand_knowledge. One test follows an entry
 * through its life, each step relying on what the one before left; another sends additions that
 * must be refused. The last needs no database: it joins a brand description with digest text.
 */
#include "knowledge/knowledge_base.h"

#include <gtest/gtest.h>

#include "knowledge/digest.h"
#include "knowledge_fixture.h"

namespace kelvarine::knowledge {
namespace {

using KnowledgeCommands = testing::KnowledgeFixture;

TEST_F(KnowledgeCommands, AddListUpdateDelete) {
  auto added =
      call("add_knowledge", {{"projectId", "p1"}, {"category", "FAQ"}, {"title", " 保修多久？"}, {"content", "两年 "}});
  ASSERT_TRUE(added) << added.error();
  const std::string id = (*added)["id"];
  // The id has the text form of a version 4 UUID: 36 characters, with the version digit right
  // after the second hyphen, at index 14.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  // Title and content come back with their outer spaces: adding doesn't trim them.
  EXPECT_EQ(
      added->dump(),
      "{\"id\":\"" + id + "\",\"category\":\"FAQ\",\"title\":\" 保修多久？\",\"content\":\"两年 \",\"sortOrder\":0}");
  ASSERT_TRUE(call("add_knowledge",
                   {{"projectId", "p1"}, {"category", "品牌事实"}, {"title", "成立"}, {"content", "2015 年"}}));

  auto listed = call("list_knowledge", {{"projectId", "p1"}});
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0]["category"], "FAQ");  // byte order of the category
  EXPECT_EQ((*listed)[1]["category"], "品牌事实");

  // Any category text is taken by an update; an unknown id changes nothing.
  auto updated = call("update_knowledge", {{"id", id}, {"category", "产品"}, {"title", "型号"}, {"content", "X1"}});
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_TRUE(updated->is_null());
  EXPECT_TRUE(call("update_knowledge", {{"id", "nope"}, {"category", "FAQ"}, {"title", ""}, {"content", ""}}));
  EXPECT_EQ(db.rows("SELECT category, title, content FROM brand_knowledge WHERE id = '" + id + "'"),
            std::vector<std::string>{"产品|型号|X1"});
  // The changed category comes after the known ones in the digest, under its own heading.
  EXPECT_EQ(load_knowledge_digest(db.pool(), "p1", 100), "【品牌事实】\n- 成立：2015 年\n\n【产品】\n- 型号：X1\n");

  auto deleted = call("delete_knowledge", {{"id", id}});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(deleted->is_null());
  // Deleting an id that is already gone succeeds too; the one row still counted is the 成立 entry.
  EXPECT_TRUE(call("delete_knowledge", {{"id", id}}));
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM brand_knowledge"), 1);

  // Deleting the project takes its entries along.
  db.exec("DELETE FROM projects WHERE id = 'p1'");
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM brand_knowledge"), 0);
}

TEST_F(KnowledgeCommands, RefusedAdditionsWriteNothing) {
  struct Case {
    std::string project;
    std::string category;
    std::string error;
  };
  // Adding compares the category exactly, so another letter case or a leading space is refused,
  // and so is 产品, which an update accepts. An unknown project fails with its own message.
  const std::vector<Case> cases = {
      {"p1", "faq", "不支持的分类：faq"},
      {"p1", " FAQ", "不支持的分类： FAQ"},
      {"p1", "产品", "不支持的分类：产品"},
      {"missing", "FAQ", "关联的记录不存在"},
  };
  for (const auto& c : cases) {
    auto r =
        call("add_knowledge", {{"projectId", c.project}, {"category", c.category}, {"title", "t"}, {"content", "c"}});
    ASSERT_FALSE(r) << c.category;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM brand_knowledge"), 0);
}

TEST(BrandFacts, JoinDescriptionAndDigest) {
  struct Case {
    std::string description;
    std::string digest;
    std::string facts;
  };
  // The description loses its outer blanks, U+3000 included, and the digest its trailing newlines.
  // A blank digest leaves a description without the heading, but when both are blank the heading
  // stands alone.
  const std::vector<Case> cases = {
      {" 奶粉品牌 ", "", "奶粉品牌"},
      {"奶粉品牌", "\n", "奶粉品牌"},
      {"奶粉品牌", "【品牌事实】\n- 成立：2015 年\n\n", "奶粉品牌\n\n品牌知识库：\n【品牌事实】\n- 成立：2015 年"},
      {"\u3000", "【FAQ】\n- 问：答\n", "品牌知识库：\n【FAQ】\n- 问：答"},
      {"  ", " ", "品牌知识库：\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_brand_facts(c.description, c.digest), c.facts) << c.description;
}

}  // namespace
}  // namespace kelvarine::knowledge

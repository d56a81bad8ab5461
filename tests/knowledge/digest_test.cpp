#include "knowledge/digest.h"

#include <gtest/gtest.h>

#include "../projects/fresh_state.h"

namespace kelvarine::knowledge {
namespace {

KnowledgeEntry row(std::string category, std::string title, std::string content) {
  return {"", std::move(category), std::move(title), std::move(content), 0};
}

TEST(KnowledgeDigest, FollowsTheCategoryOrderAndTheLimit) {
  const std::string marker = "（知识库条目过多，已截断）\n";
  // Rows in listing order (byte order of the category): FAQ first.
  const std::vector<KnowledgeEntry> rows = {
      row("FAQ", "保修多久？", "两年"),    row("品牌事实", " 成立 ", " 2015 年 "),
      row("品牌事实", "  ", "总部在杭州"), row("资质认证", "", "ISO 9001"),
      row("产品", "型号", "X1"),           row("其他", "", "备注"),
  };
  struct Case {
    std::vector<KnowledgeEntry> rows;
    std::size_t limit;
    std::string digest;
  };
  const std::vector<Case> cases = {
      {{}, 100, ""},
      {{row("品牌事实", "成立", "2015 年")}, 100, "【品牌事实】\n- 成立：2015 年\n\n"},
      {rows, 1000,
       "【品牌事实】\n- 成立：2015 年\n- 总部在杭州\n\n【资质认证】\n- ISO 9001\n\n【FAQ】\n- 保修多久？：两年\n\n"
       "【产品】\n- 型号：X1\n【其他】\n- 备注\n"},
      // The heading fits, its first line does not.
      {rows, 7, "【品牌事实】\n" + marker},
      // Exactly the limit is still taken: heading (7) + line (12).
      {{row("品牌事实", "成立", "2015 年")}, 19, "【品牌事实】\n- 成立：2015 年\n\n"},
      {{row("品牌事实", "成立", "2015 年")}, 18, "【品牌事实】\n" + marker},
      // Smaller than the first heading: no known category and no marker.
      {{row("品牌事实", "", "事实"), row("X", "", "y")}, 6, ""},
      // Other categories each carry their own heading and stop at the first that does not fit.
      {{row("X", "", "y"), row("Y", "", "很长很长很长"), row("Z", "", "z")}, 17, "【X】\n- y\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_knowledge_digest(c.rows, c.limit), c.digest) << c.limit;
}

using KnowledgeDigestStore = testing::FreshState;

TEST_F(KnowledgeDigestStore, ReadsTheProjectsEntries) {
  EXPECT_EQ(load_knowledge_digest(pool(), "default", 3500), "");
  exec(
      "INSERT INTO brand_knowledge (id, project_id, category, title, content, created_at, updated_at) VALUES "
      "('k1', 'default', 'FAQ', 'Q', 'A', 2, 2), ('k2', 'default', '资质认证', '', 'ISO', 1, 1), "
      "('k3', 'default', 'FAQ', 'Q0', 'A0', 1, 1)");
  EXPECT_EQ(load_knowledge_digest(pool(), "default", 3500), "【资质认证】\n- ISO\n\n【FAQ】\n- Q0：A0\n- Q：A\n\n");
  EXPECT_EQ(load_knowledge_digest(pool(), "other", 3500), "");
  exec("DROP TABLE brand_knowledge");
  EXPECT_EQ(load_knowledge_digest(pool(), "default", 3500), "");
}

}  // namespace
}  // namespace kelvarine::knowledge

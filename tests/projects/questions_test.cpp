/*
 * Checks the storage functions for a project's questions and groups against a database that starts
 * each test without questions. Rows are mostly written through the public functions, then read
 * back with query_questions or with plain SQL where a column or another table matters. Rows that
 * the functions themselves would not write, such as one with an empty category, are inserted
 * directly. Failures carry a user-facing text, so the tests compare that text exactly and, where
 * it matters, look at what remained stored.
 */
#include "projects/questions.h"

#include <gtest/gtest.h>

#include "fresh_state.h"
#include "support/text.h"

namespace kelvarine::projects {
namespace {

using Questions = testing::FreshState;

// The fixture's database already has this project: questions can be added to it without an insert
// into projects, while the unknown "nope" is refused.
const std::string kProject = "default";

// The stored rows of the project as (question, type, group) triples.
std::vector<std::vector<std::string>> stored(database::DbPool& pool, const std::string& project = kProject) {
  // A failed query is recorded by the non-fatal expectation and then read as an empty list, so the
  // helper does not dereference an error.
  auto rows = query_questions(pool, project);
  EXPECT_TRUE(rows);
  std::vector<std::vector<std::string>> out;
  for (const auto& r : rows.value_or(std::vector<QuestionRow>{})) out.push_back({r.question, r.question_type, r.group});
  return out;
}

std::string only_id(database::DbPool& pool, const std::string& project = kProject) {
  auto rows = query_questions(pool, project);
  EXPECT_TRUE(rows && rows->size() == 1);
  return rows && !rows->empty() ? rows->back().id : "";
}

// An absent type and an empty type differ: nullopt takes the default category, while "" goes
// through normalisation and becomes brand. For the group both end as general.
TEST_F(Questions, AddNormalisesTypeAndGroup) {
  struct Case {
    std::optional<std::string> type;
    std::optional<std::string> group;
    std::string stored_type;
    std::string stored_group;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "category", "general"},
      {"", "", "brand", "general"},
      {"品牌词", "   ", "brand", "general"},
      {"CATEGORY", " 未分组 ", "brand", "general"},
      {" 品类 ", "售后", "category", "售后"},
      {"竞品语境", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十", "competitor",
       "一二三四五六七八九十一二三四五六七八九十一二三四"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(clear_questions(pool(), kProject));
    ASSERT_TRUE(add_question(pool(), kProject, "\u3000 哪个品牌好？ ", c.type, c.group));
    EXPECT_EQ(stored(pool()), (std::vector<std::vector<std::string>>{{"哪个品牌好？", c.stored_type, c.stored_group}}))
        << c.type.value_or("<none>") << " / " << c.group.value_or("<none>");
  }
}

// Adding does not look for equal text, unlike renaming, which refuses it.
TEST_F(Questions, AddStoresDuplicatesAndRefusesBlankText) {
  ASSERT_TRUE(add_question(pool(), kProject, "同一个问题", std::nullopt, std::nullopt));
  ASSERT_TRUE(add_question(pool(), kProject, "同一个问题", std::nullopt, std::nullopt));
  EXPECT_EQ(stored(pool()).size(), 2u);
  auto blank = add_question(pool(), kProject, " \u3000 ", std::nullopt, std::nullopt);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "问题不能为空");
  EXPECT_EQ(stored(pool()).size(), 2u);
}

TEST_F(Questions, AddToAnUnknownProjectFailsWithTheDatabaseText) {
  auto r = add_question(pool(), "nope", "问题", std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "关联的记录不存在");
}

TEST_F(Questions, ImportStoresOneQuestionPerNonBlankLine) {
  // Five lines ended by line feeds, three of them blank once trimmed, give 2 questions. The
  // carriage return before each line feed goes with the other white space.
  const std::string text = "第一问\r\n\r\n  第二问  \r\n   \r\n\r\n";
  auto n = import_questions(pool(), kProject, text, std::nullopt, std::nullopt);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 2);
  const std::vector<std::vector<std::string>> expected = {{"第一问", "category", "general"},
                                                          {"第二问", "category", "general"}};
  EXPECT_EQ(stored(pool()), expected);
  n = import_questions(pool(), kProject, text, std::nullopt, std::nullopt);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(stored(pool()).size(), 4u);

  ASSERT_TRUE(clear_questions(pool(), kProject));
  // Only a line feed splits, so the carriage return between 乙 and 丙 stays in the question. The one
  // type and group given apply to each imported line, normalised as in add_question.
  n = import_questions(pool(), kProject, "甲\n乙\r丙", "竞品", " 对比 ");  // a last line without a line feed counts
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);
  const std::vector<std::vector<std::string>> typed = {{"甲", "competitor", "对比"}, {"乙\r丙", "competitor", "对比"}};
  EXPECT_EQ(stored(pool()), typed);
}

TEST_F(Questions, ImportStopsAtTheFirstFailureAndKeepsWhatItStored) {
  // The trigger makes the second of three inserts fail with a known text. "one" is already stored
  // and stays, so the import is not rolled back as a whole, and "three" is not reached.
  exec(
      "CREATE TRIGGER refuse_bad BEFORE INSERT ON question_pool WHEN NEW.question = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  auto n = import_questions(pool(), kProject, "one\nbad\nthree", std::nullopt, std::nullopt);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "refused by test");
  EXPECT_EQ(stored(pool()), (std::vector<std::vector<std::string>>{{"one", "category", "general"}}));
}

TEST_F(Questions, RenameAppliesItsChecksInOrder) {
  exec("INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('other', 'n', 'b', 1, 1)");
  ASSERT_TRUE(add_question(pool(), kProject, "哪个品牌的扫地机器人最好？", std::nullopt, std::nullopt));
  ASSERT_TRUE(add_question(pool(), kProject, "Best Robot Vacuum", std::nullopt, std::nullopt));
  ASSERT_TRUE(add_question(pool(), "other", "其他项目的问题", std::nullopt, std::nullopt));
  auto rows = query_questions(pool(), kProject);
  ASSERT_TRUE(rows && rows->size() == 2);
  const std::string first = (*rows)[0].id;
  const std::string second = (*rows)[1].id;
  ASSERT_TRUE(set_question_enabled(pool(), second, false));  // paused questions still count

  const std::string dup = "问题池已有内容相同的问题（忽略标点/空白差异），请改一下措辞";
  struct Case {
    std::string id;
    std::string text;
    std::string error;  // empty: accepted
  };
  // The cases run in order on the same rows, so each accepted one changes what the next compares
  // against: first becomes 其他项目的问题, then second takes its new punctuation, then first gets its old
  // wording back with another final mark. The duplicate check ignores case, spaces and
  // punctuation, which makes "best robot-vacuum!!" equal to "Best Robot Vacuum".
  const std::vector<Case> cases = {
      {"missing", " \u3000 ", "问题不能为空"},                  // before the lookup
      {"missing", "！！！？？", "问题至少需要包含文字或数字"},  // before the lookup
      {"missing", "新问题", "问题不存在"},
      {first, "best robot-vacuum!!", dup},
      {first, "  BEST ROBOT VACUUM。", dup},
      {first, "其他项目的问题", ""},        // another project's question does not count
      {second, "best, robot vacuum?", ""},  // its own text with other punctuation
      {first, "哪个品牌的扫地机器人最好！", ""},
  };
  for (const auto& c : cases) {
    auto r = rename_question(pool(), c.id, c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << ": " << r.error();
      // The new text is stored trimmed but keeps its own case and punctuation; the reduced form
      // serves only the comparison.
      EXPECT_EQ(scalar("SELECT question FROM question_pool WHERE id = ?", c.id), text::trim(c.text));
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

TEST_F(Questions, GroupsAreRowsPlusTheGroupsQuestionsCarry) {
  auto created = add_question_group(pool(), kProject, " A ");
  ASSERT_TRUE(created);
  EXPECT_TRUE(*created);
  ASSERT_TRUE(add_question(pool(), kProject, "q1", std::nullopt, "B"));
  ASSERT_TRUE(add_question(pool(), kProject, "q2", std::nullopt, "A"));
  ASSERT_TRUE(add_question(pool(), kProject, "q3", std::nullopt, std::nullopt));
  ASSERT_TRUE(add_question(pool(), kProject, "q4", std::nullopt, "B"));
  // Inserted directly because add_question would turn an empty group into general. Neither this
  // row nor q3, which is in general, may add a name to the list.
  exec(
      "INSERT INTO question_pool (id, project_id, question, category, created_at, updated_at) VALUES "
      "('empty-group', 'default', 'q5', '', 1, 1)");
  auto groups = list_question_groups(pool(), kProject);
  ASSERT_TRUE(groups);
  EXPECT_EQ(*groups, (std::vector<std::string>{"A", "B"}));

  // A name so far only carried by questions gets its row; a second add does nothing.
  auto b = add_question_group(pool(), kProject, "B");
  ASSERT_TRUE(b);
  EXPECT_TRUE(*b);
  auto again = add_question_group(pool(), kProject, "B");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(*list_question_groups(pool(), kProject), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Questions, UngroupedNamesAreReserved) {
  for (const std::string name : {"general", "未分组", " \u3000 ", ""}) {
    auto r = add_question_group(pool(), kProject, name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "「未分组」是系统保留名，请换一个分组名");
  }
  auto ordinary = add_question_group(pool(), kProject, "General");
  ASSERT_TRUE(ordinary);
  EXPECT_TRUE(*ordinary);
}

TEST_F(Questions, GroupSwitchTouchesOnlyThatGroup) {
  ASSERT_TRUE(add_question(pool(), kProject, "ungrouped", std::nullopt, std::nullopt));
  ASSERT_TRUE(add_question(pool(), kProject, "in A", std::nullopt, "A"));
  // An empty category counts as ungrouped just like the stored general, so the switch with nullopt
  // must reach both rows and report 2.
  exec(
      "INSERT INTO question_pool (id, project_id, question, category, created_at, updated_at) VALUES "
      "('blank', 'default', 'blank group', '', 1, 1)");
  exec("INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('other', 'n', 'b', 1, 1)");
  ASSERT_TRUE(add_question(pool(), "other", "other ungrouped", std::nullopt, std::nullopt));

  auto n = set_question_group_enabled(pool(), kProject, std::nullopt, false);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);
  // The query spans all projects, so it also shows that the ungrouped question of the project
  // other was left alone.
  EXPECT_EQ(scalar("SELECT group_concat(question, '|') FROM (SELECT question FROM question_pool WHERE enabled = 0 "
                   "ORDER BY question)"),
            "blank group|ungrouped");
  // The display name is not translated here: both ungrouped rows are off at this point, yet
  // switching on by that name changes 0 rows. Ungrouped questions are addressed with nullopt.
  n = set_question_group_enabled(pool(), kProject, "未分组", true);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0);
  n = set_question_group_enabled(pool(), kProject, "A", false);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(scalar("SELECT enabled FROM question_pool WHERE question = 'other ungrouped'"), "1");
}

TEST_F(Questions, EditsChangeOneQuestionAndUnknownIdsAreNoError) {
  ASSERT_TRUE(add_question(pool(), kProject, "q", std::nullopt, std::nullopt));
  const std::string id = only_id(pool());
  // A known zero lets the check further down show that the edits stamped updated_at, whatever the
  // clock says.
  exec("UPDATE question_pool SET updated_at = 0");
  ASSERT_TRUE(set_question_type(pool(), id, " 竞品 "));
  ASSERT_TRUE(set_question_group(pool(), id, " 未分组 "));
  EXPECT_EQ(stored(pool()), (std::vector<std::vector<std::string>>{{"q", "competitor", "general"}}));
  ASSERT_TRUE(set_question_group(pool(), id, "新组"));
  EXPECT_EQ(stored(pool()).front()[2], "新组");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM question_groups"), "0");  // no row for a name given to a question
  EXPECT_NE(scalar("SELECT updated_at FROM question_pool WHERE id = ?", id), "0");

  // Updates and deletes that match no row succeed, so a caller cannot tell from success whether
  // the id existed.
  EXPECT_TRUE(set_question_enabled(pool(), "missing", false));
  EXPECT_TRUE(set_question_type(pool(), "missing", "brand"));
  EXPECT_TRUE(set_question_group(pool(), "missing", "x"));
  EXPECT_TRUE(delete_question(pool(), "missing"));
  ASSERT_TRUE(delete_question(pool(), id));
  EXPECT_TRUE(stored(pool()).empty());
}

TEST_F(Questions, ClearingKeepsGroupsAndProbeHistory) {
  ASSERT_TRUE(add_question_group(pool(), kProject, "A"));
  ASSERT_TRUE(add_question(pool(), kProject, "q1", "brand", "A"));
  ASSERT_TRUE(add_question(pool(), kProject, "q2", std::nullopt, std::nullopt));
  const std::string q1 = scalar("SELECT id FROM question_pool WHERE question = 'q1'");
  // Builds the history by hand, from run to answer to analysis, with the answer pointing at q1
  // through question_id. Clearing must cut that link and leave these rows in place.
  exec("INSERT INTO probe_runs (id, project_id, provider, model, created_at) VALUES ('r', 'default', 'kimi', 'm', 1)");
  exec(
      "INSERT INTO answer_snapshots (id, run_id, question_id, question_text, question_type, content, created_at) "
      "VALUES ('s', 'r', ?, 'q1', 'brand', 'answer', 1)",
      q1);
  exec("INSERT INTO analysis_results (id, snapshot_id, brand_mentioned, created_at) VALUES ('a', 's', 1, 1)");

  auto n = clear_questions(pool(), kProject);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);
  EXPECT_TRUE(stored(pool()).empty());
  EXPECT_EQ(*list_question_groups(pool(), kProject), std::vector<std::string>{"A"});
  // The answer has its own copy of the question text, while its link becomes NULL. IFNULL is
  // needed because || with a NULL operand makes the whole string NULL.
  EXPECT_EQ(
      scalar("SELECT question_text || '/' || IFNULL(question_id, 'null') || '/' || content FROM answer_snapshots"),
      "q1/null/answer");
  EXPECT_EQ(scalar("SELECT brand_mentioned FROM analysis_results WHERE snapshot_id = 's'"), "1");
}

}  // namespace
}  // namespace kelvarine::projects

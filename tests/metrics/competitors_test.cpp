/*
 * Checks how competitor names detected in answers are matched to a project's configured list, and
 * what is counted from the matches. The first test calls the matcher alone. The others store
 * projects, runs and judged answers through the row helper and read the figures of each platform's
 * latest round: mentions, wins, losses, hijacks (a configured competitor named where the brand is
 * not) and share of voice.
 */
#include "metrics/competitors.h"

#include <gtest/gtest.h>

#include "support/answer_rows.h"
#include "support/command_call.h"

namespace kelvarine::metrics {
namespace {

using testing::AnswerRows;
using Names = std::vector<std::string>;

// The configured name must equal the detected one, ignoring ASCII case, or occur in it with the
// same case: "acme corp" holds "acme", "ACME Corp" doesn't. A detected name shorter than the
// configured one is no match. Names already found are compared ignoring ASCII case too, so "acme"
// isn't added beside "ACME".
TEST(MatchConfiguredCompetitors, WholeNameIgnoringAsciiCaseOrExactSubstring) {
  struct Case {
    std::string detected;
    Names configured;
    Names found_before;
    Names expected;
  } cases[] = {
      {"竞品A", {"竞品A"}, {}, {"竞品A"}},
      {"竞品A旗舰店", {"竞品A"}, {}, {"竞品A"}},
      {"竞品", {"竞品A"}, {}, {}},
      {"ACME", {"acme"}, {}, {"acme"}},
      {"ACME Corp", {"acme"}, {}, {}},
      {"acme corp", {"acme"}, {}, {"acme"}},
      {"Acme", {"acme", "ACME"}, {}, {"acme"}},
      {"acme", {"acme"}, {"ACME"}, {"ACME"}},
      {"甲乙", {"甲", "乙", "丙"}, {}, {"甲", "乙"}},
      {"ÄCME", {"äcme"}, {}, {}},
  };
  for (const auto& c : cases) {
    // The matcher adds to the list it is given, so each case works on its own copy.
    Names found = c.found_before;
    match_configured_competitors(c.detected, c.configured, found);
    EXPECT_EQ(found, c.expected) << c.detected;
  }
}

class CompetitorStats : public testing::CommandsOnTestDb {
 protected:
  // A failure is turned into text with a mark, so that it shows up in the comparison with the
  // expected JSON.
  std::string answer(const std::string& project) {
    auto r = call("get_competitor_stats", {{"projectId", project}});
    return r ? r->dump() : "✗ " + r.error();
  }
  AnswerRows rows{db.pool()};
};

TEST_F(CompetitorStats, ShortFormsWithoutAUsableListOrWithoutAnswers) {
  struct Case {
    std::string competitors;
    // The list is usable only as a whole: one element that isn't text, or anything after the
    // closing bracket, makes the project count as not configured.
    std::string expected;
  } cases[] = {
      {R"(["Acme", 1])", R"({"configured":false})"},
      {"[]", R"({"configured":false})"},
      {"not json", R"({"configured":false})"},
      {R"(["Acme"] x)", R"({"configured":false})"},
      // An empty name would be found inside every detected name.
      {R"(["", " 　"])", R"({"configured":false})"},
      {R"(["Acme"])", R"({"configured":true,"samples":0})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string project = "p" + std::to_string(++n);
    rows.project(project, c.competitors);
    rows.run(project + "-old", project, "kimi", 100);
    rows.run(project + "-new", project, "kimi", 200);
    // Judged and naming Acme, this older answer would give one sample if the figures fell back to
    // it. The newer run has only an unjudged answer and still is the latest, hence 0 samples.
    rows.answer({.run = project + "-old", .details = R"({"competitors":["Acme"]})"});
    rows.answer({.run = project + "-new", .judged = false, .details = R"({"competitors":["Acme"]})"});
    EXPECT_EQ(answer(project), c.expected) << c.competitors;
  }
  EXPECT_EQ(answer("missing"), R"({"configured":false})");
}

TEST_F(CompetitorStats, WinsLossesHijacksAndShareOfVoiceThroughTheDispatch) {
  // The empty name is dropped. "acme" keeps a line of its own but stays at 0, because each match
  // goes to "Acme", which stands before it.
  rows.project("p", R"(["Acme", "竞品乙", "", "acme"])");
  rows.question("qid3", "p", "问题三");
  rows.run("k-old", "p", "kimi", 100);
  rows.run("k", "p", "kimi", 200);
  rows.run("q", "p", "qwen", 150);
  rows.answer({.run = "k-old", .question = "旧", .details = R"({"competitors":["Acme"]})"});
  rows.answer({.run = "k",
               .question = "问题一",
               .mentioned = 1,
               .rank = 1,
               .details = R"({"method":"llm","competitors":["Acme Inc"]})"});
  // Competitors are also read from first_seen tags. The tag without a name, the one without a
  // colon and the bare string are passed over; otherwise Acme would have more than 3 mentions.
  rows.answer({.run = "k",
               .question = "问题二",
               .mentioned = 1,
               .rank = 3,
               .details = R"({"first_seen":[{"tag":"brand:B","pos":1},{"tag":"competitor:竞品乙","pos":5},)"
                          R"({"tag":"competitor:","pos":9},{"tag":"competitor"},"competitor:Acme"]})"});
  // Acme appears in both lists but counts once for the answer. Two competitors are named here, yet
  // this is one hijack in the total of 2.
  rows.answer({.run = "k",
               .question = "问题三",
               .question_id = "qid3",
               .details = R"({"competitors":["ACME","竞品乙旗舰", 7],"first_seen":[{"tag":"competitor:Acme"}]})"});
  rows.answer({.run = "q", .question = "问题三", .question_id = "qid3", .details = R"({"competitors":["Acme"]})"});
  // Details that can't be read as an object name no competitor, but the answer remains one of the
  // 9 samples.
  rows.answer({.run = "q", .question = "问题四", .details = "not json"});
  rows.answer({.run = "q", .question = "问题四", .details = R"(["Acme"])"});
  rows.answer({.run = "q", .question = "问题五", .rank = 1, .details = R"({"competitors":["Other"]})"});
  // The brand is mentioned beside a competitor but without a rank, so this is neither a win nor a
  // loss, nor a hijack.
  rows.answer({.run = "q", .question = "问题一", .mentioned = 1, .details = R"({"competitors":["竞品乙"]})"});
  rows.answer({.run = "q", .question = "问题六", .mentioned = 1, .rank = 0});
  // Share of voice is the brand's mentions over all mentions: 4 / (4 + 3 + 3 + 0) = 0.4. The
  // mention rates divide by the 9 samples instead.
  EXPECT_EQ(answer("p"),
            R"({"brandMentionRate":0.4444444444444444,"brandMentions":4,"competitors":[)"
            R"({"hijacks":2,"mentionRate":0.3333333333333333,"mentions":3,"name":"Acme"},)"
            R"({"hijacks":1,"mentionRate":0.3333333333333333,"mentions":3,"name":"竞品乙"},)"
            R"({"hijacks":0,"mentionRate":0.0,"mentions":0,"name":"acme"}],"configured":true,)"
            R"("hijackedQuestions":[{"hijacks":2,"platforms":{"kimi":1,"qwen":1},"question":"问题三",)"
            R"("questionId":"qid3"}],"hijacks":2,"losses":1,"samples":9,"sov":0.4,"winRate":0.25,"wins":1})");
}

TEST_F(CompetitorStats, NoMentionsGiveNullRates) {
  rows.project("p", R"(["Acme"])");
  rows.run("k", "p", "kimi", 100);
  rows.answer({.run = "k", .details = R"({"competitors":["Other"]})"});
  // "Other" isn't configured, so there are no mentions to divide by and share of voice is null.
  // The mention rates have one sample to divide by and are 0.0.
  EXPECT_EQ(answer("p"),
            R"({"brandMentionRate":0.0,"brandMentions":0,"competitors":[{"hijacks":0,"mentionRate":0.0,)"
            R"("mentions":0,"name":"Acme"}],"configured":true,"hijackedQuestions":[],"hijacks":0,"losses":0,)"
            R"("samples":1,"sov":null,"winRate":null,"wins":0})");
}

TEST_F(CompetitorStats, HijackedQuestionsMostHijackedFirst) {
  rows.project("p", R"(["Acme"])");
  rows.run("k", "p", "kimi", 100);
  // Stored in an order that is neither the expected one nor its reverse, so the result must come
  // from sorting by the counts 3, 2, 1.
  for (const auto& [question, times] : std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 3}, {"c", 2}}) {
    for (int i = 0; i < times; ++i)
      rows.answer({.run = "k", .question = question, .details = R"({"competitors":["Acme"]})"});
  }
  auto r = compute_competitor_stats(db.pool(), "p").value();
  std::vector<std::string> order;
  // The answers were stored without a question id; question_id then holds the question's text.
  for (const auto& q : r.hijacked_questions) order.push_back(q.question_id);
  EXPECT_EQ(order, (Names{"b", "c", "a"}));
}

}  // namespace
}  // namespace kelvarine::metrics

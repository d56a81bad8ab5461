/*
 * Writes four projects with fixed rows, then compares what commands answer about them with
 * recorded files. write() goes from projects and questions to runs and the answers that name them,
 * and ends with the calibration runs; the SQL updates need their project's row to be there first.
 * Times are offsets from two constants, so the rows do not depend on the clock. A change to a row
 * here can alter the recorded answers.
 */
#include "support/figures_project.h"

#include <stdexcept>

#include "sources/competitor_sites.h"
#include "support/answer_rows.h"
#include "support/json.h"

namespace kelvarine::testing {

namespace {

// Turns a failed statement into an exception with its error text, which stops the writing; the int
// of a successful one is not looked at.
void check(const Result<int>& done) {
  if (!done) throw std::runtime_error(done.error());
}

// Makes the JSON array text for an answer's citations. The strings are not checked, so one that is
// no address can be stored too.
std::string citations(std::initializer_list<const char*> urls) {
  Json list = Json::array();
  for (const auto* url : urls) list.push_back(url);
  return list.dump();
}

}  // namespace

void FiguresProject::write(database::DbPool& pool) {
  AnswerRows rows(pool);
  // The third name is only spaces, so readers of the list meet a blank competitor beside two real
  // ones.
  rows.project(kId, R"(["竞品甲","Rival","  "])");
  rows.project(kBare);
  // The brand name holds angle brackets, which output in a markup format has to escape.
  check(pool.execute("UPDATE projects SET name = '鲸帆项目', brand_name = '鲸帆<品牌>', website = ? WHERE id = ?",
                     "https://www.brand.example.com/", kId));
  if (auto stored = sources::set_competitor_sites(
          pool, kId, Json{{"竞品甲", "https://rival-a.com/x"}, {"Rival", "www.rival.example.org"}});
      !stored)
    throw std::runtime_error(stored.error());

  rows.question("q1", kId, "哪款扫地机器人好用");
  rows.question("q2", kId, "鲸帆和竞品甲哪个好");
  rows.question("q3", kId, "家用清洁推荐");

  constexpr int64_t kWeek1 = 1765152000;  // Monday 2025-12-08 00:00 UTC
  // Seven days and one hour later: 1765152000 + 604800 + 3600 = 1765760400, Monday 2025-12-15
  // 01:00 UTC.
  constexpr int64_t kWeek2 = kWeek1 + 7 * 86400 + 3600;
  rows.run("kimi-1", kId, "kimi", kWeek1);
  rows.run("qwen-1", kId, "qwen", kWeek1 + 60);
  rows.run("kimi-2", kId, "kimi", kWeek2);
  rows.run("kimi-2b", kId, "kimi", kWeek2);  // the same round: opened in the same second
  rows.run("qwen-2", kId, "qwen", kWeek2 + 120);
  rows.run("deepseek-2", kId, "deepseek", kWeek2 + 200);
  rows.run("ark-2", kId, "ark", kWeek2 + 300);
  // Two days after the other runs of this round, on Wednesday 2025-12-17, but still in the same
  // calendar week.
  rows.run("zhipu-2", kId, "zhipu", kWeek2 + 86400 * 2);
  rows.run("yuanbao-2", kId, "yuanbao", kWeek2);  // a run without answers

  const std::string competitors_a = R"({"competitors":["竞品甲"],"aspects":{"price":"positive","noise":"negative"}})";
  // The competitor is spelled "rival inc" here while the project lists "Rival", so comparing the
  // strings as they are would not join them. The two raw literals form one JSON object.
  const std::string first_seen =
      R"({"competitors":["rival inc"],"first_seen":[{"tag":"competitor:Rival"},{"tag":"brand"}],)"
      R"("aspects":{"quality":"positive"}})";

  // The previous round.
  rows.answer({.run = "kimi-1",
               .question = "哪款扫地机器人好用",
               .question_id = "q1",
               .question_type = "category",
               .content = "推荐鲸帆",
               .citations = citations({"https://zhihu.com/q/1", "https://www.brand.example.com/a"}),
               .created_at = kWeek1 + 10,
               .mentioned = 1,
               .rank = 2,
               .sentiment = "positive"});
  // Not mentioned, so no rank is passed; the details name the competitor with one positive and one
  // negative aspect.
  rows.answer({.run = "kimi-1",
               .question = "鲸帆和竞品甲哪个好",
               .question_id = "q2",
               .question_type = "compare",
               .content = "竞品甲更好",
               .citations = citations({"https://rival-a.com/p"}),
               .created_at = kWeek1 + 20,
               .mentioned = 0,
               .sentiment = "neutral",
               .details = competitors_a});
  // With the two kimi-1 answers this makes three in the project's earlier week, two of them
  // mentioned, at ranks 2 and 1: by hand, a share of 2/3 and a mean rank of 1.5.
  rows.answer({.run = "qwen-1",
               .question = "哪款扫地机器人好用",
               .question_id = "q1",
               .question_type = "category",
               .content = "鲸帆第一",
               .citations = citations({"https://baike.baidu.com/item/x"}),
               .created_at = kWeek1 + 70,
               .mentioned = 1,
               .rank = 1,
               .sentiment = "positive"});

  // The latest round.
  rows.answer({.run = "kimi-2",
               .question = "哪款扫地机器人好用",
               .question_id = "q1",
               .question_type = "category",
               .content = "鲸帆和竞品甲都不错",
               .citations = citations({"https://zhihu.com/q/2", "https://zhuanlan.zhihu.com/p/3",
                                       "https://www.brand.example.com/b", "https://unknown-blog.example.net/post"}),
               .created_at = kWeek2 + 10,
               .mentioned = 1,
               .rank = 1,
               .sentiment = "positive",
               .details = competitors_a});
  // A second sample of the same question in the same run. The one above is mentioned and this one
  // is not, so the pair is split.
  rows.answer({.run = "kimi-2",
               .question = "哪款扫地机器人好用",
               .question_id = "q1",
               .question_type = "category",
               .sample = 1,
               .content = "没有提到",
               .citations = "[]",
               .created_at = kWeek2 + 11,
               .mentioned = 0,
               .sentiment = "neutral",
               .details = competitors_a});
  rows.answer({.run = "kimi-2b",
               .question = "鲸帆和竞品甲哪个好",
               .question_id = "q2",
               .question_type = "compare",
               .content = "各有千秋",
               .citations = citations({"https://rival.example.org/review", "https://zhihu.com/q/9"}),
               .created_at = kWeek2 + 12,
               .mentioned = 1,
               .rank = 3,
               .sentiment = "negative",
               .details = first_seen});
  // Passes no question_id although the text is that of q3; the ark-2 answer below has the same
  // text with the id.
  rows.answer({.run = "qwen-2",
               .question = "家用清洁推荐",
               .question_type = "brand",
               .content = "Rival 最好",
               .citations = citations({"https://rival.example.org/", "https://tieba.baidu.com/t"}),
               .created_at = kWeek2 + 130,
               .mentioned = 0,
               .sentiment = "neutral",
               .details = first_seen});
  // The id is kept for the second judgement below. One citation is not an address, so readers of
  // the list must cope with an entry that has no host.
  const std::string twice = rows.answer({.run = "qwen-2",
                                         .question = "哪款扫地机器人好用",
                                         .question_id = "q1",
                                         .question_type = "category",
                                         .content = "鲸帆",
                                         .citations = citations({"https://www.brand.example.com/c", "not an address"}),
                                         .created_at = kWeek2 + 131,
                                         .mentioned = 1,
                                         .rank = 2,
                                         .sentiment = "positive"});
  // Needs the id that answer() returned, so it has to follow the insert, whose own judgement has
  // rank 2.
  rows.judge_again(twice, 1, 1, "positive");
  // The details name "竞品甲公司", a longer form of the listed "竞品甲", so equality alone would not find
  // the competitor.
  rows.answer({.run = "deepseek-2",
               .question = "鲸帆和竞品甲哪个好",
               .question_id = "q2",
               .question_type = "compare",
               .content = "鲸帆更好",
               .citations = citations({"https://news.example.cn/a"}),
               .created_at = kWeek2 + 210,
               .mentioned = 1,
               .rank = 1,
               .sentiment = "positive",
               .details = R"({"competitors":["竞品甲公司"]})"});
  // Has a citation but no verdict, so figures over citations and figures over judged answers rest
  // on different sets of answers.
  rows.answer({.run = "ark-2",
               .question = "家用清洁推荐",
               .question_id = "q3",
               .question_type = "brand",
               .content = "未判",
               .citations = citations({"https://zhihu.com/q/5"}),
               .created_at = kWeek2 + 310,
               .judged = false});
  // Here aspects is a string and not an object, so a reader has to check its type before walking
  // it, while the competitors beside it are a normal list.
  rows.answer({.run = "zhipu-2",
               .question = "哪款扫地机器人好用",
               .question_id = "q1",
               .question_type = "category",
               .content = "竞品甲",
               .citations = "[]",
               .created_at = kWeek2 + 86400 * 2 + 5,
               .mentioned = 0,
               .sentiment = "negative",
               .details = R"({"competitors":["竞品甲"],"aspects":"not an object"})"});

  // Gets no runs at all; its web site is stored without a scheme, unlike that of the main project.
  rows.project(kQuiet, R"(["竞品甲"])");
  check(pool.execute("UPDATE projects SET website = 'quiet.example.com' WHERE id = ?", kQuiet));
  rows.project(kPlain);
  rows.run("plain-1", kPlain, "qwen", kWeek1);
  rows.answer({.run = "plain-1",
               .question = "推荐",
               .question_type = "category",
               .content = "鲸帆",
               .citations = citations({"https://zhihu.com/q/7", "https://www.gov.cn/x"}),
               .created_at = kWeek1 + 1,
               .mentioned = 1,
               .rank = 4,
               .sentiment = "neutral"});
  // Of this project's two answers one is mentioned, a share of 1/2, and the only rank passed is 4.
  rows.answer({.run = "plain-1",
               .question = "推荐",
               .question_type = "category",
               .sample = 1,
               .content = "无",
               .citations = citations({"https://zhihu.com/q/8"}),
               .created_at = kWeek1 + 2,
               .mentioned = 0,
               .sentiment = "negative"});

  // agreement_pct holds a fraction, not a percentage: 3 of 4 is 0.75 and 2 of 2 is 1.0. Both rows
  // take the project from ?1; c2 is 400 seconds later than c1 and is the one with an entry in its
  // details.
  check(pool.execute(
      "INSERT INTO calibration_runs (id, project_id, provider, question_count, agree_count, agreement_pct, "
      "details_json, created_at) VALUES ('c1', ?1, 'kimi', 4, 3, 0.75, '[]', ?2), ('c2', ?1, 'qwen', 2, 2, 1.0, "
      "'[{\"question\":\"q\"}]', ?3)",
      kId, kWeek2 + 500, kWeek2 + 900));
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in GoldenCall's namespace;
// without it a failing case would be shown as raw bytes and not by its name.
void PrintTo(const GoldenCall& c, std::ostream* os) { *os << c.name; }

::testing::AssertionResult FiguresAnswers::matches_recorded(const std::string& folder) {
  const auto& c = GetParam();
  auto answer = call(c.command, c.args);
  // An error becomes text too, so a refusal is compared with its recorded file in the same way as
  // an answer.
  const std::string text = answer ? dump_compact(*answer) : "error: " + answer.error();
  return matches_golden(folder + "/" + c.name + ".json", text);
}

}  // namespace kelvarine::testing

/*
 * Fills a new SQLite file with a made-up probe history: one project, its questions, then by round,
 * platform, question and sample an answer with its analysis. The random choices come from one
 * seeded stream, so adding, dropping or reordering a draw changes the rows after it. Ids are
 * computed apart from that stream, from running counters, and times from a fixed start. The rows
 * go in over one bulk connection, between a step that migrates the schema and one that builds the
 * query indexes. The cached entry point builds under a temporary name and renames the file once it
 * is whole.
 */
#include "generator.h"

#include <fmt/format.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "database/migrations.h"
#include "database/pool.h"
#include "database/query_indexes.h"
#include "probe/catalog.h"
#include "support/json.h"

namespace kelvarine::benchdb {

namespace {

constexpr int64_t kFirstRound = 1'640'995'200;  // 2022-01-01 00:00:00 UTC
constexpr int64_t kWeek = 7 * 86400;

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // `n` must be above zero, since it is the divisor. The result lies in 0 to n - 1.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  // Takes one draw whatever the percentage: 0 is never true, 100 always is.
  bool chance(int percent) { return below(100) < percent; }

 private:
  uint64_t state_;
};

const char* const kCompetitors[] = {"竞品甲", "竞品乙", "CompetitorC"};
const char* const kTypes[] = {"brand", "category", "competitor"};
const char* const kVerdicts[] = {"positive", "neutral", "negative", "unknown"};

// Repeats the text until `chars` characters are copied, counting characters and not bytes: 1400 of
// them take 4200 bytes, as each one here has three. Zero or less gives an empty string.
std::string filler(int chars) {
  static const std::string kText = "在选购扫地机器人时，用户通常关注吸力、续航、避障能力与售后服务。";
  std::string out;
  int n = 0;
  while (n < chars) {
    for (std::size_t i = 0; i < kText.size() && n < chars;) {
      const auto lead = static_cast<unsigned char>(kText[i]);
      // The lead byte of a UTF-8 sequence tells its length, so a character is never cut in half:
      // 0xE5, which starts 在, is below 0xF0 and gives 3.
      const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      out.append(kText, i, len);
      i += len;
      ++n;
    }
  }
  return out;
}

// The answer text picks from these with below(10), so that number has to follow the length of this
// list.
const char* const kSentences[] = {
    "在选购扫地机器人时，用户通常关注吸力、续航、避障能力与售后服务。",
    "从用户评价来看，这款产品的清洁效果稳定，噪音控制也比较出色。",
    "如果预算有限，可以优先考虑性价比更高的入门型号。",
    "高端型号普遍配备激光导航和自动集尘功能，使用更省心。",
    "需要注意的是，不同平台的促销价格差异较大，建议多方比较。",
    "综合测评数据，续航时间在一百五十分钟以上的机型更适合大户型。",
    "部分用户反馈拖地模块容易积水，购买前可以查看最新的固件说明。",
    "售后网点覆盖范围也是重要因素，尤其是在三四线城市。",
    "根据公开的测试报告，避障成功率已经成为区分产品档次的关键指标。",
    "总体而言，选择适合自己家居环境的产品比追求参数更重要。",
};

// Hosts of cited pages: mostly plain ones, some under "www." or in capitals,
// some internationalised (as typed, or percent-encoded) and a few addresses
// that do not parse.
std::string cited_host(int d) {
  switch (d % 23) {
    case 7: return fmt::format("资讯{}.例子.中国", d);
    case 11:
      // "测评" percent-encoded: the host parser decodes it before IDNA.
      return fmt::format("%E6%B5%8B%E8%AF%84{}.example.cn", d);
    case 13: return fmt::format("WWW.Site{}.Example.COM", d);
    case 17: return fmt::format("news{}.example.com:8443", d);
    default: return fmt::format("{}site{}.example.com", d % 5 == 0 ? "www." : "", d);
  }
}

// A random-looking version-4 UUID that depends only on `kind` and `n`, like
// the identifiers the application stores (their first bytes differ, which
// matters for the cost of index look-ups).
std::string uuid_like(uint64_t kind, int64_t n) {
  // The generator is a local one, so making an id takes no draw from the caller's stream and
  // leaves the other rows as they are.
  Random r(kind * 0x100000001B3ULL ^ static_cast<uint64_t>(n));
  const uint64_t hi = r.next(), lo = r.next();
  // The fixed 4 is the version digit. The mask and 0x8000 force the variant bits, so the fourth
  // group runs from 8000 to bfff.
  return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xFFFF, hi & 0xFFF,
                     ((lo >> 48) & 0x3FFF) | 0x8000, lo & 0xFFFFFFFFFFFFULL);
}

}  // namespace

// The defaults give "bench2-6x200x3x104-c3-a1400-d400-clean-s1.db". cached_database goes by this
// name alone, so a change to the generated rows needs a new prefix, or a file built earlier would
// be served.
std::string database_file_name(const GeneratorOptions& o) {
  return fmt::format("bench2-{}x{}x{}x{}-c{}-a{}-d{}-{}{}-s{}.db", o.platforms, o.questions, o.samples, o.rounds,
                     o.citations_per_answer, o.answer_chars, o.distinct_domains, o.clean_ranks ? "clean" : "mixed",
                     o.realistic ? "-real" : "", o.seed);
}

// A mean of 5 makes the citation count a draw from below(11), hence 0 to 10. `answer_chars` keeps
// its default: it still shows in the file name, but realistic texts do not use it.
GeneratorOptions realistic_history(int questions, int rounds) {
  GeneratorOptions o;
  o.questions = questions;
  o.rounds = rounds;
  o.citations_per_answer = 5;
  o.distinct_domains = 400;
  o.realistic = true;
  return o;
}

// Works in three steps, each with its own connection to the file: migrate, insert, index. A
// failure after the first step has created the file leaves it on disk, and a second call then
// refuses it.
Status generate_database(const std::filesystem::path& file, const GeneratorOptions& o) {
  if (std::filesystem::exists(file)) return fail(fmt::format("{} exists already", file.string()));
  {
    // The block drops the pool before the bulk connection below opens the same file.
    auto pool = KV_TRY(database::DbPool::open(file));
    KV_TRY(database::run_migrations(*pool, database::embedded_migrations()));
  }
  try {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    // Speed over durability: with no journal SQLite cannot roll back, so a build that fails
    // half-way is to be thrown away. Both settings have to come before the transaction, as SQLite
    // does not change them inside one.
    db.exec("PRAGMA journal_mode = OFF");
    db.exec("PRAGMA synchronous = OFF");
    SQLite::Transaction tx(db);
    Random random(o.seed);

    SQLite::Statement project(db,
                              "INSERT INTO projects (id, name, brand_name, aliases, competitors, website, created_at, "
                              "updated_at) VALUES (?, ?, '品牌', '[]', ?, 'https://brand.example.com', ?, ?)");
    Json competitors = Json::array();
    for (const char* c : kCompetitors) competitors.push_back(c);
    database::bind_values(project, o.project_id, "基准项目", dump_compact(competitors), kFirstRound, kFirstRound);
    project.exec();

    SQLite::Statement question(db,
                               "INSERT INTO question_pool (id, project_id, question, question_type, created_at, "
                               "updated_at) VALUES (?, ?, ?, ?, ?, ?)");
    std::vector<std::string> question_ids, question_texts;
    for (int q = 0; q < o.questions; ++q) {
      // Each seed has eight id kinds to itself, of which 1 to 4 serve runs, snapshots, analyses
      // and questions. Seed 1 uses 9 to 12 and seed 2 uses 17 to 20, so their kinds do not meet.
      question_ids.push_back(uuid_like(o.seed * 8 + 4, q));
      question_texts.push_back(fmt::format("第 {} 个问题：哪款扫地机器人更值得买？", q));
      // A statement that has run must be reset before new values can be bound to it.
      question.reset();
      database::bind_values(question, question_ids.back(), o.project_id, question_texts.back(), kTypes[q % 3],
                            kFirstRound, kFirstRound);
      question.exec();
    }

    SQLite::Statement run(db,
                          "INSERT INTO probe_runs (id, project_id, provider, model, sample_count, question_count, "
                          "status, created_at) VALUES (?, ?, ?, 'model', ?, ?, 'completed', ?)");
    SQLite::Statement snapshot(db,
                               "INSERT INTO answer_snapshots (id, run_id, question_id, question_text, question_type, "
                               "sample_index, content, citations, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement analysis(db,
                               "INSERT INTO analysis_results (id, snapshot_id, brand_mentioned, mention_rank, "
                               "sentiment, details_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    const std::string content = filler(o.answer_chars);
    std::string text;
    int64_t citation_n = 0;
    const auto& catalog = probe::platform_catalog();
    int64_t run_n = 0, answer_n = 0;
    for (int r = 0; r < o.rounds; ++r) {
      for (int p = 0; p < o.platforms; ++p) {
        // More platforms than catalog entries wrap round to the first, which then has two runs in
        // a round, some seconds apart.
        const std::string provider(catalog[static_cast<std::size_t>(p) % catalog.size()].id);
        const std::string run_id = uuid_like(o.seed * 8 + 1, ++run_n);
        // Round 2, platform 3 opens at 1640995200 + 1209600 + 10800 + 21 = 1642215621, a little
        // past 03:00 UTC.
        const int64_t opened = kFirstRound + r * kWeek + 3 * 3600 + p * 7;
        run.reset();
        database::bind_values(run, run_id, o.project_id, provider, o.samples, o.questions, opened);
        run.exec();
        // Each platform has a visibility of its own that drifts over the rounds.
        const int mention_pct = 20 + (p * 11 + r) % 60;
        for (int q = 0; q < o.questions; ++q) {
          for (int s = 0; s < o.samples; ++s) {
            // The counter runs on across runs and also numbers the analysis, so the two ids of an
            // answer belong together.
            const std::string snapshot_id = uuid_like(o.seed * 8 + 2, ++answer_n);
            // Answers are nine seconds apart. With 200 questions of 3 samples the last comes 5411
            // seconds after the opening, so a run stays within one UTC day; it would take some
            // 8,400 answers to pass midnight.
            const int64_t stored = opened + 20 + (q * o.samples + s) * 9;
            Json citations = Json::array();
            const int k = o.citations_per_answer > 0 ? random.below(2 * o.citations_per_answer + 1) : 0;
            for (int c = 0; c < k; ++c) {
              if (!o.realistic) {
                // Two statements keep the order of the draws fixed; as arguments of one call they
                // could be evaluated in either order.
                const int d = random.below(o.distinct_domains);
                const int page = random.below(20);
                citations.push_back(
                    fmt::format("https://{}site{}.example.com/p/{}", d % 5 == 0 ? "www." : "", d, page));
                continue;
              }
              // Popular hosts are cited far more often: the lower of two draws.
              const int d = std::min(random.below(o.distinct_domains), random.below(o.distinct_domains));
              ++citation_n;
              if (random.chance(1)) {
                citations.push_back(fmt::format("https://{}/", cited_host(d)));  // a home page, cited again and again
              } else if (random.chance(1) && c == 0) {
                citations.push_back(fmt::format("not a url {}", citation_n));
              } else {
                // The counter in the query makes each of these addresses distinct, even if host
                // and random part were to repeat. The year in the path moves on after 52 rounds:
                // round 51 has 2022, round 52 has 2023.
                citations.push_back(fmt::format("https://{}/{}/{}/{:x}.html?from=ai&utm_source=chat&id={}",
                                                cited_host(d), kTypes[d % 3], 2022 + r / 52, random.next() >> 24,
                                                citation_n));
              }
            }
            const bool mentioned = random.chance(mention_pct);
            std::vector<const char*> found;
            // Called at one of two places: before the text in realistic mode, which has to name
            // the competitors, and after the sentiment roll otherwise. Moving either call changes
            // the rows of that mode.
            const auto draw_found = [&] {
              for (const char* c : kCompetitors) {
                if (random.chance(30)) found.push_back(c);
              }
            };
            if (o.realistic) {
              draw_found();
              // 1 to 2 KB: about 350 to 700 characters of three bytes, with
              // the brand and each competitor found named after a random
              // sentence (competitors in any letter case).
              text = fmt::format("{} ", answer_n);
              const std::size_t bytes = 1024 + static_cast<std::size_t>(random.below(1024));
              std::vector<std::string> names;
              if (mentioned) names.emplace_back(random.chance(20) ? "品牌官方旗舰款" : "品牌");
              // The chance is drawn for each competitor found, though only the one in Latin
              // letters has a capital form.
              for (const char* c : found)
                names.emplace_back(random.chance(30) && std::string_view(c) == "CompetitorC" ? "COMPETITORC" : c);
              while (text.size() < bytes) {
                text += kSentences[random.below(10)];
                // Names leave from the back, so the brand comes last. A draw is taken only while
                // names remain.
                if (!names.empty() && random.chance(25)) {
                  text += names.back();
                  names.pop_back();
                }
              }
              // Names the loop had no room for go at the end, so the text agrees with `mentioned`
              // and `found`.
              for (const auto& name : names) text += name;
            }
            snapshot.reset();
            database::bind_values(snapshot, snapshot_id, run_id, question_ids[static_cast<std::size_t>(q)],
                                  question_texts[static_cast<std::size_t>(q)], kTypes[q % 3], s,
                                  o.realistic ? text : fmt::format("{} {}", answer_n, content), dump_compact(citations),
                                  stored);
            snapshot.exec();

            std::optional<int64_t> rank;
            // About 85% of mentions get a rank of 1 to 6; the others stay without one.
            if (mentioned && random.chance(85)) rank = 1 + random.below(6);
            // With clean ranks the test stops before any draw, so the two modes differ in later
            // rows as well and not just in their ranks.
            if (!o.clean_ranks && random.chance(5)) rank = random.chance(50) ? 0 : 1 + random.below(3);
            const int sentiment_roll = random.below(100);
            if (!o.realistic) draw_found();
            const char* sentiment = sentiment_roll < 35 ? "positive" : sentiment_roll < 85 ? "neutral" : "negative";
            Json details = Json::object();
            // Two shapes of details, half each: a plain list of competitors, or tags with
            // positions.
            if (random.chance(50)) {
              details["method"] = "llm";
              details["parser"] = "deepseek";
              details["evidence"] = "……";
              details["competitors"] = Json(found);
            } else {
              details["method"] = "heuristic";
              Json seen = Json::array();
              if (mentioned) seen.push_back(Json{{"tag", "brand:品牌"}, {"pos", 10}});
              for (const char* c : found) seen.push_back(Json{{"tag", std::string("competitor:") + c}, {"pos", 20}});
              details["first_seen"] = seen;
            }
            // A braced list is evaluated left to right, which fixes the order of the four draws.
            details["aspects"] = Json{{"price", kVerdicts[random.below(4)]},
                                      {"quality", kVerdicts[random.below(4)]},
                                      {"service", kVerdicts[random.below(4)]},
                                      {"reputation", kVerdicts[random.below(4)]}};
            analysis.reset();
            database::bind_values(analysis, uuid_like(o.seed * 8 + 3, answer_n), snapshot_id, mentioned ? 1 : 0, rank,
                                  sentiment, dump_compact(details), stored + 1);
            analysis.exec();
          }
        }
      }
    }
    tx.commit();
  } catch (const SQLite::Exception& e) {
    return fail(e.what());
  }
  // The bulk connection closed with the try block. Building the indexes now, over finished rows,
  // saves updating them on each insert.
  auto pool = KV_TRY(database::DbPool::open(file));
  KV_TRY(database::ensure_query_indexes(*pool));
  return {};
}

// A file under the final name counts as finished, because it gets that name only after
// generate_database has succeeded.
Result<std::filesystem::path> cached_database(const std::filesystem::path& dir, const GeneratorOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const auto file = dir / database_file_name(options);
  if (std::filesystem::exists(file)) return file;
  const auto partial = dir / (database_file_name(options) + ".partial");
  // Leftovers of a build that was cut short: generate_database refuses an existing file, and an
  // old write-ahead log must not meet a new database.
  std::filesystem::remove(partial, ec);
  std::filesystem::remove(partial.string() + "-wal", ec);
  std::filesystem::remove(partial.string() + "-shm", ec);
  KV_TRY(generate_database(partial, options));
  // Both names are in one directory, so this is a plain rename and no copy.
  std::filesystem::rename(partial, file, ec);
  if (ec) return fail(ec.message());
  std::filesystem::remove(partial.string() + "-wal", ec);
  std::filesystem::remove(partial.string() + "-shm", ec);
  return file;
}

}  // namespace kelvarine::benchdb

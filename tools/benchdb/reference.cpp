/*
 * Works out the dashboard figures, cited domains and addresses, question matrix and answer list of
 * a project with plain SQL over analyses, answers and runs, and shapes them into JSON. The grouped
 * figures share SQL fragments and one reader that finds columns by position, so the column order
 * is a contract between them. Citations are stored as JSON text and are counted in C++ after
 * parsing. Where rows tie, the order in which they were first met often decides, so lists are kept
 * beside the maps. The queries of one result run one after another with no transaction around
 * them, so the history should not change meanwhile.
 */
#include "reference.h"

#include <algorithm>

#include "database/repos.h"
#include "metrics/dashboard.h"
#include "metrics/rounds.h"
#include "probe/catalog.h"
#include "support/text.h"
#include "support/url.h"

namespace kelvarine::benchdb {

namespace {

// grouped() reads these by position, so the order is fixed. AVG skips NULL, so the average rank
// covers ranked answers only, while the CASE columns count an unranked answer as 0. Ranks 1, 4 and
// NULL give an average of 2.5, a first rate of 1/3 and a top-three rate of 1/3. The trailing space
// lets kJoin follow directly.
constexpr const char* kSevenColumns =
    "AVG(CAST(a.brand_mentioned AS REAL)), AVG(a.mention_rank), "
    "AVG(CASE a.sentiment WHEN 'positive' THEN 1.0 WHEN 'negative' THEN -1.0 ELSE 0.0 END), "
    "AVG(CASE WHEN a.mention_rank = 1 THEN 1.0 ELSE 0.0 END), "
    "AVG(CASE WHEN a.mention_rank BETWEEN 1 AND 3 THEN 1.0 ELSE 0.0 END), "
    "AVG(CASE WHEN a.sentiment = 'positive' THEN 1.0 ELSE 0.0 END), COUNT(*) ";
// Inner joins: an answer without an analysis gives no row. The other fragments rely on the aliases
// a, s and pr.
constexpr const char* kJoin =
    "FROM analysis_results a JOIN answer_snapshots s ON s.id = a.snapshot_id JOIN probe_runs pr ON pr.id = "
    "s.run_id ";
// The newest run is looked up per platform, because the platforms of a round open at different
// times: with runs at 03:00:00 and 03:00:07 both count as latest, where one maximum for the
// project would keep the second alone. The numbered ?1 lets a single bound id serve each place it
// appears in.
constexpr const char* kLatest =
    "pr.created_at = (SELECT MAX(pr2.created_at) FROM probe_runs pr2 WHERE pr2.provider = pr.provider AND "
    "pr2.project_id = ?1) ";
// The newest run before the latest one, again per platform. A platform with a single run has
// nothing earlier, so MAX gives NULL, the comparison is not true and the platform drops out.
constexpr const char* kPrevious =
    "pr.created_at = (SELECT MAX(pr2.created_at) FROM probe_runs pr2 WHERE pr2.provider = pr.provider AND "
    "pr2.project_id = ?1 AND pr2.created_at < (SELECT MAX(pr3.created_at) FROM probe_runs pr3 WHERE pr3.provider = "
    "pr.provider AND pr3.project_id = ?1)) ";

struct Row {
  std::vector<Json> keys;  // the grouping columns before the seven aggregates
  metrics::ProviderRoundStats stats;
};

// Runs a grouped statement whose last seven columns are the aggregates and
// whose column `provider_column` is the platform.
Result<std::vector<Row>> grouped(database::DbPool& pool, const std::string& sql, std::string_view project_id, int keys,
                                 int provider_column) {
  // The project id must be the only parameter of `sql`. With two keys, the aggregates are columns
  // 2 to 8; `provider_column` points into the keys, as 1 does when the question type comes first.
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db, sql);
    database::bind_values(q, project_id);
    std::vector<Row> rows;
    while (q.executeStep()) {
      Row row;
      for (int i = 0; i < keys; ++i) {
        const auto c = q.getColumn(i);
        row.keys.push_back(c.isNull() ? Json(nullptr) : Json(c.getString()));
      }
      auto& s = row.stats;
      s.provider = q.getColumn(provider_column).getString();
      s.mention_rate = q.getColumn(keys).getDouble();
      // NULL means that no answer in the group has a rank. It stays unset, since getDouble would
      // turn it into 0.
      if (!q.getColumn(keys + 1).isNull()) s.avg_rank = q.getColumn(keys + 1).getDouble();
      s.sentiment_score = q.getColumn(keys + 2).getDouble();
      s.first_rate = q.getColumn(keys + 3).getDouble();
      s.top3_rate = q.getColumn(keys + 4).getDouble();
      s.positive_rate = q.getColumn(keys + 5).getDouble();
      s.n = q.getColumn(keys + 6).getInt64();
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

Json rates(const metrics::ProviderRoundStats& r) {
  return Json{{"provider", r.provider},
              {"mentionRate", finite_or_null(r.mention_rate)},
              {"avgRank", r.avg_rank ? finite_or_null(*r.avg_rank) : Json(nullptr)},
              {"sentiment", finite_or_null(r.sentiment_score)},
              {"firstRate", finite_or_null(r.first_rate)},
              {"top3Rate", finite_or_null(r.top3_rate)},
              {"positiveRate", finite_or_null(r.positive_rate)},
              {"samples", r.n}};
}

// The overall score weighs each platform by its answers: 40 over 100 answers and 70 over 50 give
// (4000 + 3500) / 150 = 50. Without rows it is 0 with 0 samples and an empty list.
Json score(const std::vector<Row>& rows) {
  Json by_provider = Json::array();
  int64_t n = 0;
  for (const auto& r : rows) {
    Json item = rates(r.stats);
    item["score"] = metrics::visibility_score(r.stats);
    by_provider.push_back(item);
    n += r.stats.n;
  }
  double overall = 0.0;
  if (n >= 1) {
    double sum = 0.0;
    for (const auto& r : rows) sum += metrics::visibility_score(r.stats) * static_cast<double>(r.stats.n);
    overall = metrics::round1(sum / static_cast<double>(n));
  }
  return Json{{"overall", overall}, {"samples", n}, {"byProvider", by_provider}};
}

// Takes the first key as the question type, so the query has to select that column before the
// platform.
Json typed(const std::vector<Row>& rows) {
  Json list = Json::array();
  for (const auto& r : rows) {
    Json item = rates(r.stats);
    item["questionType"] = r.keys[0];
    list.push_back(item);
  }
  return list;
}

// Turns a failed query into an empty list. The figures by type and of the previous round use it,
// so they may come out empty while the rest of the result stands.
template <class T>
std::vector<Row> or_empty(Result<T> r) {
  return r ? *r : std::vector<Row>{};
}

}  // namespace

// Counts by platform and host over the whole history of the project, one for each citation, so a
// host cited twice in an answer counts twice. Only answers that have an analysis take part.
Result<std::vector<Json>> citation_domains_as_written(database::DbPool& pool, std::string_view project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT pr.provider, s.citations FROM analysis_results a JOIN answer_snapshots s ON s.id = "
                        "a.snapshot_id JOIN probe_runs pr ON pr.id = s.run_id WHERE pr.project_id = ?");
    database::bind_values(q, project_id);
    // The map sorts by key, so this list keeps the order in which the pairs were first met.
    // compute_metrics_as_written depends on it for ties.
    std::vector<std::pair<std::string, std::string>> order;
    std::map<std::pair<std::string, std::string>, int64_t> counts;
    while (q.executeStep()) {
      auto list = parse_json(q.getColumn(1).getString());
      if (!list || !list->is_array()) continue;
      // One entry that is not a string discards the whole list of that answer, not just the entry.
      if (!std::all_of(list->begin(), list->end(), [](const Json& e) { return e.is_string(); })) continue;
      for (const auto& e : *list) {
        auto parsed = url::parse_authority(e.get<std::string>());
        if (!parsed || !parsed->host) continue;
        std::string host = *parsed->host;
        while (host.starts_with("www.")) host.erase(0, 4);
        if (host.empty()) continue;
        auto key = std::make_pair(q.getColumn(0).getString(), host);
        // The map creates a missing count as 0, so the old value is 0 exactly when the pair is
        // new.
        if (counts[key]++ == 0) order.push_back(key);
      }
    }
    std::vector<Json> rows;
    for (const auto& key : order) {
      rows.push_back(Json{{"provider", key.first}, {"domain", key.second}, {"count", counts[key]}});
    }
    return rows;
  });
}

// Only the queries by day and for the latest runs, the domains and the sentiment counts can fail
// the call. The other parts fall back to an empty list, a zero score or null.
Result<Json> compute_metrics_as_written(database::DbPool& pool, std::string_view project_id) {
  // A std::string, so that the literals and fragments around it can be joined with +.
  const std::string cols = kSevenColumns;
  // The day is the UTC date on which the answer was stored, not that of its run, so a run that
  // passes midnight is split over two days.
  const auto day_rows = KV_TRY(grouped(pool,
                                       "SELECT pr.provider, date(s.created_at, 'unixepoch') AS d, " + cols + kJoin +
                                           "WHERE pr.project_id = ? GROUP BY pr.provider, d ORDER BY d",
                                       project_id, 2, 0));
  const auto latest_rows = KV_TRY(grouped(
      pool, "SELECT pr.provider, " + cols + kJoin + "WHERE pr.project_id = ?1 AND " + kLatest + "GROUP BY pr.provider",
      project_id, 1, 0));
  const auto type_rows =
      or_empty(grouped(pool,
                       "SELECT s.question_type, pr.provider, " + cols + kJoin + "WHERE pr.project_id = ?1 AND " +
                           kLatest + "GROUP BY s.question_type, pr.provider",
                       project_id, 2, 1));
  const auto previous_rows = or_empty(grouped(
      pool,
      "SELECT pr.provider, " + cols + kJoin + "WHERE pr.project_id = ?1 AND " + kPrevious + "GROUP BY pr.provider",
      project_id, 1, 0));
  const auto previous_type_rows =
      or_empty(grouped(pool,
                       "SELECT s.question_type, pr.provider, " + cols + kJoin + "WHERE pr.project_id = ?1 AND " +
                           kPrevious + "GROUP BY s.question_type, pr.provider",
                       project_id, 2, 1));
  auto first = pool.with_connection([&](SQLite::Database& db) -> Json {
    SQLite::Statement q(db, "SELECT MIN(created_at) FROM probe_runs WHERE project_id = ?");
    database::bind_values(q, project_id);
    // An aggregate without GROUP BY returns one row even for no runs; its value is then NULL and
    // becomes null below.
    q.executeStep();
    return q.getColumn(0).isNull() ? Json(nullptr) : Json(q.getColumn(0).getInt64());
  });
  auto domains = KV_TRY(citation_domains_as_written(pool, project_id));
  // The stable sort leaves equal counts in first-met order. The cut to 20 is over all platforms
  // together, so a domain cited on two of them can take two places.
  std::stable_sort(domains.begin(), domains.end(),
                   [](const Json& a, const Json& b) { return a["count"].get<int64_t>() > b["count"].get<int64_t>(); });
  if (domains.size() > 20) domains.resize(20);
  const auto sentiments = KV_TRY(database::sentiment_counts_by_provider(pool, project_id));
  // A question is stable on a platform when its samples in the latest run agree on the mention: 1,
  // 1, 1 or 0, 0, 0 has equal minimum and maximum, 1, 0, 1 has not. A single sample agrees with
  // itself. "pct" is a share from 0 to 1, so 150 of 200 give 0.75.
  auto stability = pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        std::string("SELECT t.prov, COUNT(*), SUM(CASE WHEN t.mn = t.mx THEN 1 ELSE 0 END) FROM (") +
                            "SELECT pr.provider AS prov, s.question_text AS qid, MIN(a.brand_mentioned) AS mn, "
                            "MAX(a.brand_mentioned) AS mx " +
                            kJoin + "WHERE pr.project_id = ?1 AND " + kLatest +
                            "GROUP BY s.question_text, pr.provider) t GROUP BY t.prov");
    database::bind_values(q, project_id);
    Json list = Json::array();
    while (q.executeStep()) {
      const int64_t questions = q.getColumn(1).getInt64();
      const int64_t agreed = q.getColumn(2).getInt64();
      list.push_back(Json{{"provider", q.getColumn(0).getString()},
                          {"questions", questions},
                          {"agreed", agreed},
                          {"pct", questions < 1 ? 0.0 : static_cast<double>(agreed) / static_cast<double>(questions)}});
    }
    return list;
  });
  // The newest five; the rowid puts the later insert first when two share a second.
  auto calibrations = pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT id, provider, question_count, agree_count, agreement_pct, created_at FROM "
                        "calibration_runs WHERE project_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?");
    database::bind_values(q, project_id, 5);
    Json list = Json::array();
    while (q.executeStep()) {
      list.push_back(Json{{"id", q.getColumn(0).getString()},
                          {"provider", q.getColumn(1).getString()},
                          {"questionCount", q.getColumn(2).getInt64()},
                          {"agreeCount", q.getColumn(3).getInt64()},
                          {"agreementPct", finite_or_null(q.getColumn(4).getDouble())},
                          {"createdAt", q.getColumn(5).getInt64()}});
    }
    return list;
  });
  // Passes on the aspects object of each analysis of the latest runs, uncounted. Details that do
  // not parse, or have no such object, are left out, so the list can be shorter than the number of
  // answers.
  auto aspects = pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db, std::string("SELECT a.details_json ") + kJoin + "WHERE pr.project_id = ?1 AND " + kLatest);
    database::bind_values(q, project_id);
    Json list = Json::array();
    while (q.executeStep()) {
      auto details = parse_json(q.getColumn(0).getString());
      if (details && details->is_object() && details->contains("aspects") && (*details)["aspects"].is_object()) {
        list.push_back((*details)["aspects"]);
      }
    }
    return list;
  });

  Json m = Json::object();
  m["score"] = score(latest_rows);
  m["previousScore"] = score(previous_rows);
  m["firstProbeAt"] = first ? *first : Json(nullptr);
  Json by_day = Json::array();
  for (const auto& r : day_rows) {
    Json item = rates(r.stats);
    // The day is the second key of that query, after the platform.
    item["date"] = r.keys[1];
    by_day.push_back(item);
  }
  m["byDay"] = by_day;
  Json latest = Json::array();
  for (const auto& r : latest_rows) latest.push_back(rates(r.stats));
  m["latest"] = latest;
  m["byType"] = typed(type_rows);
  m["previousByType"] = typed(previous_type_rows);
  Json per_provider = Json::array();
  // The project totals are added up from the platform rows, so the two agree.
  int64_t pos = 0, neu = 0, neg = 0;
  for (const auto& s : sentiments) {
    per_provider.push_back(
        Json{{"provider", s.provider}, {"positive", s.positive}, {"neutral", s.neutral}, {"negative", s.negative}});
    pos += s.positive;
    neu += s.neutral;
    neg += s.negative;
  }
  m["sentimentDist"] = Json{{"positive", pos}, {"neutral", neu}, {"negative", neg}, {"perProvider", per_provider}};
  m["stability"] = stability ? *stability : Json::array();
  m["calibrations"] = calibrations ? *calibrations : Json::array();
  m["sentimentAspects"] = aspects ? *aspects : Json::array();
  m["domains"] = Json(domains);
  Json cards = Json::array();
  for (const auto& entry : probe::platform_catalog()) cards.push_back(Json(entry.to_json()));
  m["calibre"] = cards;
  return m;
}

}  // namespace kelvarine::benchdb

namespace kelvarine::benchdb {

// Joins six columns of each analysis of the latest runs with "|", as in "p|q1|text|1|NULL|{}".
// Nothing is escaped, so a text that holds "|" cannot be split back. The query sets no order, so
// the rows come as SQLite yields them.
Result<std::vector<std::string>> competitor_rows_as_written(database::DbPool& pool, std::string_view project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT pr.provider, COALESCE(s.question_id, s.question_text), s.question_text, "
                        "a.brand_mentioned, a.mention_rank, a.details_json FROM analysis_results a JOIN "
                        "answer_snapshots s ON s.id = a.snapshot_id JOIN probe_runs pr ON pr.id = s.run_id WHERE "
                        "pr.project_id = ?1 AND pr.created_at = (SELECT MAX(pr2.created_at) FROM probe_runs pr2 WHERE "
                        "pr2.provider = pr.provider AND pr2.project_id = ?1)");
    database::bind_values(q, project_id);
    std::vector<std::string> rows;
    while (q.executeStep()) {
      std::string row;
      for (int i = 0; i < 6; ++i) {
        if (i > 0) row += "|";
        // The word NULL keeps a missing value apart from an empty one.
        row += q.getColumn(i).isNull() ? std::string("NULL") : q.getColumn(i).getString();
      }
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

// Groups the latest runs by question text and platform, then turns the groups into one row per
// question with a cell per platform. The question id is the key, or the text where an answer has
// no id.
Result<Json> question_matrix_as_written(database::DbPool& pool, std::string_view project_id) {
  struct Group {
    std::string key, provider;
    int64_t count = 0, sum = 0;
    std::optional<double> avg;
  };
  // Ordering by the lowest rowid puts groups in the order their first answers were stored, which
  // then sets the order of platforms and questions in the result.
  auto groups = KV_TRY(pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT COALESCE(s.question_id, s.question_text), pr.provider, COUNT(*), "
                        "SUM(a.brand_mentioned), AVG(a.mention_rank) FROM analysis_results a JOIN answer_snapshots s "
                        "ON s.id = a.snapshot_id JOIN probe_runs pr ON pr.id = s.run_id WHERE pr.project_id = ?1 AND "
                        "pr.created_at = (SELECT MAX(pr2.created_at) FROM probe_runs pr2 WHERE pr2.provider = "
                        "pr.provider AND pr2.project_id = ?1) GROUP BY s.question_text, pr.provider ORDER BY "
                        "MIN(s.rowid)");
    database::bind_values(q, project_id);
    std::vector<Group> out;
    while (q.executeStep()) {
      Group g{q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getInt64(),
              q.getColumn(3).getInt64(), std::nullopt};
      if (!q.getColumn(4).isNull()) g.avg = q.getColumn(4).getDouble();
      out.push_back(std::move(g));
    }
    return out;
  }));
  std::vector<std::string> providers, keys;
  std::map<std::string, Json> cells;
  std::map<std::string, std::pair<int64_t, int64_t>> totals;
  for (const auto& g : groups) {
    if (std::find(providers.begin(), providers.end(), g.provider) == providers.end()) providers.push_back(g.provider);
    // `totals` also serves as the record of keys seen, so this test must come before the lines
    // below add the key.
    if (!totals.contains(g.key)) keys.push_back(g.key);
    // A platform that has no answers to a question gets no cell at all, rather than one with
    // zeros. Two mentions in three samples give a rate of about 0.67.
    cells[g.key][g.provider] =
        Json{{"samples", g.count},
             {"mentioned", g.sum},
             {"rate", g.count < 1 ? 0.0 : static_cast<double>(g.sum) / static_cast<double>(g.count)},
             {"avgRank", g.avg ? Json(*g.avg) : Json(nullptr)}};
    totals[g.key].first += g.count;
    totals[g.key].second += g.sum;
  }
  // Takes the wording from the question pool as it is now. A key that is not found there, such as
  // a deleted question or a text used as key, gets an empty string.
  auto wording = KV_TRY(pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT id, question FROM question_pool WHERE project_id = ?");
    database::bind_values(q, project_id);
    std::map<std::string, std::string> out;
    while (q.executeStep()) out[q.getColumn(0).getString()] = q.getColumn(1).getString();
    return out;
  }));
  Json rows = Json::array();
  for (const auto& key : keys) {
    const auto [samples, mentioned] = totals[key];
    rows.push_back(Json{
        {"questionId", key},
        {"question", wording.contains(key) ? wording[key] : std::string()},
        {"cells", cells[key]},
        {"total", Json{{"samples", samples},
                       {"mentioned", mentioned},
                       {"rate", samples < 1 ? 0.0 : static_cast<double>(mentioned) / static_cast<double>(samples)}}}});
  }
  return Json{{"providers", providers}, {"rows", rows}};
}

// Lists answers newest first, a page at a time. The left join keeps answers that have no analysis
// yet: their rank and override are null, and the missing mention reads as 0 and so as false.
Result<Json> question_detail_as_written(database::DbPool& pool, std::string_view project_id, int64_t limit,
                                        int64_t offset) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT s.id, pr.provider, s.question_text, s.sample_index, s.content, a.sentiment, "
                        "a.brand_mentioned, a.details_json, a.manual_override_json, a.mention_rank, s.created_at, "
                        "s.citations FROM answer_snapshots s JOIN probe_runs pr ON pr.id = s.run_id LEFT JOIN "
                        "analysis_results a ON a.snapshot_id = s.id WHERE pr.project_id = ? ORDER BY s.created_at "
                        "DESC LIMIT ? OFFSET ?");
    database::bind_values(q, project_id, limit, offset);
    // Text that does not parse becomes null, so one bad field does not cost the row or the page.
    const auto json_or_null = [](const std::string& text) {
      auto parsed = parse_json(text);
      return parsed ? *parsed : Json(nullptr);
    };
    Json rows = Json::array();
    while (q.executeStep()) {
      rows.push_back(
          Json{{"snapshotId", q.getColumn(0).getString()},
               {"provider", q.getColumn(1).getString()},
               {"question", q.getColumn(2).getString()},
               {"sample", q.getColumn(3).getInt64()},
               {"content", q.getColumn(4).getString()},
               {"sentiment", q.getColumn(5).getString()},
               {"mentioned", q.getColumn(6).getInt64() == 1},
               {"details", json_or_null(q.getColumn(7).getString())},
               {"manualOverride", q.getColumn(8).isNull() ? Json(nullptr) : json_or_null(q.getColumn(8).getString())},
               {"rank", q.getColumn(9).isNull() ? Json(nullptr) : Json(q.getColumn(9).getInt64())},
               {"createdAt", q.getColumn(10).getInt64()},
               {"citations", json_or_null(q.getColumn(11).getString())}});
    }
    return rows;
  });
}

// Counts whole addresses over all rounds. Unlike the domain count it does not join the analyses,
// so answers without one are included.
Result<Json> cited_urls_as_written(database::DbPool& pool, std::string_view project_id, int64_t limit) {
  auto texts = KV_TRY(pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT s.citations FROM answer_snapshots s JOIN probe_runs pr ON pr.id = s.run_id WHERE "
                        "pr.project_id = ?1 AND s.citations IS NOT NULL AND s.citations != '[]'");
    database::bind_values(q, project_id);
    std::vector<std::string> out;
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
  }));
  std::map<std::string, uint64_t> counts;
  uint64_t total = 0;
  for (const auto& text : texts) {
    auto list = parse_json(text);
    if (!list || !list->is_array()) continue;
    if (!std::all_of(list->begin(), list->end(), [](const Json& e) { return e.is_string(); })) continue;
    for (const auto& e : *list) {
      // Apart from spaces at the ends, addresses must match exactly to be counted together; a
      // different query makes another address.
      const std::string url = text::trim(e.get<std::string>());
      if (url.empty()) continue;
      ++counts[url];
      ++total;
    }
  }
  // The map hands the items over sorted by address, and the stable sort keeps that order among
  // equal counts, so the result does not depend on the order of the rows.
  std::vector<std::pair<std::string, uint64_t>> items(counts.begin(), counts.end());
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // A limit of 0 becomes 1 and 500 becomes 100; the list is then no longer than the number of
  // addresses there are.
  items.resize(std::min<std::size_t>(items.size(), static_cast<std::size_t>(std::clamp<int64_t>(limit, 1, 100))));
  Json list = Json::array();
  for (const auto& [url, count] : items) {
    std::string host;
    if (const auto at = url.find("://"); at != std::string::npos) {
      std::string piece = url.substr(at + 3);
      if (const auto next = piece.find("://"); next != std::string::npos) piece.resize(next);
      host = piece.substr(0, piece.find('/'));
    }
    list.push_back(Json{{"url", url}, {"host", host}, {"count", count}});
  }
  // The unique and total figures cover the full count, not just the items within the limit.
  return Json{{"items", list}, {"uniqueUrls", counts.size()}, {"totalRefs", total}, {"citedTotal", total}};
}

}  // namespace kelvarine::benchdb

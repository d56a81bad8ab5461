/*
 * Exports a project's answers as CSV files in the reports directory. Both exports build the whole
 * text inside a pooled connection's callback and, once the query has succeeded, hand it to
 * write_csv, which adds the byte order mark and returns the path. The results export covers judged
 * answers only, while the detail export keeps unjudged ones and applies the optional filters. Text
 * fields go through csv_text; bare integers are written without quotes.
 */
#include "reports/csv_export.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include <ctime>
#include <vector>

#include "reports/report_files.h"

namespace kelvarine::reports {

namespace {

// The UTF-8 byte order mark. It lets spreadsheet programs recognise the encoding, without which
// Chinese text may show up garbled.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Local time, empty when the time is outside the calendar's range.
std::string local_time_text(int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return "";
  char buffer[64];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm));
}

std::string column_text(const SQLite::Column& c) { return c.isNull() ? std::string() : c.getString(); }

// A missing rank becomes an empty field, which keeps it apart from a stored 0.
std::string optional_integer(const SQLite::Column& c) {
  return c.isNull() ? std::string() : std::to_string(c.getInt64());
}

// A failure to find the directory or to write the file is passed on, so a path is returned only
// after the write has succeeded.
Result<std::string> write_csv(const std::string& name, const std::string& text) {
  const auto dir = KV_TRY(reports_directory());
  const auto file = dir / name;
  KV_TRY(write_whole_file(file, std::string(kBom) + text));
  return path_text(file);
}

}  // namespace

std::string csv_text(std::string_view value) {
  std::string out = "\"";
  // The single quote goes inside the opening double quote, so it is part of the field's value. The
  // text =a"b comes out as "'=a""b". Only the first character decides.
  if (!value.empty() && (value.front() == '=' || value.front() == '+' || value.front() == '-' || value.front() == '@' ||
                         value.front() == '\t' || value.front() == '\r')) {
    out += '\'';
  }
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The inner joins drop answers that have no analysis row. The sample index is written as stored,
// whereas the detail export adds 1 to it.
Result<std::string> export_results_csv(database::DbPool& pool, const std::string& project_id, int64_t now) {
  const std::string body = KV_TRY(pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT pr.provider, s.question_text, s.sample_index, a.brand_mentioned, a.mention_rank, "
                        "a.sentiment FROM analysis_results a JOIN answer_snapshots s ON s.id = a.snapshot_id "
                        "JOIN probe_runs pr ON pr.id = s.run_id WHERE pr.project_id = ? ORDER BY s.created_at DESC");
    q.bind(1, project_id);
    std::string text = "platform,question,sample,mentioned,rank,sentiment\n";
    while (q.executeStep()) {
      text += fmt::format("{},{},{},{},{},{}\n", csv_text(column_text(q.getColumn(0))),
                          csv_text(column_text(q.getColumn(1))), q.getColumn(2).getInt64(),
                          csv_text(std::to_string(q.getColumn(3).getInt64())), optional_integer(q.getColumn(4)),
                          csv_text(column_text(q.getColumn(5))));
    }
    return text;
  }));
  return write_csv(fmt::format("results-{}.csv", utc_file_stamp(now)), body);
}

Result<std::string> export_detail_csv(database::DbPool& pool, const std::string& project_id,
                                      const DetailFilters& filters, int64_t now) {
  const std::string body = KV_TRY(pool.with_connection([&](SQLite::Database& db) {
    // The left join keeps answers without an analysis. The COALESCE defaults make these read as
    // not mentioned, neutral and not corrected.
    std::string sql =
        "SELECT pr.provider, s.question_text, s.sample_index, s.created_at, COALESCE(a.brand_mentioned, 0), "
        "a.mention_rank, COALESCE(a.sentiment, 'neutral'), s.content, COALESCE(a.manual_override_json, '') "
        "FROM answer_snapshots s JOIN probe_runs pr ON pr.id = s.run_id "
        "LEFT JOIN analysis_results a ON a.snapshot_id = s.id WHERE pr.project_id = ?";
    const auto given = [](const std::optional<std::string>& v) { return v && !v->empty(); };
    if (given(filters.provider)) sql += " AND pr.provider = ?";
    // The condition repeats the COALESCE of the selected column, so the filter matches exactly
    // what the exported row shows.
    if (given(filters.sentiment)) sql += " AND COALESCE(a.sentiment, 'neutral') = ?";
    if (given(filters.mentioned)) sql += " AND COALESCE(a.brand_mentioned, 0) = ?";
    if (given(filters.query)) sql += " AND s.question_text LIKE ?";
    const bool since = filters.since_ts && *filters.since_ts > 0;
    if (since) sql += " AND s.created_at >= ?";
    sql += " ORDER BY s.created_at DESC";

    SQLite::Statement q(db, sql);
    // Placeholders are numbered by position, so the binds must test the same conditions in the
    // same order as the SQL above. With only provider and query given, the project is 1, the
    // provider 2 and the query 3. A new filter needs its line in both lists.
    int index = 1;
    q.bind(index++, project_id);
    if (given(filters.provider)) q.bind(index++, *filters.provider);
    if (given(filters.sentiment)) q.bind(index++, *filters.sentiment);
    if (given(filters.mentioned)) q.bind(index++, static_cast<int64_t>(*filters.mentioned == "yes" ? 1 : 0));
    if (given(filters.query)) q.bind(index++, "%" + *filters.query + "%");
    if (since) q.bind(index++, *filters.since_ts);

    std::string text = "探测时间,平台,问题,采样,提及,名次,情绪,已修正,回答原文\n";
    while (q.executeStep()) {
      std::string answer = column_text(q.getColumn(7));
      // Newlines inside an answer become blanks; otherwise a quoted field would run over several
      // lines of the file.
      std::string flat;
      for (char c : answer) {
        if (c == '\n') {
          flat += ' ';
        } else {
          flat += c;
        }
      }
      // The fields follow the heading line and not the SELECT order, so the column numbers jump.
      // The stored sample index 0 is shown as 1, and any non-empty override text counts as
      // corrected.
      text += fmt::format("{},{},{},{},{},{},{},{},{}\n", csv_text(local_time_text(q.getColumn(3).getInt64())),
                          csv_text(column_text(q.getColumn(0))), csv_text(column_text(q.getColumn(1))),
                          q.getColumn(2).getInt64() + 1, csv_text(q.getColumn(4).getInt64() == 1 ? "是" : "否"),
                          optional_integer(q.getColumn(5)), csv_text(column_text(q.getColumn(6))),
                          csv_text(column_text(q.getColumn(8)).empty() ? "否" : "是"), csv_text(flat));
    }
    return text;
  }));
  return write_csv(fmt::format("detail-{}.csv", local_file_stamp(now)), body);
}

}  // namespace kelvarine::reports

/*
 * Fills a test database by bound inserts and drives parser commands against a fake platform. Rows
 * refer to one another only by the ids the caller passes, so a test writes a project, then a run,
 * then that run's answers. The fixture constructor points the configuration at the fake before it
 * builds the dispatcher. A test then stores a key, queues replies, calls a command and reads back
 * the requests that the fake recorded.
 */
#include "support/probe_data.h"

#include "probe/provider_keys.h"
#include "support/command_call.h"
#include "support/runtime.h"

namespace kelvarine::testing {

namespace {

// A list shares one text column as a compact JSON array: the items a and b become ["a","b"], and
// no items become [].
std::string text_list(const std::vector<std::string>& items) { return dump_compact(Json(items)); }

// ASSERT_TRUE leaves only this function, so a failed insert marks the test as failed while the
// calling method runs on.
void expect_written(const Result<int>& written) { ASSERT_TRUE(written) << written.error(); }

}  // namespace

void ProbeData::project(const std::string& id, const std::string& brand, const std::vector<std::string>& aliases,
                        const std::vector<std::string>& competitors, const std::string& website) {
  expect_written(db_.pool().execute(
      "INSERT INTO projects (id, name, brand_name, aliases, competitors, website, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, 1, 1)",
      id, brand, brand, text_list(aliases), text_list(competitors), website));
}

void ProbeData::question(const std::string& id, const std::string& project_id, const std::string& text, bool enabled) {
  expect_written(db_.pool().execute(
      "INSERT INTO question_pool (id, project_id, question, enabled, created_at, updated_at) VALUES (?, ?, ?, ?, 1, 1)",
      id, project_id, text, enabled ? 1 : 0));
}

void ProbeData::run(const std::string& id, const std::string& project_id, const std::string& provider,
                    int64_t created_at) {
  expect_written(db_.pool().execute(
      "INSERT INTO probe_runs (id, project_id, provider, model, created_at) VALUES (?, ?, ?, 'm', ?)", id, project_id,
      provider, created_at));
}

void ProbeData::answer(const std::string& id, const std::string& run_id, const std::string& question_id,
                       const std::string& content, const std::vector<std::string>& citations, int64_t created_at,
                       std::optional<bool> mentioned, int64_t sample_index, const std::string& question_text) {
  // The optional is what lets the bind produce NULL; an empty string would be stored as an id that
  // matches no question.
  const std::optional<std::string> qid = question_id.empty() ? std::nullopt : std::optional(question_id);
  expect_written(db_.pool().execute(
      "INSERT INTO answer_snapshots (id, run_id, question_id, question_text, sample_index, content, citations, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      id, run_id, qid, question_text, sample_index, content, text_list(citations), created_at));
  // No value leaves the answer without an analysis row, whereas false writes a row with 0. The
  // row's id derives from the answer's: "s1" gets "a-s1", so it is unique as long as answer ids
  // are.
  if (mentioned) {
    expect_written(db_.pool().execute(
        "INSERT INTO analysis_results (id, snapshot_id, brand_mentioned, created_at) VALUES (?, ?, ?, ?)", "a-" + id,
        id, *mentioned ? 1 : 0, created_at));
  }
}

ParserPlatformTest::ParserPlatformTest() {
  AppConfig config;
  // Must come before the config is moved into a shared const object below, after which it can no
  // longer be changed through the state.
  config.origin_overrides["https://api.deepseek.com"] = fake.origin();
  state = std::make_shared<AppState>();
  state->pool = db.shared_pool();
  state->config = std::make_shared<const AppConfig>(std::move(config));
  dispatcher_ = std::make_unique<commands::Dispatcher>(state, std::make_shared<NullEventSink>());
}

void ParserPlatformTest::store_parser_key() {
  auto saved = probe::save_provider_key(db.pool(), "deepseek", "  sk-parser-0123456789 ", "", "");
  ASSERT_TRUE(saved) << saved.error();
}

void ParserPlatformTest::reply(const std::string& content) {
  fake.push(FakePlatform::Endpoint::Chat, FakePlatform::chat_answer(content));
}

std::size_t ParserPlatformTest::chat_requests() const {
  std::size_t n = 0;
  for (const auto& r : fake.requests())
    if (r.path == fake.path(FakePlatform::Endpoint::Chat)) ++n;
  return n;
}

std::string ParserPlatformTest::prompt(std::size_t index) const {
  std::size_t n = 0;
  for (const auto& r : fake.requests()) {
    // Other requests don't advance n, so the index counts from 0 among chat requests: after a
    // non-chat request, chat A and chat B, prompt(1) reads B.
    if (r.path != fake.path(FakePlatform::Endpoint::Chat)) continue;
    // n grows even when the body is not JSON, which keeps the index in step with chat_requests().
    // Such a request, or an index past the end, gives an empty string.
    if (n++ == index && r.json) return (*r.json)["messages"][0]["content"].get<std::string>();
  }
  return {};
}

Result<OrderedJson> ParserPlatformTest::call(const std::string& name, Json args) {
  return call_command(*dispatcher_, name, std::move(args));
}

}  // namespace kelvarine::testing

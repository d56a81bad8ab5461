#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "app/app_state.h"
#include "commands/dispatch.h"
#include "probe/catalog.h"
#include "probe/provider_keys.h"
#include "support/command_call.h"
#include "support/fake_platform.h"
#include "support/golden.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace kelvarine::testing {

// `piece` `n` times over.
inline std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A project "p1" (brand 飞鹤, an alias, two competitors) on a migrated database
// with HOME in a temporary directory; the parser platform deepseek is answered
// by `parser` once a key is stored with `store_key`.
class KnowledgeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    db.exec(
        "INSERT INTO projects (id, name, brand_name, aliases, competitors, website, description, created_at, "
        "updated_at) VALUES ('p1', 'P', '飞鹤', '[\"FeiHe\"]', '[\"伊利\",\"君乐宝\"]', 'https://www.feihe.com', "
        "'国产婴幼儿奶粉品牌', 1, 1)");
    route("deepseek", parser);
  }
  void TearDown() override { parser.release_hangs(); }

  // Sends a platform's calls to a fake.
  void route(std::string_view platform, const FakePlatform& fake) {
    ASSERT_TRUE(probe::override_platform_origin(config, platform, fake.origin()));
  }
  void store_key(const std::string& platform, const std::string& key = "sk-test-0123456789",
                 const std::string& model = "") {
    ASSERT_TRUE(probe::save_provider_key(db.pool(), platform, key, model, ""));
  }
  std::shared_ptr<const AppState> state() const {
    auto s = std::make_shared<AppState>();
    s->pool = db.shared_pool();
    s->config = std::make_shared<const AppConfig>(config);
    return s;
  }
  Result<OrderedJson> call(const std::string& name, Json args = Json::object()) {
    commands::Dispatcher d(state(), std::make_shared<NullEventSink>());
    return call_command(d, name, std::move(args));
  }
  // A stored answer of project p1 on `provider`'s run (made on first use).
  void answer(const std::string& provider, int64_t created_at, const std::string& content, const Json& citations,
              const std::string& question = "Q") {
    db.exec("INSERT OR IGNORE INTO probe_runs (id, project_id, provider, model, status, created_at) VALUES ('run-" +
            provider + "', 'p1', '" + provider + "', 'm', 'completed', 1)");
    auto inserted = db.pool().execute(
        "INSERT INTO answer_snapshots (id, run_id, question_text, sample_index, content, citations, created_at) "
        "VALUES (?, ?, ?, 0, ?, ?, ?)",
        "s" + std::to_string(++answers_), "run-" + provider, question, content, citations.dump(), created_at);
    ASSERT_TRUE(inserted) << inserted.error();
  }

  // The answer as the page receives it, for the recorded answers: the home
  // folder and the time stamps of file names are marked, as they vary per run.
  std::string wire(const Result<OrderedJson>& r) const {
    if (!r) return "error: " + r.error() + "\n";
    std::string text = std::regex_replace(dump_compact(*r), std::regex(R"(\d{8}-\d{6})"), "<stamp>");
    const std::string root = home.path().string();
    for (auto at = text.find(root); at != std::string::npos; at = text.find(root))
      text.replace(at, root.size(), "<home>");
    return text + "\n";
  }

  // The prompt of the n-th chat request the parser received.
  std::string prompt(std::size_t n = 0) const {
    const auto requests = parser.requests();
    if (n >= requests.size() || !requests[n].json) return "<no request>";
    const Json& messages = (*requests[n].json)["messages"];
    return messages.back()["content"].get<std::string>();
  }

  ScopedHome home;
  TestDb db;
  FakePlatform parser;
  AppConfig config;
  int answers_ = 0;
};

}  // namespace kelvarine::testing

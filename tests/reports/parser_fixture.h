/*
 * Gives parser tests a database, an application state and a fake chat endpoint that work together.
 * A test stores a key if it needs one, queues answers, runs the code on `state`, then checks the
 * requests and settings left behind.
 */
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app_state.h"
#include "database/settings.h"
#include "probe/provider_keys.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace kelvarine::testing {

// A migrated database with HOME in a temporary directory, a project "p1", and
// deepseek's calls sent to a fake platform. No key is stored until `add_key`.
class ParserFixture : public ::testing::Test {
 protected:
  ParserFixture() {
    db.exec(
        "INSERT INTO projects (id, name, brand_name, aliases, competitors, created_at, updated_at) "
        "VALUES ('p1', 'P', '甲品牌', '[]', '[]', 1, 1)");
    auto config = std::make_shared<AppConfig>();
    // Calls are addressed by origin, so this entry sends those for the real one to the fake.
    config->origin_overrides["https://api.deepseek.com"] = fake.origin();
    state = std::make_shared<AppState>(AppState{db.shared_pool(), nullptr, config});
  }
  // Runs before the members are destroyed, so requests still held are let go while the fake and
  // the state exist.
  ~ParserFixture() override { fake.release_hangs(); }

  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void add_key() { ASSERT_TRUE(probe::save_provider_key(db.pool(), "deepseek", "sk-test-0123456789", "", "")); }
  void answer(const std::string& content) {
    fake.push(FakePlatform::Endpoint::Chat, FakePlatform::chat_answer(content));
  }
  std::size_t chat_requests() const { return fake.requests().size(); }
  std::string last_prompt() const {
    const auto requests = fake.requests();
    // Empty when nothing was sent or the last request had no JSON body.
    if (requests.empty() || !requests.back().json) return "";
    return (*requests.back().json)["messages"][0]["content"].get<std::string>();
  }
  std::optional<std::string> setting(const std::string& key) {
    // A failed read fails the test; a setting that is not there is just an empty optional.
    auto value = database::get_setting(db.pool(), key);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : std::nullopt;
  }

  // Order matters: the home is in place before the database opens, and `state` is destroyed first.
  ScopedHome home;
  TestDb db;
  FakePlatform fake;
  std::shared_ptr<AppState> state;
};

// `n` CJK characters.
inline std::string cjk(std::size_t n) {
  // Each character takes three bytes in UTF-8, so cjk(10) is 30 bytes long.
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "析";
  return out;
}

}  // namespace kelvarine::testing

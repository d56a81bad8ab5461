#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "commands/dispatch.h"
#include "support/fake_platform.h"
#include "support/json.h"
#include "support/result.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace kelvarine::testing {

// Writes projects, questions, probe runs and judged answers the way the
// probing engine stores them, every value bound.
class ProbeData {
 public:
  explicit ProbeData(TestDb& db) : db_(db) {}

  void project(const std::string& id, const std::string& brand, const std::vector<std::string>& aliases = {},
               const std::vector<std::string>& competitors = {}, const std::string& website = "");
  void question(const std::string& id, const std::string& project_id, const std::string& text, bool enabled = true);
  void run(const std::string& id, const std::string& project_id, const std::string& provider, int64_t created_at);
  // A stored answer; judged with `mentioned` when given. An empty question id
  // stores NULL (the question was deleted).
  void answer(const std::string& id, const std::string& run_id, const std::string& question_id,
              const std::string& content, const std::vector<std::string>& citations, int64_t created_at,
              std::optional<bool> mentioned, int64_t sample_index = 0, const std::string& question_text = "");

 private:
  TestDb& db_;
};

// A migrated database, HOME in a temporary directory, and deepseek (the first
// parser choice) sent to a fake platform on loopback. No key is stored until
// `store_parser_key`.
class ParserPlatformTest : public ::testing::Test {
 protected:
  ParserPlatformTest();

  void store_parser_key();
  // A chat answer with `content` queued on the fake platform.
  void reply(const std::string& content);
  // Chat requests received so far, and the prompt of the i-th.
  std::size_t chat_requests() const;
  std::string prompt(std::size_t index) const;

  Result<OrderedJson> call(const std::string& name, Json args);

  ScopedHome home;
  TestDb db;
  FakePlatform fake;
  ProbeData data{db};
  std::shared_ptr<AppState> state;

 private:
  std::unique_ptr<commands::Dispatcher> dispatcher_;
};

}  // namespace kelvarine::testing

#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app_state.h"
#include "commands/dispatch.h"
#include "support/json.h"
#include "support/result.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace kelvarine::testing {

// Dispatches one command and waits for its answer. A name the dispatcher does
// not know answers with `not_found_text`, as the bridge does.
Result<OrderedJson> call_command(commands::Dispatcher& dispatcher, const std::string& name, Json args = Json::object());

// Commands against a migrated database, with HOME in a temporary directory
// (where the local crypto key is kept).
class CommandsOnTestDb : public ::testing::Test {
 protected:
  ScopedHome home;
  TestDb db;
  std::shared_ptr<const AppState> state = std::make_shared<const AppState>(AppState{db.shared_pool(), nullptr});

  Result<OrderedJson> call(const std::string& name, Json args = Json::object());
};

}  // namespace kelvarine::testing

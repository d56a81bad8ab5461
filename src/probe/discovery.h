#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "probe/model_client.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

// Listing the models a platform offers and testing a key and model with one
// tiny request, for the settings page.
namespace kelvarine::probe {

// Where ark's current model identifiers are published ("/models/ark.json" there).
inline constexpr std::string_view kArkModelListOrigin = "https://static.kelvarine.com";

// ark's own model list, newest first, used when its published list is
// unreachable and to complete it.
const std::vector<std::string>& ark_builtin_models();

// The published ark list (its reply body when it could be fetched) completed
// by the built-in identifiers, each once, published order first.
std::vector<std::string> merge_ark_models(const std::optional<Json>& published);

// The key a command uses: the one given (trimmed) when it is not blank, else
// the stored one; "{} 尚未保存 API Key" when there is neither.
Result<std::string> effective_api_key(database::DbPool& pool, std::string_view platform_id,
                                      const std::optional<std::string>& given);

// The model identifiers a platform offers.
Result<std::vector<std::string>> discover_models(const AppState& state, std::string_view provider,
                                                 const std::optional<std::string>& api_key);

// What a connection test found.
struct ConnectionTest {
  uint64_t latency_ms = 0;
  std::string message;
  bool ok = false;

  // {"latencyMs", "message", "ok"}.
  OrderedJson to_json() const;
};

// One tiny request with the key and model.
Result<ConnectionTest> test_provider_connection(const AppState& state, std::string_view provider,
                                                const std::optional<std::string>& api_key, std::string_view model);

}  // namespace kelvarine::probe

#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

// Listing the models a platform offers and testing a key and model with one
// tiny request, for the settings page.
namespace kelvarine::probe {

// ark's own model list, newest first, used when its published list is
// unreachable and to complete it.
const std::vector<std::string>& ark_builtin_models();

// The published ark list (its reply body when it could be fetched) completed
// by the built-in identifiers, each once, published order first.
std::vector<std::string> merge_ark_models(const std::optional<Json>& published);

// The "id"s of a platform's "/models" reply, sorted; an error text when none.
Result<std::vector<std::string>> read_model_list(const Json& reply);

// The test request of a probe mode: its path below the base address and body.
std::string connection_test_path(uint8_t probe_mode);
Json connection_test_body(uint8_t probe_mode, std::string_view model);

struct ConnectionVerdict {
  bool ok = false;
  std::string message;
};

// What a test reply says about the key and the model.
ConnectionVerdict read_connection_test(uint8_t probe_mode, uint16_t status, std::string_view body_text,
                                       std::string_view model, uint64_t latency_ms);

// The key a command uses: the one given (trimmed) when it is not blank, else
// the stored one; "{} 尚未保存 API Key" when there is neither.
Result<std::string> effective_api_key(database::DbPool& pool, std::string_view platform_id,
                                      const std::optional<std::string>& given);

// The model identifiers a platform offers.
Result<std::vector<std::string>> discover_models(database::DbPool& pool, std::string_view provider,
                                                 const std::optional<std::string>& api_key);

// One tiny request with the key and model: {"latencyMs", "message", "ok"}.
Result<Json> test_provider_connection(database::DbPool& pool, std::string_view provider,
                                      const std::optional<std::string>& api_key, std::string_view model);

// Test seam: fetches ark's published model list from a loopback origin.
Status set_ark_model_list_origin(std::string_view origin);

}  // namespace kelvarine::probe

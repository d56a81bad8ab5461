#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe/keys.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::probe {

// The decrypted API key (empty when the stored key cannot be decrypted) and the
// model stored for one platform. Held in memory only.
struct ProviderKey {
  std::string api_key;
  std::string model;
};

// Platform id → its stored key.
using ProviderKeys = std::map<std::string, ProviderKey>;

// How a stored key is shown: "" for no key, "****" for a key shorter than
// 9 bytes, otherwise its first four characters, "..." and its last four.
std::string mask_api_key(std::string_view api_key);

// The platform that judges answers and makes the auxiliary model calls: the
// requested one when it has a key, otherwise (and for "auto") the first keyed
// of deepseek, ark, qwen, kimi, zhipu and yuanbao; none without any key.
std::optional<std::string> resolve_parser_provider(const ProviderKeys& keys,
                                                   const std::optional<std::string>& requested);

// Every stored key, decrypted under the local key; a key that does not
// decrypt loads as empty. Fails only on the database.
Result<ProviderKeys> load_provider_keys(database::DbPool& pool, const CryptoKey& local_key);

// The same under the local key read afresh; fails when that key cannot be had.
Result<ProviderKeys> load_provider_keys(database::DbPool& pool);

// The parser platform and its stored key.
struct ParserKey {
  std::string provider;
  ProviderKey key;
};

// The platform `resolve_parser_provider` picks from the stored keys for the
// "parser_provider" setting, with its key; none without any key.
Result<std::optional<ParserKey>> load_parser_key(database::DbPool& pool);

// Stores a platform's key (trimmed, encrypted), model and base address. An
// empty key keeps the stored one and changes only model, address and time;
// with no stored key it fails with "尚未保存过 API Key：首次请填写 key 后保存".
Status save_provider_key(database::DbPool& pool, std::string_view provider, std::string_view api_key,
                         std::string_view model, std::string_view base_url);

// A stored platform row as the settings page shows it: the key only masked.
struct ProviderConfig {
  std::string provider;
  std::string masked_key;
  bool has_key = false;  // a key that decrypts and is not empty
  std::string model;
  std::string base_url;

  // {"provider", "maskedKey", "hasKey", "model", "baseUrl"}.
  OrderedJson to_json() const;
};

// One config per stored row; the keys themselves never leave this function.
Result<std::vector<ProviderConfig>> provider_configs(database::DbPool& pool);

}  // namespace kelvarine::probe

#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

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

}  // namespace kelvarine::probe

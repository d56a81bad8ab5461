/*
 * Checks two functions that work on plain values, with no database or network: mask_api_key, which
 * shortens a key for display, and resolve_parser_provider, which picks the platform to parse with.
 * The second honours a requested platform if it has a key and otherwise takes the first keyed one
 * in a fixed order.
 */
#include "probe/provider_keys.h"

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

TEST(ProviderKeys, Masking) {
  // The limit is counted in bytes, but the ends that stay visible in characters: 8 bytes give only
  // stars, 9 give four characters on each side, and six characters of 18 bytes are over the limit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"abcdef", "****"},
      {"12345678", "****"},
      {"123456789", "1234...6789"},
      {"sk-abcdefghijklm", "sk-a...jklm"},
      {"sk-0123456789ab", "sk-0...89ab"},       // 15 characters shown as 11
      {"密钥", "****"},                         // 6 bytes
      {"密钥密钥密钥", "密钥密钥...密钥密钥"},  // 18 bytes, 6 characters: whole characters, never cut bytes
  };
  for (const auto& [key, masked] : cases) EXPECT_EQ(probe::mask_api_key(key), masked) << key;
  // Four characters, three dots and four characters.
  EXPECT_EQ(probe::mask_api_key("sk-0123456789ab").size(), 11u);
}

TEST(ProviderKeys, ParserResolution) {
  using Keys = probe::ProviderKeys;
  const auto keyed = [](std::initializer_list<std::string> ids) {
    Keys keys;
    for (const auto& id : ids) keys[id] = {"k-" + id, ""};
    return keys;
  };
  struct Case {
    std::string name;
    Keys keys;
    std::optional<std::string> requested;
    std::optional<std::string> expected;
  };
  Keys undecryptable = keyed({"ark"});
  // An entry can exist with an empty key; it must not count as keyed, even when requested by name.
  undecryptable["deepseek"] = {"", "deepseek-chat"};
  Keys custom = keyed({"kimi"});
  custom["openai"] = {"k", ""};
  // A request that matches no keyed entry exactly falls back instead of failing: " qwen" with its
  // blank gives ark, although qwen has a key. An id outside the catalog, such as openai, is
  // accepted when it is requested and keyed.
  const std::vector<Case> cases = {
      {"requested with key", keyed({"qwen", "deepseek"}), "qwen", "qwen"},
      {"requested without key", keyed({"ark", "kimi"}), "qwen", "ark"},
      {"auto", keyed({"kimi", "deepseek"}), "auto", "deepseek"},
      {"absent", keyed({"yuanbao", "zhipu"}), std::nullopt, "zhipu"},
      {"empty", keyed({"yuanbao"}), "", "yuanbao"},
      {"no keys", {}, "auto", std::nullopt},
      {"no keys, requested", {}, "qwen", std::nullopt},
      {"undecryptable counts as none", undecryptable, "deepseek", "ark"},
      {"not trimmed", keyed({"qwen", "ark"}), " qwen", "ark"},
      {"Auto is a platform name", keyed({"kimi"}), "Auto", "kimi"},
      {"non-catalog id with key", custom, "openai", "openai"},
  };
  for (const auto& c : cases) EXPECT_EQ(probe::resolve_parser_provider(c.keys, c.requested), c.expected) << c.name;
}

}  // namespace
}  // namespace kelvarine

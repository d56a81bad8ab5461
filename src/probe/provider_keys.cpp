#include "probe/provider_keys.h"

#include <array>

#include "support/text.h"

namespace kelvarine::probe {

namespace {

bool has_key(const ProviderKeys& keys, const std::string& id) {
  auto it = keys.find(id);
  return it != keys.end() && !it->second.api_key.empty();
}

// The last `n` code points of valid UTF-8.
std::string last_chars(std::string_view utf8, std::size_t n) {
  std::size_t pos = utf8.size();
  while (n > 0 && pos > 0) {
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(utf8[pos]) & 0xC0) == 0x80) --pos;
    --n;
  }
  return std::string(utf8.substr(pos));
}

}  // namespace

std::string mask_api_key(std::string_view api_key) {
  if (api_key.empty()) return "";
  if (api_key.size() < 9) return "****";
  return text::cut_chars(api_key, 4) + "..." + last_chars(api_key, 4);
}

std::optional<std::string> resolve_parser_provider(const ProviderKeys& keys,
                                                   const std::optional<std::string>& requested) {
  if (requested && !requested->empty() && *requested != "auto" && has_key(keys, *requested)) return *requested;
  static const std::array<std::string, 6> order = {"deepseek", "ark", "qwen", "kimi", "zhipu", "yuanbao"};
  for (const auto& id : order) {
    if (has_key(keys, id)) return id;
  }
  return std::nullopt;
}

}  // namespace kelvarine::probe

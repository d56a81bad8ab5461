/*
 * Keeps the platforms' API keys encrypted in the provider_keys table and gives them back in plain
 * text in memory. Loading takes the local crypto key first, then decrypts row by row; a row that
 * does not decrypt becomes an empty key instead of an error, and the choice of the parser platform
 * counts an empty key as none. Saving encrypts before it writes, and the listing for display masks
 * a key in the same loop step that decrypts it.
 */
#include "probe/provider_keys.h"

#include <array>

#include "database/pool.h"
#include "database/settings.h"
#include "support/text.h"
#include "support/time.h"

namespace kelvarine::probe {

namespace {

bool has_key(const ProviderKeys& keys, const std::string& id) {
  auto it = keys.find(id);
  return it != keys.end() && !it->second.api_key.empty();
}

// The last `n` code points of valid UTF-8.
std::string last_chars(std::string_view utf8, std::size_t n) {
  // Each round steps back one code point: the inner loop skips continuation bytes (10xxxxxx) until
  // it stands on a lead byte, so the cut never splits a character. A text of fewer than `n`
  // characters comes back whole, because `pos` stops at 0.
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
  // With 8 ASCII characters the first and last four would show the whole key. At 9, "abcdefghi"
  // becomes "abcd...fghi" and one character stays hidden.
  if (api_key.size() < 9) return "****";
  return text::cut_chars(api_key, 4) + "..." + last_chars(api_key, 4);
}

std::optional<std::string> resolve_parser_provider(const ProviderKeys& keys,
                                                   const std::optional<std::string>& requested) {
  // A requested platform without a usable key is no error but falls through to the order below:
  // "kimi" with an empty key gives "ark" when ark and qwen have keys.
  if (requested && !requested->empty() && *requested != "auto" && has_key(keys, *requested)) return *requested;
  // Allocated once and never freed, so no destructor runs at exit while another thread may still
  // read it.
  static const auto& order =
      *new const std::array<std::string, 6>{"deepseek", "ark", "qwen", "kimi", "zhipu", "yuanbao"};
  for (const auto& id : order) {
    if (has_key(keys, id)) return id;
  }
  return std::nullopt;
}

Result<ProviderKeys> load_provider_keys(database::DbPool& pool, const CryptoKey& local_key) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT provider, api_key_enc, model FROM provider_keys");
    ProviderKeys keys;
    while (query.executeStep()) {
      auto api_key = decrypt_api_key(local_key, query.getColumn(1).getString());
      keys.insert_or_assign(query.getColumn(0).getString(),
                            ProviderKey{api_key ? std::move(*api_key) : std::string(), query.getColumn(2).getString()});
    }
    return keys;
  });
}

Result<ProviderKeys> load_provider_keys(database::DbPool& pool) {
  auto local_key = KV_TRY(load_crypto_key());
  return load_provider_keys(pool, local_key);
}

Result<std::optional<ParserKey>> load_parser_key(database::DbPool& pool) {
  const ProviderKeys keys = KV_TRY(load_provider_keys(pool));
  const auto setting = KV_TRY(database::get_setting(pool, "parser_provider"));
  const std::optional<std::string> provider = resolve_parser_provider(keys, setting);
  if (!provider) return std::nullopt;
  // `at` cannot throw here: the id was found in this same map by `has_key`.
  return ParserKey{*provider, keys.at(*provider)};
}

Status save_provider_key(database::DbPool& pool, std::string_view provider, std::string_view api_key,
                         std::string_view model, std::string_view base_url) {
  const std::string key = text::trim(api_key);
  const int64_t now = now_unix();
  if (!key.empty()) {
    const CryptoKey local_key = KV_TRY(load_crypto_key());
    auto stored = KV_TRY(encrypt_api_key(local_key, key));
    // The upsert overwrites model and address along with the key, so empty values passed in
    // replace the stored ones.
    KV_TRY(pool.execute(
        "INSERT INTO provider_keys (provider, api_key_enc, model, base_url, updated_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(provider) DO UPDATE SET api_key_enc = excluded.api_key_enc, model = excluded.model, "
        "base_url = excluded.base_url, updated_at = excluded.updated_at",
        provider, stored, model, base_url, now));
    return {};
  }
  // The number of changed rows tells whether the platform has a row at all; none is inserted here,
  // since it would have no key.
  auto changed =
      KV_TRY(pool.execute("UPDATE provider_keys SET model = ?, base_url = ?, updated_at = ? WHERE provider = ?", model,
                          base_url, now, provider));
  if (changed == 0) return fail("尚未保存过 API Key：首次请填写 key 后保存");
  return {};
}

OrderedJson ProviderConfig::to_json() const {
  return OrderedJson{
      {"provider", provider}, {"maskedKey", masked_key}, {"hasKey", has_key}, {"model", model}, {"baseUrl", base_url}};
}

Result<std::vector<ProviderConfig>> provider_configs(database::DbPool& pool) {
  // The first call creates the key file.
  auto local_key = KV_TRY(load_crypto_key());
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT provider, api_key_enc, model, base_url FROM provider_keys");
    std::vector<ProviderConfig> configs;
    while (query.executeStep()) {
      auto api_key = decrypt_api_key(local_key, query.getColumn(1).getString());
      const std::string plain = api_key ? std::move(*api_key) : std::string();
      configs.push_back({query.getColumn(0).getString(), mask_api_key(plain), !plain.empty(),
                         query.getColumn(2).getString(), query.getColumn(3).getString()});
    }
    return configs;
  });
}

}  // namespace kelvarine::probe

/*
 * Answers two questions about a platform: which models it offers, and whether a key and model
 * work. Both look the platform up, settle the key through effective_api_key and then send one
 * request with a timeout of their own. The model list comes from a published file completed by
 * built-in names for the Responses platform, and from the platform's own API otherwise.
 */
#include "probe/discovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "probe/catalog.h"
#include "probe/provider_keys.h"
#include "support/http.h"
#include "support/text.h"

namespace kelvarine::probe {

namespace {

constexpr std::string_view kArkModelListPath = "/models/ark.json";

int64_t unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

const std::vector<std::string>& ark_builtin_models() {
  // Never destroyed: commands may still run on detached workers while the process exits.
  static const auto& models = *new const std::vector<std::string>({
      "doubao-seed-2-1-pro-260628",
      "doubao-seed-2-1-turbo-260628",
      "doubao-seed-2-0-lite-260428",
      "doubao-seed-2-0-pro-260215",
      "doubao-seed-2-0-mini-260428",
      "doubao-seed-1-8-251228",
      "doubao-seed-1-6-250615",
  });
  return models;
}

// With ["x", "doubao-seed-1-8-251228"] published, the result is those two followed by the other
// six built-in names. Without a list, or with one of the wrong shape, it is the seven built-in
// names, so the result is never empty.
std::vector<std::string> merge_ark_models(const std::optional<Json>& published) {
  std::vector<std::string> models;
  auto add = [&](const std::string& id) {
    if (std::find(models.begin(), models.end(), id) == models.end()) models.push_back(id);
  };
  if (published && published->is_object()) {
    if (auto list = published->find("models"); list != published->end() && list->is_array()) {
      for (const Json& item : *list) {
        if (item.is_string() && !item.get_ref<const std::string&>().empty()) add(item.get<std::string>());
      }
    }
  }
  for (const auto& id : ark_builtin_models()) add(id);
  return models;
}

Result<std::string> effective_api_key(database::DbPool& pool, std::string_view platform_id,
                                      const std::optional<std::string>& given) {
  if (given) {
    std::string trimmed = text::trim(*given);
    if (!trimmed.empty()) return trimmed;
  }
  // The store is read only when no usable key was given, so a key being tried out works before
  // anything has been saved.
  const ProviderKeys keys = KV_TRY(load_provider_keys(pool));
  if (auto it = keys.find(std::string(platform_id)); it != keys.end() && !it->second.api_key.empty()) {
    return it->second.api_key;
  }
  return fail(fmt::format("{} 尚未保存 API Key", platform_id));
}

Result<std::vector<std::string>> discover_models(const AppState& state, std::string_view provider,
                                                 const std::optional<std::string>& api_key) {
  const PlatformEntry* platform = find_platform(provider);
  if (!platform) return fail("未知平台");
  const std::string key = KV_TRY(effective_api_key(*state.pool, provider, api_key));

  // This branch cannot fail: an unreachable, unsuccessful or unparsable list leaves `published`
  // empty and the built-in names remain. The key resolved above is not sent here, though a missing
  // one has already ended the call.
  if (platform->probe_mode == ProbeMode::Responses) {
    http::ClientOptions options;
    options.timeout = std::chrono::seconds(5);
    std::optional<Json> published;
    // The millisecond stamp makes the URL differ between requests, so a cache keyed by URL does
    // not answer with an older copy.
    auto reply = http::Client(state.config->apply(options))
                     .get(fmt::format("{}{}?t={}", kArkModelListOrigin, kArkModelListPath, unix_millis()));
    if (reply && reply->is_success()) {
      if (auto body = reply->json()) published = std::move(*body);
    }
    return merge_ark_models(published);
  }

  http::ClientOptions options;
  options.timeout = std::chrono::seconds(20);
  auto reply = get_model_json(http::Client(state.config->apply(options)), *platform, kModelsPath, key);
  // A reply whose head arrived but whose body could not be read is judged by
  // its status first; only a request that got no reply at all is a network error.
  const uint16_t status = reply ? reply->status : reply.error().status;
  if (!reply && status == 0) return fail(fmt::format("网络错误: {}", reply.error().message));
  if (status < 200 || status > 299) {
    return fail(fmt::format("拉取失败 HTTP {}（key 无效或平台不支持列表，可直接手填模型 ID）", status));
  }
  // The head promised success but the body was lost, so there is nothing to parse.
  if (!reply) return fail(reply.error().message);
  auto body = KV_TRY(reply->json());
  return read_model_list(body);
}

OrderedJson ConnectionTest::to_json() const {
  return OrderedJson{{"latencyMs", latency_ms}, {"message", message}, {"ok", ok}};
}

// Fails only for an unknown platform, a key that cannot be obtained or a request without a reply
// head; a refusal by the platform is a successful result with `ok` false, which carries the
// message to show.
Result<ConnectionTest> test_provider_connection(const AppState& state, std::string_view provider,
                                                const std::optional<std::string>& api_key, std::string_view model) {
  const PlatformEntry* platform = find_platform(provider);
  if (!platform) return fail("未知平台");
  const std::string key = KV_TRY(effective_api_key(*state.pool, provider, api_key));
  std::string used_model = text::trim(model);
  if (used_model.empty()) used_model = std::string(platform->default_model);

  http::ClientOptions options;
  options.timeout = std::chrono::seconds(45);
  const http::Client client(state.config->apply(options));
  // The steady clock keeps a change of the system time from distorting the latency.
  const auto start = std::chrono::steady_clock::now();
  auto reply = post_model_json(client, *platform, connection_test_path(platform->probe_mode), key,
                               dump_compact(connection_test_body(platform->probe_mode, used_model)));
  // Once the reply's head has arrived, a body that cannot be read counts as
  // empty: the status still tells the user what went wrong.
  if (!reply && reply.error().status == 0) {
    return fail(fmt::format("网络错误: {}（检查网络/代理）", reply.error().message));
  }
  const auto latency = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  const uint16_t status = reply ? reply->status : reply.error().status;
  // With status 200 and a lost body the empty text does not parse, so the verdict is the warning
  // about an unexpected structure.
  const auto verdict =
      read_connection_test(platform->probe_mode, status, reply ? reply->text() : std::string(), used_model, latency);
  return ConnectionTest{latency, verdict.message, verdict.ok};
}

}  // namespace kelvarine::probe

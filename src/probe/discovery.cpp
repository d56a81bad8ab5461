#include "probe/discovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "probe/catalog.h"
#include "probe/provider_keys.h"
#include "support/http.h"
#include "support/text.h"

namespace kelvarine::probe {

namespace {

constexpr std::string_view kTestPrompt = "Reply with the word OK only";

// Where ark's current model identifiers are published.
constexpr std::string_view kArkModelListOrigin = "https://static.kelvarine.com";
constexpr std::string_view kArkModelListPath = "/models/ark.json";

std::mutex& origin_mutex() {
  static std::mutex m;
  return m;
}

std::string& ark_list_origin() {
  static std::string origin(kArkModelListOrigin);
  return origin;
}

std::string ark_list_url() {
  std::lock_guard lock(origin_mutex());
  return ark_list_origin() + std::string(kArkModelListPath);
}

http::Header bearer(std::string_view key) { return {"authorization", fmt::format("Bearer {}", key)}; }

int64_t unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

const std::vector<std::string>& ark_builtin_models() {
  static const std::vector<std::string> models{
      "doubao-seed-2-1-pro-260628", "doubao-seed-2-1-turbo-260628", "doubao-seed-2-0-lite-260428",
      "doubao-seed-2-0-pro-260215", "doubao-seed-2-0-mini-260428",  "doubao-seed-1-8-251228",
      "doubao-seed-1-6-250615",
  };
  return models;
}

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

Result<std::vector<std::string>> read_model_list(const Json& reply) {
  std::vector<std::string> ids;
  if (reply.is_object()) {
    if (auto data = reply.find("data"); data != reply.end() && data->is_array()) {
      for (const Json& item : *data) {
        if (!item.is_object()) continue;
        if (auto id = item.find("id"); id != item.end() && id->is_string()) ids.push_back(id->get<std::string>());
      }
    }
  }
  if (ids.empty()) return fail("列表为空（响应格式异常），可直接手填模型 ID");
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string connection_test_path(uint8_t probe_mode) { return probe_mode == 1 ? "/responses" : "/chat/completions"; }

Json connection_test_body(uint8_t probe_mode, std::string_view model) {
  Json body = Json::object();
  body["model"] = model;
  if (probe_mode == 1) {
    body["input"] = kTestPrompt;
    body["max_output_tokens"] = 256;
  } else {
    body["messages"] = Json::array({Json{{"role", "user"}, {"content", kTestPrompt}}});
    body["max_tokens"] = 8;
  }
  return body;
}

ConnectionVerdict read_connection_test(uint8_t probe_mode, uint16_t status, std::string_view body_text,
                                       std::string_view model, uint64_t latency_ms) {
  const std::optional<Json> parsed = parse_json(body_text);
  if (status < 400) {
    bool ok = false;
    if (parsed) {
      if (probe_mode == 1) {
        auto output = parsed->is_object() ? parsed->find("output") : parsed->end();
        ok = parsed->is_object() && output != parsed->end() && output->is_array() && !output->empty();
      } else {
        ok = parsed->contains(Json::json_pointer("/choices/0/message/content"));
      }
    }
    if (ok) return {true, fmt::format("✓ 连接正常：{} 响应 {}ms", model, latency_ms)};
    return {false, "⚠ 服务端 200 但响应结构异常（模型可能不支持），建议换模型 ID"};
  }

  std::string detail = text::cut_chars(body_text, 120);
  if (parsed) {
    static const Json::json_pointer kMessage("/error/message");
    if (parsed->contains(kMessage) && parsed->at(kMessage).is_string())
      detail = parsed->at(kMessage).get<std::string>();
  }
  switch (status) {
    case 401:
    case 403: return {false, fmt::format("✗ Key 无效或无权限（HTTP {}）", status)};
    case 404: return {false, fmt::format("✗ 模型不存在或未开通：{}（HTTP 404）", model)};
    case 429: return {false, "⚠ Key 有效但触发限速（429），稍后重试"};
    default: return {false, fmt::format("✗ HTTP {}: {}", status, text::cut_chars(detail, 100))};
  }
}

Result<std::string> effective_api_key(database::DbPool& pool, std::string_view platform_id,
                                      const std::optional<std::string>& given) {
  if (given) {
    std::string trimmed = text::trim(*given);
    if (!trimmed.empty()) return trimmed;
  }
  auto keys = load_provider_keys(pool);
  if (!keys) return fail(keys.error());
  if (auto it = keys->find(std::string(platform_id)); it != keys->end() && !it->second.api_key.empty()) {
    return it->second.api_key;
  }
  return fail(fmt::format("{} 尚未保存 API Key", platform_id));
}

Result<std::vector<std::string>> discover_models(database::DbPool& pool, std::string_view provider,
                                                 const std::optional<std::string>& api_key) {
  const PlatformEntry* platform = find_platform(provider);
  if (!platform) return fail("未知平台");
  auto key = effective_api_key(pool, provider, api_key);
  if (!key) return fail(key.error());

  if (platform->probe_mode == 1) {
    http::ClientOptions options;
    options.timeout = std::chrono::seconds(5);
    std::optional<Json> published;
    auto reply = http::Client(options).get(fmt::format("{}?t={}", ark_list_url(), unix_millis()));
    if (reply && reply->is_success()) {
      if (auto body = reply->json()) published = std::move(*body);
    }
    return merge_ark_models(published);
  }

  http::ClientOptions options;
  options.timeout = std::chrono::seconds(20);
  http::Request request;
  request.url = platform->base_url + "/models";
  request.headers.push_back(bearer(*key));
  auto reply = http::Client(options).send(request);
  // A reply whose head arrived but whose body could not be read is judged by
  // its status first; only a request that got no reply at all is a network error.
  const uint16_t status = reply ? reply->status : reply.error().status;
  if (!reply && status == 0) return fail(fmt::format("网络错误: {}", reply.error().message));
  if (status < 200 || status > 299) {
    return fail(fmt::format("拉取失败 HTTP {}（key 无效或平台不支持列表，可直接手填模型 ID）", status));
  }
  if (!reply) return fail(reply.error().message);
  auto body = reply->json();
  if (!body) return fail(body.error());
  return read_model_list(*body);
}

Result<Json> test_provider_connection(database::DbPool& pool, std::string_view provider,
                                      const std::optional<std::string>& api_key, std::string_view model) {
  const PlatformEntry* platform = find_platform(provider);
  if (!platform) return fail("未知平台");
  auto key = effective_api_key(pool, provider, api_key);
  if (!key) return fail(key.error());
  std::string used_model = text::trim(model);
  if (used_model.empty()) used_model = std::string(platform->default_model);

  http::ClientOptions options;
  options.timeout = std::chrono::seconds(45);
  const http::Client client(options);
  const auto start = std::chrono::steady_clock::now();
  auto reply = client.post_json(platform->base_url + connection_test_path(platform->probe_mode),
                                connection_test_body(platform->probe_mode, used_model), {bearer(*key)});
  // Once the reply's head has arrived, a body that cannot be read counts as
  // empty: the status still tells the user what went wrong.
  if (!reply && reply.error().status == 0) {
    return fail(fmt::format("网络错误: {}（检查网络/代理）", reply.error().message));
  }
  const auto latency = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  const uint16_t status = reply ? reply->status : reply.error().status;
  const auto verdict =
      read_connection_test(platform->probe_mode, status, reply ? reply->text() : std::string(), used_model, latency);
  return Json{{"ok", verdict.ok}, {"latencyMs", latency}, {"message", verdict.message}};
}

Status set_ark_model_list_origin(std::string_view origin) {
  if (!http::is_loopback_url(origin)) return fail("only loopback origins can replace the model list's");
  std::lock_guard lock(origin_mutex());
  ark_list_origin() = std::string(origin);
  return {};
}

}  // namespace kelvarine::probe

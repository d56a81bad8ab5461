#include "probe/discovery.h"

#include <fmt/format.h>

#include <algorithm>

#include "support/text.h"

namespace kelvarine::probe {

namespace {

constexpr std::string_view kTestPrompt = "Reply with the word OK only";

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

}  // namespace kelvarine::probe

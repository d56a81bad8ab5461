/*
 * Puts prompts to the platform picked from the stored keys, along two routes. ask_parser_model
 * makes a whole chat call and returns the text with the platform's name; parse_reply_object reads
 * a JSON object out of such text. For generation, load_generation_target gathers platform, key and
 * model, send_generation posts the request to them, and generation_list_text cuts the list out of
 * the JSON reply. Problems on both routes come back as failed Results.
 */
#include "probe/parser_model.h"

#include <fmt/format.h>

#include "database/settings.h"
#include "probe/model_client.h"
#include "probe/provider_keys.h"
#include "probe/registries.h"
#include "support/http.h"
#include "support/llm_json.h"
#include "support/text.h"

namespace kelvarine::probe {

Result<ParserReply> ask_parser_model(const AppState& state, std::string_view no_platform_message,
                                     std::string_view prompt, uint32_t max_tokens, double temperature,
                                     const ParserCallOptions& options) {
  const ProviderKeys keys = KV_TRY(load_provider_keys(*state.pool));
  const std::optional<std::string> setting = KV_TRY(database::get_setting(*state.pool, "parser_provider"));
  const std::optional<std::string> chosen = resolve_parser_provider(keys, setting);
  if (!chosen) return fail(std::string(no_platform_message));
  // The resolved name is looked up again so that one without a stored key fails here instead of
  // dereferencing end().
  const auto key = keys.find(*chosen);
  if (key == keys.end()) return fail("解析平台配置异常");

  const http::Client client(state.config->apply({}));
  // Only the cancel token is carried over; the time-out stays at the 60 s default of
  // ChatCallOptions.
  ChatCallOptions call;
  call.cancel = options.cancel;
  const std::optional<std::string> answer =
      KV_TRY(chat_completion(client, *chosen, text::trim(key->second.api_key), prompt, max_tokens, temperature, call));
  // A failure text has already been returned by KV_TRY. What is left empty is an unknown platform,
  // a status other than 2xx or a reply without content, all reported alike.
  if (!answer) return fail("解析模型无响应");
  return ParserReply{*answer, *chosen};
}

Result<Json> parse_reply_object(std::string_view reply) {
  const std::optional<std::string_view> object = json_object_span(reply);
  if (!object) return fail("解析输出异常（非 JSON）");
  return map_llm_json_error(parse_json_reporting(*object));
}

Result<GenerationTarget> load_generation_target(database::DbPool& pool) {
  const std::optional<ParserKey> parser = KV_TRY(load_parser_key(pool));
  if (!parser) return fail("未配置任何平台 key，无法 AI 生成（请先到「设置」页配置）");
  const PlatformEntry* platform = find_platform(parser->provider);
  if (!platform) return fail("解析平台配置异常");
  const ProviderKey& key = parser->key;
  // A model stored with the key wins; an empty one falls back to the platform's default.
  return GenerationTarget{parser->provider, platform, text::trim(key.api_key),
                          key.model.empty() ? std::string(platform->default_model) : key.model};
}

Result<Json> send_generation(const AppState& state, const GenerationTarget& target, const ChatRequest& body,
                             std::chrono::milliseconds timeout, std::string_view timeout_message,
                             const CancelToken& cancel) {
  constexpr std::size_t kErrorBodyChars = 120;
  const http::Client client(state.config->apply({}));
  const auto response = post_model_json(client, *target.platform, kChatPath, target.api_key,
                                        dump_compact(body.to_json()), {timeout, &cancel});
  // Tested before the response, so a cancelled call is reported as cancelled whether the transfer
  // failed or a reply still came in.
  if (cancel.is_cancelled()) return fail(std::string(kAiTaskCancelled));
  if (!response) {
    if (response.error().kind == http::ErrorKind::Timeout) return fail(std::string(timeout_message));
    return fail(fmt::format("调用 {} 失败: {}", target.provider, response.error().message));
  }
  // The body is cut to 120 characters so that a long error page does not swamp the message.
  if (!response->is_success())
    return fail(
        fmt::format("生成失败 HTTP {}: {}", response->status, text::cut_chars(response->text(), kErrorBodyChars)));
  return response->json();
}

Result<std::string> generation_list_text(const Json& reply, std::string_view truncated_message) {
  static const Json::json_pointer finish_reason("/choices/0/finish_reason");
  static const Json::json_pointer content_ptr("/choices/0/message/content");
  // Must come before the bracket search: a list cut off by the token limit can still hold a ']'
  // from an inner element and would pass as complete.
  if (reply.contains(finish_reason) && reply.at(finish_reason) == "length") return fail(std::string(truncated_message));
  std::string content;
  // Missing or non-text content leaves the string empty, which then fails as a reply without a
  // list.
  if (reply.contains(content_ptr) && reply.at(content_ptr).is_string())
    content = reply.at(content_ptr).get<std::string>();
  // First '[' to last ']' drops any prose around the list: `Here: ["a","b"] done` gives
  // `["a","b"]`. The piece is returned as text and not parsed here.
  const auto open = content.find('[');
  const auto close = content.rfind(']');
  // `close <= open` catches a reply whose last ']' stands before its first '[', where the length
  // below would wrap around.
  if (open == std::string::npos || close == std::string::npos || close <= open)
    return fail("模型未返回有效列表，可重试一次");
  return content.substr(open, close - open + 1);
}

}  // namespace kelvarine::probe

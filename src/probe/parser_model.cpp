#include "probe/parser_model.h"

#include "database/settings.h"
#include "probe/model_client.h"
#include "probe/provider_keys.h"
#include "support/llm_json.h"
#include "support/text.h"

namespace kelvarine::probe {

Result<ParserReply> ask_parser_model(const AppState& state, std::string_view no_platform_message,
                                     std::string_view prompt, uint32_t max_tokens, float temperature,
                                     const ParserCallOptions& options) {
  const ProviderKeys keys = KV_TRY(load_provider_keys(*state.pool));
  const std::optional<std::string> setting = KV_TRY(database::get_setting(*state.pool, "parser_provider"));
  const std::optional<std::string> chosen = resolve_parser_provider(keys, setting);
  if (!chosen) return fail(std::string(no_platform_message));
  const auto key = keys.find(*chosen);
  if (key == keys.end()) return fail("解析平台配置异常");

  const http::Client client(state.config->apply({}));
  ChatCallOptions call;
  call.cancel = options.cancel;
  const std::optional<std::string> answer =
      KV_TRY(chat_completion(client, *chosen, text::trim(key->second.api_key), prompt, max_tokens, temperature, call));
  if (!answer) return fail("解析模型无响应");
  return ParserReply{*answer, *chosen};
}

Result<Json> parse_reply_object(std::string_view reply) {
  const std::optional<std::string_view> object = json_object_span(reply);
  if (!object) return fail("解析输出异常（非 JSON）");
  return map_llm_json_error(parse_json_reporting(*object));
}

}  // namespace kelvarine::probe

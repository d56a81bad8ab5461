/*
 * Sends one user prompt to a platform's chat endpoint with its default model and reduces the reply
 * to one of three outcomes: the answer text, no answer, or a failure message. No answer covers an
 * unknown platform, a status outside 2xx and a reply without usable text; failures are a request
 * that got no reply, a body that could not be read and one that is not JSON.
 */
#include "probe/model_call.h"

#include <cmath>

#include "probe/catalog.h"

namespace kelvarine::probe {

OrderedJson ChatRequest::to_json() const {
  OrderedJson j;
  j["model"] = model;
  j["messages"] = OrderedJson::array({OrderedJson{{"role", "user"}, {"content", prompt}}});
  j["max_tokens"] = max_tokens;
  // A float keeps its rounding when widened: 0.3f is sent as about 0.3000000119.
  const double widened = static_cast<double>(temperature);
  j["temperature"] = std::isfinite(widened) ? OrderedJson(widened) : OrderedJson(nullptr);
  return j;
}

ChatOutcome chat_completion(const http::Client& client, std::string_view platform_id, std::string_view api_key,
                            std::string_view prompt, uint32_t max_tokens, float temperature,
                            const ChatCallOptions& options) {
  const PlatformEntry* platform = find_platform(platform_id);
  if (!platform) return std::nullopt;

  const ChatRequest body{std::string(platform->default_model), std::string(prompt), max_tokens, temperature};
  http::Request request;
  request.method = "POST";
  request.url = platform->base_url + "/chat/completions";
  request.headers = {{"authorization", fmt::format("Bearer {}", api_key)}, {"content-type", "application/json"}};
  request.body = dump_compact(body.to_json());
  request.timeout = options.timeout;
  request.cancel = options.cancel;
  // Any status other than 2xx means no answer, whatever the body says.
  request.skip_error_body = true;

  auto reply = client.send(request);
  if (!reply) {
    const auto& error = reply.error();
    // The reply's head had arrived: the failure happened while its body was read.
    if (error.status != 0) {
      // A refused request stays no answer even when its body broke off.
      if (error.status < 200 || error.status > 299) return std::nullopt;
      return fail(fmt::format("llm json: {}", error.message));
    }
    return fail(fmt::format("llm http: {}", error.message));
  }
  if (!reply->is_success()) return std::nullopt;
  auto value = reply->json();
  if (!value) return fail(fmt::format("llm json: {}", value.error()));
  const Json* content = nullptr;
  // at() throws when a step of the path is missing, for example with an empty choices array, and
  // that counts as no answer.
  try {
    content = &value->at(Json::json_pointer("/choices/0/message/content"));
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  if (!content->is_string() || content->get_ref<const std::string&>().empty()) return std::nullopt;
  return content->get<std::string>();
}

}  // namespace kelvarine::probe

/*
 * Asks a platform's model a question over HTTP by one of three routes, picked from the platform's
 * probe mode, and turns the reply into an answer with citations. Two of the routes can step down:
 * a failed or empty search falls back to the chat route, and a chat request refused because of its
 * web variant is sent once more without it. Errors come back as values, and a cancelled probe
 * starts no fallback.
 */
#include "probe/adapter.h"

#include "probe/catalog.h"
#include "support/http.h"
#include "support/log.h"

namespace kelvarine::probe {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::probe::adapter";

using AskResult = std::expected<ProbeAnswer, ProbeError>;

// Holds nothing but the client, and asking is const, so one question leaves no state behind for
// the next.
class HttpProbeAdapter final : public ProbeAdapter {
 public:
  explicit HttpProbeAdapter(http::Client client) : client_(std::move(client)) {}

  AskResult ask(const PlatformEntry& platform, std::string_view api_key, std::string_view model,
                std::string_view question, const CancelToken* cancel) const override {
    switch (platform.probe_mode) {
      case ProbeMode::SearchThenAnswer: return search_then_answer(platform, api_key, model, question, cancel);
      case ProbeMode::Responses: return responses(platform, api_key, model, question, cancel);
      // Leaves the switch for the chat call below it, which also catches a mode value outside the
      // listed cases.
      case ProbeMode::ChatWithVariant: break;
    }
    return chat_with_variant(platform, api_key, model, question, cancel);
  }

 private:
  std::expected<Json, ProbeError> post(const PlatformEntry& platform, std::string_view path, std::string_view api_key,
                                       const Json& body, const CancelToken* cancel) const {
    return post_probe(client_, platform, path, api_key, body, cancel);
  }

  AskResult chat_with_variant(const PlatformEntry& platform, std::string_view api_key, std::string_view model,
                              std::string_view question, const CancelToken* cancel) const {
    Json body = build_chat_body(model, question);
    // Remembers whether the body was really changed: without a variant, a retry would send the
    // same request again.
    const bool applied = apply_web_variant(body, platform.web_variant);
    auto reply = post(platform, kChatPath, api_key, body, cancel);
    // Just status 400 is read as a refusal of the variant. A 401, a 500 or a failure that is not
    // an HTTP status goes to the caller after one request, and so does a 400 once `cancel` is set.
    // `cancel` may be null, which means the probe cannot be cancelled.
    if (!reply && applied && reply.error().kind == ProbeError::Kind::Http && reply.error().status == 400 &&
        !(cancel && cancel->is_cancelled())) {
      log::warn(kLogTarget, "[Probe] {} 联网变体 \"{}\" 被平台拒绝（400），自动降级为无联网基线重试", platform.name,
                platform.web_variant);
      // The body is built afresh because the first one already carries the variant. The second
      // reply replaces the first, so its error is the one reported.
      reply = post(platform, kChatPath, api_key, build_chat_body(model, question), cancel);
    }
    if (!reply) return std::unexpected(std::move(reply.error()));
    return parse_chat_answer(*reply);
  }

  AskResult responses(const PlatformEntry& platform, std::string_view api_key, std::string_view model,
                      std::string_view question, const CancelToken* cancel) const {
    auto reply = post(platform, kResponsesPath, api_key, build_responses_body(model, question), cancel);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return parse_responses_answer(*reply);
  }

  AskResult search_then_answer(const PlatformEntry& platform, std::string_view api_key, std::string_view model,
                               std::string_view question, const CancelToken* cancel) const {
    auto search = post(platform, kSearchPath, api_key, build_search_body(question), cancel);
    if (!search) {
      // Cancelling also makes the search fail, so it is told apart here; otherwise the fallback
      // would start a new request for a probe nobody wants.
      if (cancel && cancel->is_cancelled()) return std::unexpected(std::move(search.error()));
      log::warn(kLogTarget, "[Probe] {} 搜索步失败（{}），降级为无联网基线重试", platform.name,
                search.error().display());
      // The chat route applies the platform's variant again and keeps its own retry, so one
      // question can cost three requests: search, chat with the variant, chat without it.
      return chat_with_variant(platform, api_key, model, question, cancel);
    }
    const auto results = parse_search_results(*search);
    // A search that succeeds but finds nothing is no error, yet it leaves nothing to build the
    // answer on, so it takes the same fallback.
    if (results.empty()) {
      log::warn(kLogTarget, "[Probe] {} 搜索步零结果，降级为无联网基线重试", platform.name);
      return chat_with_variant(platform, api_key, model, question, cancel);
    }
    auto reply = post(platform, kChatPath, api_key, build_search_answer_body(model, question, results), cancel);
    // Once there are results, a failed chat request is final: neither the variant retry nor the
    // chat route is tried.
    if (!reply) return std::unexpected(std::move(reply.error()));
    ProbeAnswer answer = parse_chat_answer(*reply);
    // The search results are added to the citations parsed from the reply, so the sources are
    // listed even when the model names none.
    add_search_citations(answer.citations, results);
    return answer;
  }

  http::Client client_;
};

}  // namespace

// The adapter keeps a copy of the client and does not refer to the caller's object afterwards.
std::shared_ptr<const ProbeAdapter> make_probe_adapter(const http::Client& client) {
  return std::make_shared<HttpProbeAdapter>(client);
}

}  // namespace kelvarine::probe

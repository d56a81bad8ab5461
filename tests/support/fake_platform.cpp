/*
 * Gives each interface a path under the prefix and hands its replies to one scripted server, which
 * keeps them by that path. The constructor sets a 500 fallback on each path, set_default()
 * replaces it, and push() adds to the path's queue.
 */
#include "support/fake_platform.h"

namespace kelvarine::testing {

FakePlatform::FakePlatform(std::string prefix) : prefix_(std::move(prefix)) {
  // path() reads prefix_, so the prefix has to be set before this loop. A new Endpoint must be
  // added to this list as well as to the switch in path().
  for (auto e : {Endpoint::Chat, Endpoint::Responses, Endpoint::Search, Endpoint::Models}) {
    server_.set_fallback(path(e), ScriptedReply::json(500, {{"error", {{"message", "no scripted reply"}}}}));
  }
}

std::string FakePlatform::path(Endpoint endpoint) const {
  switch (endpoint) {
    case Endpoint::Chat: return prefix_ + "/chat/completions";
    case Endpoint::Responses: return prefix_ + "/responses";
    case Endpoint::Search: return prefix_ + "/v1/tools/search";
    case Endpoint::Models: return prefix_ + "/models";
  }
  // Reached only with a value that is none of the enumerators.
  return prefix_;
}

void FakePlatform::push(Endpoint endpoint, ScriptedReply reply) { server_.push(path(endpoint), std::move(reply)); }

void FakePlatform::set_default(Endpoint endpoint, ScriptedReply reply) {
  server_.set_fallback(path(endpoint), std::move(reply));
}

ScriptedReply FakePlatform::chat_answer(const std::string& content, uint64_t prompt_tokens,
                                        uint64_t completion_tokens) {
  // The total is derived from the two arguments: the defaults give 12 + 34 = 46.
  return ScriptedReply::json(200, {{"id", "chatcmpl-fake"},
                                   {"object", "chat.completion"},
                                   {"choices", Json::array({{{"index", 0},
                                                             {"message", {{"role", "assistant"}, {"content", content}}},
                                                             {"finish_reason", "stop"}}})},
                                   {"usage",
                                    {{"prompt_tokens", prompt_tokens},
                                     {"completion_tokens", completion_tokens},
                                     {"total_tokens", prompt_tokens + completion_tokens}}}});
}

}  // namespace kelvarine::testing

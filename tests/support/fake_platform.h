#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/scripted_server.h"

namespace kelvarine::testing {

// A fake AI platform on 127.0.0.1: the chat-completion, responses, search-tool
// and model-list interfaces under an optional path prefix, so that one fake can
// stand in for any platform's base address ("/compatible-mode/v1", "/api/v3" …).
// Each interface answers from its own queue of scripted replies; an empty queue
// answers 500 with an error object unless a default reply is set.
class FakePlatform {
 public:
  enum class Endpoint { Chat, Responses, Search, Models };

  explicit FakePlatform(std::string prefix = "");

  // "http://127.0.0.1:PORT", to replace a platform's origin.
  std::string origin() const { return server_.origin(); }
  // origin() followed by the prefix.
  std::string base_url() const { return server_.origin() + prefix_; }
  // The full path of an interface: the prefix and "/chat/completions" etc.
  std::string path(Endpoint endpoint) const;

  void push(Endpoint endpoint, ScriptedReply reply);
  void set_default(Endpoint endpoint, ScriptedReply reply);

  // A chat-completion reply with this content and usage.
  static ScriptedReply chat_answer(const std::string& content, uint64_t prompt_tokens = 12,
                                   uint64_t completion_tokens = 34);

  // Every request received, in order (path, headers, JSON body).
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  bool wait_for_requests(std::size_t count) const { return server_.wait_for_requests(count); }
  void release_hangs() { server_.release_hangs(); }
  ScriptedServer& server() { return server_; }

 private:
  std::string prefix_;
  ScriptedServer server_;
};

}  // namespace kelvarine::testing

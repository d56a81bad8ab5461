#pragma once
#include <string>
#include <vector>

#include "support/scripted_server.h"

namespace kelvarine::testing {

// A chat-group robot on 127.0.0.1: accepts a POST on any path and answers
// {"errcode":0} unless replies are queued.
class WebhookReceiver {
 public:
  WebhookReceiver();

  // The address of a robot at `path_and_query` ("/robot/send?access_token=…").
  std::string url(const std::string& path_and_query) const { return server_.origin() + path_and_query; }

  // Queues the reply for the next delivery (to any path).
  void push(ScriptedReply reply) { server_.push_any(std::move(reply)); }

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  bool wait_for_requests(std::size_t count) const { return server_.wait_for_requests(count); }
  ScriptedServer& server() { return server_; }

 private:
  ScriptedServer server_;
};

}  // namespace kelvarine::testing

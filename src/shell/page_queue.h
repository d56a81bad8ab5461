#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "shell/facilities.h"
#include "support/json.h"
#include "support/result.h"
#include "support/runtime.h"

namespace kelvarine::shell {

// The one road from the back end to the page: answers to the page's calls and
// events, from any thread, leave in the order in which they were queued and are
// evaluated in the page on the main thread. An event emitted by a handler
// before it answers therefore reaches the page before the answer.
class PageQueue final : public EventSink, public std::enable_shared_from_this<PageQueue> {
 public:
  // `evaluate` runs a script in the page (main thread).
  static std::shared_ptr<PageQueue> create(MainThreadPoster post, std::function<void(const std::string&)> evaluate);

  // The answer to call `id`: window.__KELVARINE__.answer(id, ok, value).
  void answer(int64_t id, const Result<OrderedJson>& result);
  void answer(int64_t id, const Result<Json>& result);
  // window.__KELVARINE__.event(name, payload).
  void emit(std::string_view event, const Json& payload) override;
  void emit_ordered(std::string_view event, const OrderedJson& payload) override;

 private:
  PageQueue(MainThreadPoster post, std::function<void(const std::string&)> evaluate);
  void push(std::string script);
  void drain();

  MainThreadPoster post_;
  std::function<void(const std::string&)> evaluate_;
  std::mutex mutex_;
  std::deque<std::string> pending_;
  bool drain_scheduled_ = false;
};

// The scripts the queue evaluates (exposed for tests).
std::string answer_script(int64_t id, bool ok, const std::string& value_json);
std::string event_script(std::string_view event, const std::string& payload_json);

}  // namespace kelvarine::shell

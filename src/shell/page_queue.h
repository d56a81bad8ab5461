#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
  // Runs a script in the page (main thread).
  using Evaluate = std::function<void(const std::string& script)>;
  // Calls a function body in the page with one text argument, `json`, and
  // returns at once (main thread); it reaches the page after the scripts
  // evaluated before it and before those evaluated after it.
  using CallWithJson = std::function<void(const std::string& body, const std::string& json)>;

  // Without `call`, every answer goes as a script.
  static std::shared_ptr<PageQueue> create(MainThreadPoster post, Evaluate evaluate, CallWithJson call = {});

  // The answer to call `id`: window.__KELVARINE__.answer(id, ok, value).
  void answer(int64_t id, const Result<OrderedJson>& result);
  void answer(int64_t id, const Result<Json>& result);
  // window.__KELVARINE__.event(name, payload).
  void emit(std::string_view event, const Json& payload) override;
  void emit_ordered(std::string_view event, const OrderedJson& payload) override;

 private:
  // A script, or (with `json`) a function body to call with that argument.
  struct Item {
    std::string script;
    std::optional<std::string> json;
  };

  PageQueue(MainThreadPoster post, Evaluate evaluate, CallWithJson call);
  void answer_json(int64_t id, bool ok, std::string value_json);
  void push(Item item);
  void drain();

  MainThreadPoster post_;
  Evaluate evaluate_;
  CallWithJson call_;
  std::mutex mutex_;
  std::deque<Item> pending_;
  bool drain_scheduled_ = false;
};

// An answer of at least this many bytes of JSON reaches the page as a text
// argument that the page parses, not as a literal in a script: the window's
// script engine compiles a megabyte of object literal (a pool of ten thousand
// questions) in a tenth of a second, and lexes it as a string literal in half
// that, where its JSON parser reads the same text in a few milliseconds.
inline constexpr std::size_t kParsedAnswerBytes = 64 * 1024;

// The scripts the queue evaluates (exposed for tests).
std::string answer_script(int64_t id, bool ok, const std::string& value_json);
// The function body that answers with the JSON text of its argument `json`.
std::string parsed_answer_body(int64_t id, bool ok);
std::string event_script(std::string_view event, const std::string& payload_json);

}  // namespace kelvarine::shell

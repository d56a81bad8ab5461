#include "shell/page_queue.h"

#include <utility>

#include "support/decode.h"
#include "support/log.h"

namespace kelvarine::shell {

namespace {

// The bridge's log area: an answer pairs with its "invoke" line by the call's number.
constexpr std::string_view kTarget = "kelvarine::platform::bridge";

// A page that has not installed its hooks (or is reloading) misses the call
// instead of failing; a listener that throws does not stop the calls after it.
std::string guarded_call(const std::string& call) {
  return "try{if(window.__KELVARINE__){window.__KELVARINE__." + call + "}}catch(e){console.error(e)}\n";
}

}  // namespace

std::string answer_script(int64_t id, bool ok, const std::string& value_json) {
  return guarded_call(fmt::format("answer({},{},{})", id, ok ? "true" : "false", value_json));
}

std::string parsed_answer_body(int64_t id, bool ok) {
  return guarded_call(fmt::format("answer({},{},JSON.parse(json))", id, ok ? "true" : "false"));
}

std::string event_script(std::string_view event, const std::string& payload_json) {
  return guarded_call(fmt::format("event({},{})", dump_compact(Json(std::string(event))), payload_json));
}

std::shared_ptr<PageQueue> PageQueue::create(MainThreadPoster post, Evaluate evaluate, CallWithJson call) {
  return std::shared_ptr<PageQueue>(new PageQueue(std::move(post), std::move(evaluate), std::move(call)));
}

PageQueue::PageQueue(MainThreadPoster post, Evaluate evaluate, CallWithJson call)
    : post_(std::move(post)), evaluate_(std::move(evaluate)), call_(std::move(call)) {}

void PageQueue::answer(int64_t id, const Result<OrderedJson>& result) {
  log::debug(kTarget, "[App] answer #{}", id);
  if (result) {
    answer_json(id, true, dump_compact(*result));
  } else {
    answer_json(id, false, dump_compact(Json(result.error())));
  }
}

void PageQueue::answer(int64_t id, const Result<Json>& result) {
  log::debug(kTarget, "[App] answer #{}", id);
  if (result) {
    answer_json(id, true, dump_compact(*result));
  } else {
    answer_json(id, false, dump_compact(Json(result.error())));
  }
}

void PageQueue::answer_json(int64_t id, bool ok, std::string value_json) {
  // The text argument must be UTF-8, which the dump gives (it replaces
  // invalid bytes); checked all the same, as the literal always works.
  if (call_ && value_json.size() >= kParsedAnswerBytes && decode::valid_utf8(value_json)) {
    push({parsed_answer_body(id, ok), std::move(value_json)});
  } else {
    push({answer_script(id, ok, value_json), std::nullopt});
  }
}

void PageQueue::emit(std::string_view event, const Json& payload) {
  push({event_script(event, dump_compact(payload)), std::nullopt});
}

void PageQueue::emit_ordered(std::string_view event, const OrderedJson& payload) {
  push({event_script(event, dump_compact(payload)), std::nullopt});
}

void PageQueue::push(Item item) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(item));
    if (!drain_scheduled_) drain_scheduled_ = schedule = true;
  }
  if (schedule) post_([self = shared_from_this()] { self->drain(); });
}

void PageQueue::drain() {
  std::deque<Item> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
    drain_scheduled_ = false;
  }
  // One evaluation per run of scripts: many progress events cost one round
  // trip to the page. A large answer is a call of its own, in its place.
  std::string script;
  for (auto& item : batch) {
    if (!item.json) {
      script += item.script;
      continue;
    }
    if (!script.empty()) evaluate_(std::exchange(script, {}));
    call_(item.script, *item.json);
  }
  if (!script.empty()) evaluate_(script);
}

}  // namespace kelvarine::shell

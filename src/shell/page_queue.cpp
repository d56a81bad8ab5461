#include "shell/page_queue.h"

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

std::string event_script(std::string_view event, const std::string& payload_json) {
  return guarded_call(fmt::format("event({},{})", dump_compact(Json(std::string(event))), payload_json));
}

std::shared_ptr<PageQueue> PageQueue::create(MainThreadPoster post, std::function<void(const std::string&)> evaluate) {
  return std::shared_ptr<PageQueue>(new PageQueue(std::move(post), std::move(evaluate)));
}

PageQueue::PageQueue(MainThreadPoster post, std::function<void(const std::string&)> evaluate)
    : post_(std::move(post)), evaluate_(std::move(evaluate)) {}

void PageQueue::answer(int64_t id, const Result<OrderedJson>& result) {
  log::debug(kTarget, "[App] answer #{}", id);
  if (result) {
    push(answer_script(id, true, dump_compact(*result)));
  } else {
    push(answer_script(id, false, dump_compact(Json(result.error()))));
  }
}

void PageQueue::answer(int64_t id, const Result<Json>& result) {
  log::debug(kTarget, "[App] answer #{}", id);
  if (result) {
    push(answer_script(id, true, dump_compact(*result)));
  } else {
    push(answer_script(id, false, dump_compact(Json(result.error()))));
  }
}

void PageQueue::emit(std::string_view event, const Json& payload) { push(event_script(event, dump_compact(payload))); }

void PageQueue::emit_ordered(std::string_view event, const OrderedJson& payload) {
  push(event_script(event, dump_compact(payload)));
}

void PageQueue::push(std::string script) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(script));
    if (!drain_scheduled_) drain_scheduled_ = schedule = true;
  }
  if (schedule) post_([self = shared_from_this()] { self->drain(); });
}

void PageQueue::drain() {
  std::deque<std::string> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
    drain_scheduled_ = false;
  }
  // One evaluation per batch: many progress events cost one round trip to the page.
  std::string script;
  for (auto& s : batch) script += s;
  if (!script.empty()) evaluate_(script);
}

}  // namespace kelvarine::shell

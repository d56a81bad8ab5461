/*
 * Keeps an event stream open on a background thread and collects its events for the test. The
 * constructor starts the reader and waits until the server answers 200 or the request ends. From
 * then on `take` cuts the incoming bytes into events under `mutex_` and wakes whoever waits on
 * `changed_`.
 */
#include "support/event_stream.h"

#include <httplib.h>

#include "support/eventually.h"

namespace kelvarine::testing {

EventStream::EventStream(int port, const std::string& token, const std::string& last_event_id)
    : client_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
  // The stream is quiet between events: only the server's keep-alive comments
  // arrive, so a read never times out while the test runs.
  client_->set_read_timeout(std::chrono::hours(1));
  // What a browser asks for.
  httplib::Headers headers{{"Accept-Encoding", "gzip, deflate, br"}};
  if (!last_event_id.empty()) headers.emplace("Last-Event-ID", last_event_id);
  // Token and headers are captured by copy because the thread outlives the constructor.
  reader_ = std::thread([this, token, headers] {
    client_->Get(
        "/events?token=" + token, headers,
        [this](const httplib::Response& res) {
          std::lock_guard lock(mutex_);
          connected_ = res.status == 200;
          changed_.notify_all();
          // Returning false for any status but 200 cancels the request, after which `ended_` is
          // set.
          return connected_;
        },
        [this](const char* data, std::size_t size) {
          take(data, size);
          return true;
        });
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kGenerousWait, [this] { return connected_ || ended_; });
}

EventStream::~EventStream() {
  // Must come before the join: it breaks off the read, which could otherwise block for up to an
  // hour.
  client_->stop();
  reader_.join();
}

bool EventStream::connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

void EventStream::take(const char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  buffer_.append(data, size);
  // Frames end with a blank line; a comment frame (keep-alive) carries no event.
  for (auto end = buffer_.find("\n\n"); end != std::string::npos; end = buffer_.find("\n\n")) {
    // A chunk may stop anywhere: "event: a\nda" stays in the buffer until "ta: 1\n\n" completes
    // the frame.
    const std::string frame = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    StreamEvent event;
    std::size_t at = 0;
    while (at < frame.size()) {
      auto eol = frame.find('\n', at);
      if (eol == std::string::npos) eol = frame.size();
      const std::string line = frame.substr(at, eol - at);
      if (line.starts_with("id: ")) event.id = line.substr(4);
      if (line.starts_with("event: ")) event.name = line.substr(7);
      // A later data line in the same frame replaces the earlier one.
      if (line.starts_with("data: ")) event.data = line.substr(6);
      at = eol + 1;
    }
    // Frames without an event name are dropped, even if they carry data.
    if (!event.name.empty()) events_.push_back(std::move(event));
  }
  changed_.notify_all();
}

std::vector<StreamEvent> EventStream::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> EventStream::data_of(const std::string& name) const {
  std::vector<std::string> found;
  for (const auto& e : events()) {
    if (e.name == name) found.push_back(e.data);
  }
  return found;
}

// The condition runs with `mutex_` held, so it must use the vector it is given and not call
// `events` or `data_of`. It is tested before the first sleep, so events that have already arrived
// count.
bool EventStream::wait_for(const std::function<bool(const std::vector<StreamEvent>&)>& condition) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kGenerousWait, [&] { return condition(events_); });
}

}  // namespace kelvarine::testing

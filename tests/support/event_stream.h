#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Client;
}

namespace kelvarine::testing {

// One server-sent event: its id, its name and its data line.
struct StreamEvent {
  std::string id;
  std::string name;
  std::string data;
  bool operator==(const StreamEvent&) const = default;
};

// Follows a devserver's /events stream as a page does, from construction
// (which returns once the server has taken the stream) until destruction.
// `last_event_id`, when not empty, is sent as a browser does when it opens a
// lost stream again.
class EventStream {
 public:
  EventStream(int port, const std::string& token, const std::string& last_event_id = "");
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // True once the stream was taken by the server.
  bool connected() const;
  // The events received so far, in order.
  std::vector<StreamEvent> events() const;
  // The received events named `name`, in order.
  std::vector<std::string> data_of(const std::string& name) const;
  // Waits until the received events satisfy `condition`; false at the deadline.
  bool wait_for(const std::function<bool(const std::vector<StreamEvent>&)>& condition) const;

 private:
  void take(const char* data, std::size_t size);

  std::unique_ptr<httplib::Client> client_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool connected_ = false;
  bool ended_ = false;
  std::string buffer_;
  std::vector<StreamEvent> events_;
  std::thread reader_;
};

}  // namespace kelvarine::testing

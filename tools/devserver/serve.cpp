#include "serve.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "commands/dispatch.h"
#include "commands/framework.h"
#include "support/log.h"
#include "support/uuid.h"
#include "shell/ui_assets.h"

namespace kelvarine::devserver {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::devserver";

// What a reconnecting browser sends in Last-Event-ID, as this server run reads it.
struct LastSeen {
  bool this_run = false;  // false: an id of an earlier run of the server (or none it knows)
  uint64_t id = 0;
};

// Fans events out to every connected /events stream. Every event carries an
// id, and the latest ones are kept: a stream that the browser opens again
// after losing it (it sends the id it saw last) first gets what it missed, so
// a page hears every event once, in order, across a reconnection. Ids are
// "RUN-N", RUN naming this run of the server: a page that reconnects after a
// restart sends an id of the old run, which says nothing about the new run's
// events, and it gets all of them that are kept.
class EventHub final : public EventSink {
 public:
  struct Client {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> pending;
  };

  explicit EventHub(std::string run) : run_(std::move(run)) {}

  void emit(std::string_view event, const Json& payload) override { send(event, dump_compact(payload)); }
  void emit_ordered(std::string_view event, const OrderedJson& payload) override { send(event, dump_compact(payload)); }

  // The id a reconnecting browser sent; none when the header is absent.
  std::optional<LastSeen> read_last_seen(std::string_view text) const {
    if (text.empty()) return std::nullopt;
    LastSeen seen;
    const auto dash = text.rfind('-');
    if (dash == std::string_view::npos || text.substr(0, dash) != run_) return seen;
    const std::string_view number = text.substr(dash + 1);
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), seen.id);
    seen.this_run = ec == std::errc() && end == number.data() + number.size() && !number.empty();
    return seen;
  }

  // `last_seen`: the id of the last event the stream had before it was lost.
  std::shared_ptr<Client> connect(std::optional<LastSeen> last_seen) {
    auto c = std::make_shared<Client>();
    std::lock_guard lock(mutex_);
    if (last_seen) {
      for (const auto& [id, frame] : recent_) {
        if (!last_seen->this_run || id > last_seen->id) c->pending.push_back(frame);
      }
    }
    clients_.push_back(c);
    return c;
  }

  void disconnect(const std::shared_ptr<Client>& c) {
    std::lock_guard lock(mutex_);
    clients_.remove(c);
  }

 private:
  static constexpr std::size_t kKeptFrames = 4096;

  void send(std::string_view event, const std::string& payload_json) {
    std::lock_guard lock(mutex_);
    const uint64_t id = ++last_id_;
    const std::string frame = fmt::format("id: {}-{}\nevent: {}\ndata: {}\n\n", run_, id, event, payload_json);
    recent_.emplace_back(id, frame);
    if (recent_.size() > kKeptFrames) recent_.pop_front();
    for (auto& c : clients_) {
      std::lock_guard client_lock(c->mutex);
      c->pending.push_back(frame);
      c->cv.notify_one();
    }
  }

  const std::string run_;
  std::mutex mutex_;
  std::list<std::shared_ptr<Client>> clients_;
  uint64_t last_id_ = 0;
  std::deque<std::pair<uint64_t, std::string>> recent_;
};

// The server's connections, each on a thread: an idle thread takes a new
// connection, and when none is idle a thread is added. An event stream holds
// its connection for as long as the page is open, so a fixed pool would stop
// answering calls once as many streams were open as it had threads.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    if (idle_ < jobs_.size())
      threads_.emplace_back([this] { work(); });
    else
      changed_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Framework facilities as a browser page can have them: dialogs answer as
// cancelled, the opener only records what it would open, autostart stays off.
Result<OrderedJson> framework_call(std::string_view name, const Json& args) {
  const commands::Args a = KV_TRY(commands::accept_framework_command(name, args));
  if (name == "plugin:app|version") return OrderedJson(KELVARINE_VERSION);
  if (name == "plugin:app|name") return OrderedJson("Kelvarine");
  if (name == "plugin:app|identifier") return OrderedJson("com.kelvarine.desktop");
  if (name == "plugin:autostart|is_enabled") return OrderedJson(false);
  if (name == "plugin:opener|open_url") {
    const std::string url = a.str("url");
    if (!commands::opener_scheme_allowed(url)) return fail(fmt::format("不支持打开该地址：{}", url));
    log::info(kLogTarget, "[Devserver] opener: {}", url);
  }
  return OrderedJson(nullptr);
}

class HarnessAppHandle final : public AppHandle {
 public:
  explicit HarnessAppHandle(std::shared_ptr<EventSink> events) : events_(std::move(events)) {}
  void emit(std::string_view event, const Json& payload) override { events_->emit(event, payload); }
  void show_notification(const std::string& title, const std::string& body) override {
    log::info(kLogTarget, "[Devserver] notification: {} | {}", title, body);
  }
  void request_exit(int code) override { log::info(kLogTarget, "[Devserver] exit requested with code {}", code); }

 private:
  std::shared_ptr<EventSink> events_;
};

// The codings the server may use for an answer to `path`. The event stream
// always goes out as it is, whatever the library's rules: a compressor holds
// its input back until a block fills, and an event would wait for the next.
// Command answers go out as they are too: on loopback, compressing a large
// one (a pool of 10,000 questions, 1.6 MB) cost the server 30 ms and the
// browser the inflating, and saved no time in transit. Brotli is refused
// everywhere: at the library's fixed quality it took seconds on a large
// answer, where gzip takes a fraction of one.
std::string accepted_codings(std::string_view path, std::string_view accept) {
  if (path == "/events" || path == "/ipc") return "";
  std::string kept;
  while (!accept.empty()) {
    const auto comma = accept.find(',');
    const std::string_view item = accept.substr(0, comma);
    accept.remove_prefix(comma == std::string_view::npos ? accept.size() : comma + 1);
    // The library picks a coding by looking for its name anywhere in the header.
    if (item.find("br") != std::string_view::npos) continue;
    if (!kept.empty()) kept += ",";
    kept += item;
  }
  return kept;
}

}  // namespace

std::shared_ptr<const AppState> with_harness_app(std::shared_ptr<const AppState> state,
                                                 std::shared_ptr<EventSink> events) {
  if (!state) return state;
  AppState copy = *state;
  copy.app = std::make_shared<HarnessAppHandle>(std::move(events));
  return std::make_shared<const AppState>(std::move(copy));
}

int serve(std::shared_ptr<const AppState> state, int port) {
  const std::string token = new_uuid();
  // The run's name in event ids: its start in milliseconds.
  const auto started =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  auto hub = std::make_shared<EventHub>(std::to_string(started.count()));
  state = with_harness_app(std::move(state), hub);
  commands::Dispatcher dispatcher(state, hub);
  httplib::Server server;
  // Long commands (probes) and event streams hold a connection each; never let them block short ones.
  server.new_task_queue = [] { return new ConnectionThreads(); };

  // The library chooses the coding of an answer from the request's header
  // after routing; the request it hands here is its own, non-const object.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    auto& headers = const_cast<httplib::Headers&>(req.headers);
    auto [first, last] = headers.equal_range("Accept-Encoding");
    for (auto it = first; it != last; ++it) it->second = accepted_codings(req.path, it->second);
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto authorised = [&token](const httplib::Request& req) {
    return req.get_header_value("X-Kelvarine-Token") == token || req.get_param_value("token") == token;
  };

  server.Post("/ipc", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req)) {
      res.status = 403;
      res.set_content("forbidden", "text/plain; charset=utf-8");
      return;
    }
    auto parsed = parse_json_bounded(req.body);
    Json* body = parsed ? &parsed->value : nullptr;
    if (!body || !body->is_object() || !body->contains("cmd") || !(*body)["cmd"].is_string()) {
      res.status = 400;
      res.set_content("bad request", "text/plain; charset=utf-8");
      return;
    }
    const std::string cmd = (*body)["cmd"].get<std::string>();
    Json args = body->contains("args") ? std::move((*body)["args"]) : Json::object();
    Result<OrderedJson> result;
    if (parsed->too_deep) {
      result = fail(commands::too_deep_text());
    } else if (commands::is_framework_command(cmd)) {
      result = framework_call(cmd, args);
    } else {
      std::promise<Result<OrderedJson>> answer;
      auto future = answer.get_future();
      if (dispatcher.dispatch_command(
              {cmd, std::move(args), [&answer](Result<OrderedJson> r) { answer.set_value(std::move(r)); }})) {
        result = future.get();
      } else {
        result = fail(commands::not_found_text(cmd));
      }
    }
    const bool ok = result.has_value();
    OrderedJson reply;
    if (ok) {
      reply["ok"] = true;
      reply["value"] = std::move(*result);
    } else {
      reply["ok"] = false;
      reply["error"] = result.error();
    }
    // The outcome in a header as well: the browser tests' harness notes every
    // call's outcome, and reading a large answer's body back through the
    // browser's debugging protocol held the page's main thread for a tenth of
    // a second.
    res.set_header("X-Kelvarine-Outcome", ok ? "ok" : "error");
    res.set_content(dump_compact(reply), "application/json");
  });

  server.Get("/events", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req)) {
      res.status = 403;
      return;
    }
    auto client = hub->connect(hub->read_last_seen(req.get_header_value("Last-Event-ID")));
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [client](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(client->mutex);
          client->cv.wait_for(lock, std::chrono::seconds(1), [&] { return !client->pending.empty(); });
          if (client->pending.empty()) {
            // A comment line keeps the stream alive; a page gone is noticed at
            // the second write after it closed, and its thread is free again.
            return sink.write(":\n\n", 3);
          }
          while (!client->pending.empty()) {
            const std::string frame = std::move(client->pending.front());
            client->pending.pop_front();
            if (!sink.write(frame.data(), frame.size())) return false;
          }
          return true;
        },
        [hub, client](bool) { hub->disconnect(client); });
  });

  // Front-end work: KELVARINE_UI_DIST serves a freshly built ui/dist instead of
  // the pages embedded at build time, so a page change needs no C++ rebuild.
  // Files under the mount take precedence over the handler below.
  if (const char* dist = std::getenv("KELVARINE_UI_DIST"); dist != nullptr && *dist != '\0') {
    if (!server.set_mount_point("/", dist)) {
      std::cerr << "KELVARINE_UI_DIST 不是可读的目录：" << dist << "\n";
      return 1;
    }
  }

  server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    auto asset = shell::find_ui_asset(req.path);
    if (!asset) {
      res.status = 404;
      res.set_content("not found", "text/plain; charset=utf-8");
      return;
    }
    res.set_content(std::string(asset->data), asset->mime);
  });

  const int bound =
      port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    std::cerr << "无法监听 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "http://127.0.0.1:" << bound << "/?token=" << token << std::endl;
  server.listen_after_bind();
  return 0;
}

}  // namespace kelvarine::devserver

#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>

#include "app/app_state.h"
#include "reports/preview_host.h"
#include "commands/args.h"
#include "commands/table.h"
#include "support/json.h"
#include "support/result.h"
#include "support/runtime.h"

namespace kelvarine::commands {

// Answers the page's pending call once: a JSON value or an error text.
using Responder = std::function<void(Result<OrderedJson>)>;

// A raw byte body sent by the page in place of the argument object.
struct BytesPayload {
  std::string bytes;
};

struct Invocation {
  std::string command;
  std::variant<Json, BytesPayload> arguments = Json::object();
  Responder respond;
};

// What a handler sees besides its arguments.
struct CommandContext {
  std::string_view command;
  // The managed state; never null for a command that takes it.
  const AppState* state = nullptr;
  EventSink& events;
  // The desktop's report preview window and save panel; null without a desktop.
  reports::PreviewHost* preview = nullptr;
};

using Handler = std::function<Result<OrderedJson>(const CommandContext&, const Args&)>;

// Handlers by command name. Each command area registers its own handlers.
class HandlerRegistry {
 public:
  // `name` must be a command of the table.
  void add(std::string_view name, Handler handler);
  const Handler* find(std::string_view name) const;

 private:
  std::unordered_map<std::string, Handler> handlers_;
};

// The registry with every handler that exists in this build.
const HandlerRegistry& default_registry();

// Fills a registry with every command area's handlers.
void register_all_handlers(HandlerRegistry& registry);

// Text of a command whose handler this build does not have.
std::string not_implemented_text(std::string_view command);

// Text of an invocation that is not a command.
std::string not_found_text(std::string_view command);

// Text when AppState is not installed.
std::string missing_state_text(std::string_view command);

// Matches invocations against the command table, decodes their arguments and
// runs their handlers inline or as runtime tasks.
class Dispatcher {
 public:
  Dispatcher(std::shared_ptr<const AppState> state, std::shared_ptr<EventSink> events,
             const HandlerRegistry& registry = default_registry(), Runtime& runtime = Runtime::shared());

  // True when the name is a command; the invocation is then answered exactly
  // once through its responder. False otherwise, and the caller answers with
  // `not_found_text`.
  bool dispatch_command(Invocation invocation);

  // The desktop facilities that commands of the report preview use; set
  // before the first dispatch.
  void set_preview_host(std::shared_ptr<reports::PreviewHost> host) { preview_ = std::move(host); }

  const AppState* state() const { return state_.get(); }
  EventSink& events() const { return *events_; }

 private:
  std::shared_ptr<const AppState> state_;
  std::shared_ptr<EventSink> events_;
  std::shared_ptr<reports::PreviewHost> preview_;
  const HandlerRegistry& registry_;
  Runtime& runtime_;
};

}  // namespace kelvarine::commands

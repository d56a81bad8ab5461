/*
 * Takes a call from the page, finds its command in the table, and runs the registered handler
 * either at once or as a runtime task. Both ways go through run_handler, which checks the state,
 * decodes the arguments and looks up the handler, so failures read the same in either mode. Panics
 * are turned into error answers, and a call that matched a command is answered once.
 */
#include "commands/dispatch.h"

#include <atomic>
#include <fmt/format.h>

#include "support/panic.h"

namespace kelvarine::commands {

// An unknown name panics at registration, so a misspelt one shows up at startup or in tests.
// Adding a known name again replaces its handler.
void HandlerRegistry::add(std::string_view name, Handler handler) {
  if (!find_command(name)) panic(fmt::format("handler registered for unknown command {}", name));
  handlers_[std::string(name)] = std::move(handler);
}

// The pointer refers into the map: it survives later additions of other names, but not the
// registry itself.
const Handler* HandlerRegistry::find(std::string_view name) const {
  auto it = handlers_.find(std::string(name));
  return it == handlers_.end() ? nullptr : &it->second;
}

const HandlerRegistry& default_registry() {
  // Never destroyed: commands may still run on detached workers while the process exits.
  static const auto& registry = *new const HandlerRegistry([] {
    HandlerRegistry r;
    register_all_handlers(r);
    return r;
  }());
  return registry;
}

std::string not_implemented_text(std::string_view command) {
  return fmt::format("命令 {} 在当前版本中尚未实现。", command);
}

std::string not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

std::string missing_state_text(std::string_view command) {
  return fmt::format(
      "state not managed for field `state` on command `{}`. You must call `.manage()` before using this command",
      command);
}

// A null event sink is replaced, so events_ can be dereferenced without a test. The registry and
// runtime are held by reference and must outlive the dispatcher and its tasks.
Dispatcher::Dispatcher(std::shared_ptr<const AppState> state, std::shared_ptr<EventSink> events,
                       const HandlerRegistry& registry, Runtime& runtime)
    : state_(std::move(state)),
      events_(events ? std::move(events) : std::make_shared<NullEventSink>()),
      registry_(registry),
      runtime_(runtime) {}

namespace {

// The order of the checks decides which error is seen: missing state first, then bad arguments,
// and only then a missing handler.
Result<OrderedJson> run_handler(const CommandSpec& command, const std::variant<Json, BytesPayload>& arguments,
                                const AppState* state, EventSink& events, const HandlerRegistry& registry,
                                reports::PreviewHost* preview) {
  // The state is looked up before any argument, as it is the first parameter.
  if (command.takes_state && !state) return fail(missing_state_text(command.name));
  Args args;
  // Once a byte payload is accepted, `args` stays default-built, without a spec or any values.
  if (std::holds_alternative<BytesPayload>(arguments)) {
    KV_TRY(accept_bytes_payload(command));
  } else {
    auto decoded = KV_TRY(decode_args(command, std::get<Json>(arguments)));
    args = std::move(decoded);
  }
  const Handler* handler = registry.find(command.name);
  if (!handler) return fail(not_implemented_text(command.name));
  CommandContext ctx{command.name, state, events, preview};
  return (*handler)(ctx, args);
}

}  // namespace

bool Dispatcher::dispatch_command(Invocation invocation) {
  const CommandSpec* spec = find_command(invocation.command);
  if (!spec) return false;

  if (spec->mode == Mode::Inline) {
    Result<OrderedJson> result;
    // Runs on the calling thread, and the responder is called before dispatch_command returns.
    if (auto panicked = run_catching_panics([&] {
          result = run_handler(*spec, invocation.arguments, state_.get(), *events_, registry_, preview_.get());
        })) {
      result = fail(fmt::format("命令 {} 执行时发生内部错误：{}", spec->name, *panicked));
    }
    invocation.respond(std::move(result));
    return true;
  }

  // A task answers once, also when its handler panics, so the page never waits for ever.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // Shared because the work and the panic callback both need the one responder, and either may be
  // the one to use it.
  auto respond = std::make_shared<Responder>(std::move(invocation.respond));
  auto arguments = std::make_shared<std::variant<Json, BytesPayload>>(std::move(invocation.arguments));
  // The task keeps bare pointers to the spec and the registry, so both must live until it ends;
  // the state, events and preview are shared instead.
  const CommandSpec* s = spec;
  // The task keeps its own references: it may outlive this dispatcher.
  runtime_.spawn(
      [s, answered, respond, arguments, state = state_, events = events_, registry = &registry_, preview = preview_] {
        auto result = run_handler(*s, *arguments, state.get(), *events, *registry, preview.get());
        // exchange returns the previous value, so only the first caller sees false and answers.
        // The flag is set before the responder runs, so a panic inside the responder does not lead
        // to a second answer.
        if (!answered->exchange(true)) (*respond)(std::move(result));
      },
      [s, answered, respond](const std::string& message) {
        if (!answered->exchange(true))
          (*respond)(fail(fmt::format("命令 {} 执行时发生内部错误：{}", s->name, message)));
      });
  return true;
}

}  // namespace kelvarine::commands

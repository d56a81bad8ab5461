/*
 * Turns a command's callback answer into a return value by blocking on a future, without a
 * timeout.
 */
#include "support/command_call.h"

#include <future>

namespace kelvarine::testing {

Result<OrderedJson> call_command(commands::Dispatcher& dispatcher, const std::string& name, Json args) {
  // The callback refers to this local promise, so the function must not return before an accepted
  // command has answered.
  std::promise<Result<OrderedJson>> p;
  auto f = p.get_future();
  if (!dispatcher.dispatch_command(
          {name, std::move(args), [&p](Result<OrderedJson> r) { p.set_value(std::move(r)); }})) {
    return fail(commands::not_found_text(name));
  }
  return f.get();
}

Result<OrderedJson> CommandsOnTestDb::call(const std::string& name, Json args) {
  commands::Dispatcher d(state, std::make_shared<NullEventSink>());
  return call_command(d, name, std::move(args));
}

}  // namespace kelvarine::testing

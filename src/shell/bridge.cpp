/*
 * Receives the page's calls as JSON text, routes each to the dispatcher or to a shell facility,
 * and sends the outcome back through the page queue under the call's id. Messages without a usable
 * id are logged and dropped, since there is nothing to answer to; from then on refusals are
 * answers too. Some answers come later, from a dialog's callback or a worker, so the callbacks
 * hold the shared queue and the id, not the Bridge.
 */
#include "shell/bridge.h"

#include <algorithm>

#include "commands/answer.h"
#include "commands/args.h"
#include "commands/framework.h"
#include "support/log.h"

namespace kelvarine::shell {

namespace {

using commands::ArgSpec;
using commands::ArgType;
using commands::CommandSpec;
using commands::Mode;

constexpr std::string_view kLogTarget = "kelvarine::platform::bridge";
constexpr std::string_view kTestEvent = "kelvarine://test-event";

// Granted only in automation mode, for the tests of the real window.
const std::vector<commands::FrameworkCommand>& test_commands() {
  // Never destroyed: commands may still run on detached workers while the process exits.
  static const auto& table = *new const std::vector<commands::FrameworkCommand>({
      {"plugin:test|opened_urls", {.name = "opened_urls", .mode = Mode::Inline}},
      {"plugin:test|emit_then_answer",
       {.name = "emit_then_answer", .mode = Mode::Task, .args = {{"count", ArgType::U32, false}}}},
  });
  return table;
}

// The arguments of a framework command, or the answer that refuses it.
Result<commands::Args> accept(std::string_view command, const Json& args, bool automation) {
  // The test table is consulted only for a command the normal permission list does not allow, so
  // it cannot shadow a granted one. Without automation, test commands take the same route as all
  // others.
  if (automation && !commands::framework_command_allowed(command)) {
    if (const CommandSpec* spec = commands::find_framework_spec(test_commands(), command)) {
      return commands::decode_args(*spec, args);
    }
  }
  return commands::accept_framework_command(command, args);
}

Json dialog_options(const commands::Args& a) { return a.has("options") ? a.raw("options") : Json::object(); }

// Malformed parts are skipped instead of failing the dialog:
// {"name":"Images","extensions":["png",3]} yields the name Images with png alone, and an object
// with neither field still adds an empty filter.
std::vector<DialogFilter> parse_filters(const Json& options) {
  std::vector<DialogFilter> filters;
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return filters;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    DialogFilter filter;
    if (auto n = f.find("name"); n != f.end() && n->is_string()) filter.name = n->get<std::string>();
    if (auto e = f.find("extensions"); e != f.end() && e->is_array()) {
      for (const auto& ext : *e) {
        if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
      }
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Only a JSON true counts; a missing key, the text "true" or the number 1 reads as false.
bool bool_field(const Json& options, std::string_view key) {
  auto it = options.find(std::string(key));
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> string_field(const Json& options, std::string_view key) {
  auto it = options.find(std::string(key));
  if (it == options.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// The facilities are copied as plain pointers and not owned, so they must outlive the calls made
// here. Only automation may be null: the others are used without a check.
Bridge::Bridge(std::shared_ptr<commands::Dispatcher> dispatcher, std::shared_ptr<PageQueue> page,
               BridgeFacilities facilities)
    : dispatcher_(std::move(dispatcher)), page_(std::move(page)), facilities_(facilities) {}

void Bridge::on_message(std::string_view text) {
  auto parsed = parse_json_bounded(text);
  if (!parsed || !parsed->value.is_object()) {
    log::warn(kLogTarget, "[App] 页面消息不是 JSON 对象，已忽略");
    return;
  }
  const Json* message = &parsed->value;
  auto id_it = message->find("id");
  if (id_it == message->end() || !id_it->is_number_integer()) {
    log::warn(kLogTarget, "[App] 页面消息缺少调用编号，已忽略");
    return;
  }
  const int64_t id = id_it->get<int64_t>();
  // Tested after the id was read, so that a message nested too deeply still gets an answer under
  // its own id.
  if (parsed->too_deep) {
    page_->answer(id, Result<Json>(fail(commands::too_deep_text())));
    return;
  }
  auto cmd_it = message->find("cmd");
  if (cmd_it == message->end() || !cmd_it->is_string()) {
    page_->answer(id, Result<Json>(fail(commands::not_found_text(""))));
    return;
  }
  const std::string command = cmd_it->get<std::string>();
  Json args = Json::object();
  // Explicit null arguments count as missing and leave the empty object. The search goes through
  // parsed, as message points to const and would not allow the move.
  if (auto a = parsed->value.find("args"); a != parsed->value.end() && !a->is_null()) args = std::move(*a);
  log::debug(kLogTarget, "[App] invoke {} (#{})", command, id);

  if (command.starts_with("plugin:")) {
    run_framework_command(id, command, args);
    return;
  }
  auto page = page_;
  // False must mean that the callback will not be called, because the same id is then answered
  // right here.
  const bool handled = dispatcher_->dispatch_command(
      {command, std::move(args), [page, id](Result<OrderedJson> result) { page->answer(id, result); }});
  if (!handled) page_->answer(id, Result<Json>(fail(commands::not_found_text(command))));
}

void Bridge::run_framework_command(int64_t id, const std::string& command, const Json& args) {
  // A set automation pointer is what turns the test commands on; their branches further down rely
  // on this when they use it unchecked.
  auto decoded = accept(command, args, facilities_.automation != nullptr);
  if (!decoded) {
    page_->answer(id, Result<Json>(fail(decoded.error())));
    return;
  }
  const commands::Args& a = *decoded;
  auto page = page_;
  auto answer = [page, id](Result<Json> r) { page->answer(id, r); };

  if (command == "plugin:app|version") return answer(Json(KELVARINE_VERSION));
  if (command == "plugin:app|name") return answer(Json("Kelvarine"));
  if (command == "plugin:app|identifier") return answer(Json("com.kelvarine.desktop"));

  if (command == "plugin:opener|open_url")
    return page_->answer(id, commands::null_answer(facilities_.opener->open_url(a.str("url"))));
  if (command == "plugin:opener|reveal_item_in_dir") {
    return page_->answer(id, commands::null_answer(facilities_.opener->reveal_item_in_dir(a.str("path"))));
  }

  if (command == "plugin:autostart|is_enabled") {
    auto enabled = facilities_.autostart->is_enabled();
    return answer(enabled ? Result<Json>(Json(*enabled)) : Result<Json>(fail(enabled.error())));
  }
  if (command == "plugin:autostart|enable")
    return page_->answer(id, commands::null_answer(facilities_.autostart->enable()));
  if (command == "plugin:autostart|disable")
    return page_->answer(id, commands::null_answer(facilities_.autostart->disable()));

  if (command == "plugin:dialog|open") {
    const Json options = dialog_options(a);
    // The fields are positional: multiple comes before directory, and swapping the two flags would
    // still compile.
    OpenDialogOptions o{bool_field(options, "multiple"), bool_field(options, "directory"), parse_filters(options),
                        string_field(options, "title")};
    // The id is answered by the callback, so this branch must not answer as well; the choice is
    // forwarded unchanged.
    facilities_.dialogs->open(o, [answer](Json chosen) { answer(std::move(chosen)); });
    return;
  }
  if (command == "plugin:dialog|save") {
    const Json options = dialog_options(a);
    SaveDialogOptions o{string_field(options, "defaultPath"), parse_filters(options), string_field(options, "title")};
    facilities_.dialogs->save(o, [answer](Json chosen) { answer(std::move(chosen)); });
    return;
  }
  if (command == "plugin:dialog|message") {
    const auto kind_text = a.opt_str("kind").value_or("info");
    // A missing or unknown kind, such as "question", shows as Info.
    const MessageKind kind = kind_text == "warning" ? MessageKind::Warning
                             : kind_text == "error" ? MessageKind::Error
                                                    : MessageKind::Info;
    facilities_.dialogs->message(a.str("message"), a.opt_str("title"), kind, [answer] { answer(Json(nullptr)); });
    return;
  }

  if (command == "plugin:test|opened_urls") return answer(Json(facilities_.automation->opened_urls()));
  if (command == "plugin:test|emit_then_answer") {
    // Emits from a runtime worker and answers from the same worker, as a command's handler does.
    const int64_t count = a.i64("count");
    // A count of 3 emits index 0, 1 and 2 and then answers with emitted 3; a count of 0 emits
    // nothing but is still answered.
    Runtime::shared().spawn([page, id, count] {
      for (int64_t i = 0; i < count; ++i) page->emit(kTestEvent, Json{{"index", i}});
      page->answer(id, Result<Json>(Json{{"emitted", count}}));
    });
    return;
  }
  // A command of the framework table that this transport has no way to carry out.
  page_->answer(id, Result<Json>(fail(commands::not_found_text(command))));
}

}  // namespace kelvarine::shell

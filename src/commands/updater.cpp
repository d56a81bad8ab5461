/*
 * Serves the updater's commands, from its configuration through the check and download to the
 * installation. Most handlers forward the state and their arguments to one updater function and
 * convert its outcome to an answer. Installing takes more preparation: the handler fills a context
 * with the platform installer, the process id and two callbacks, so the updater code gets its
 * access to the running process from here.
 */
#include "commands/updater.h"

#include <unistd.h>

#include <filesystem>

#include "commands/answer.h"
#include "support/log.h"
#include "updater/check.h"
#include "updater/config.h"
#include "updater/download.h"
#include "updater/install.h"
#include "support/os_error.h"

namespace kelvarine::commands {

namespace {

Result<OrderedJson> get_update_config(const CommandContext& ctx, const Args&) {
  return updater::load_update_config(ctx.state).to_json();
}

Result<OrderedJson> set_update_config(const CommandContext& ctx, const Args& args) {
  auto config = updater::update_config_from_value(args.raw("config"));
  // Names the argument and the command in the error, so a malformed `config` reads as an argument
  // error; nothing is saved in that case.
  if (!config) return fail(fmt::format("invalid args `config` for command `{}`: {}", ctx.command, config.error()));
  return null_answer(updater::save_update_config(ctx.state, *config));
}

Result<OrderedJson> skip_version(const CommandContext& ctx, const Args& args) {
  return null_answer(updater::skip_version(ctx.state, args.str("version")));
}

Result<OrderedJson> check_for_update(const CommandContext& ctx, const Args&) {
  auto result = updater::check_for_update(ctx.state, updater::config_of(ctx.state));
  if (!result) return fail(result.error());
  return result->to_json();
}

Result<OrderedJson> download_update(const CommandContext& ctx, const Args& args) {
  return value_answer(updater::download_update(ctx.state, ctx.events, args.str("url"), args.str("checksum")));
}

Result<OrderedJson> install_update(const CommandContext& ctx, const Args& args) {
  const auto installer = updater::make_platform_installer();
  updater::InstallContext context;
  // A borrowed pointer: `installer` keeps ownership and must live until install_update has
  // returned.
  context.installer = installer.get();
  context.executable = []() -> Result<std::filesystem::path> {
    std::error_code ec;
    // On Linux this link names the running program's own file. The error_code overload reports a
    // failure as a value, which becomes the Result's error instead of an exception.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(os_error::text(ec));
    return exe;
  };
  context.pid = ::getpid();
  const AppState* state = ctx.state;
  // Captures the state pointer by value, not the context. Without a state the request does
  // nothing; otherwise it asks the application to exit with code 0.
  context.request_exit = [state] {
    if (state) state->app->request_exit(0);
  };
  return null_answer(updater::install_update(context, args.str("filePath")));
}

}  // namespace

void register_updater_commands(HandlerRegistry& r) {
  r.add("get_update_config", get_update_config);
  r.add("set_update_config", set_update_config);
  r.add("skip_version", skip_version);
  r.add("check_for_update", check_for_update);
  r.add("download_update", download_update);
  r.add("install_update", install_update);
}

}  // namespace kelvarine::commands

/*
 * Reads and writes application settings, which are kept as text under fixed keys in the database.
 * The getters turn that text into typed JSON and put defaults in place of missing or unreadable
 * values; the setters check or trim their arguments and store text that the getters can read back.
 * The two small parsers guard the numeric settings, and the webhook test sends to the stored
 * address. The setters write one key after another and stop at the first failure, so keys later in
 * the order are then not written.
 */
#include "commands/settings.h"

#include <charconv>
#include <limits>

#include "database/settings.h"
#include "probe/keys.h"
#include "scheduler/webhook.h"
#include "support/log.h"
#include "support/text.h"
#include "support/time.h"
#include "app/close_to_tray.h"

namespace kelvarine::commands {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::commands::settings";

// Dereferences the state without a check, so the handlers that use it must run with a state
// present.
database::DbPool& pool_of(const CommandContext& ctx) { return *ctx.state->pool; }

// The stored text, or "" when the key was never written.
Result<std::string> read_text(database::DbPool& pool, std::string_view key) {
  auto value = KV_TRY(database::get_setting(pool, key));
  return value.value_or("");
}

// Stores the text exactly as passed; trimming and validation are up to the calling handler.
Status write(database::DbPool& pool, std::string_view key, std::string_view value) {
  return database::set_setting(pool, key, value);
}

// An optional "+" or "-", then decimal digits only, within the signed 64-bit range.
std::optional<int64_t> parse_i64(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // A lone sign, a second sign as in "--5", a blank or a decimal point ends here, before any
  // conversion.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // std::from_chars accepts a leading "-" but not a "+". So "-42" is passed whole, which also lets
  // the lowest 64-bit value through, while "+42" is passed as "42".
  const std::string_view number = negative ? s : digits;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Digits alone may still be too large for int64_t; from_chars reports that in `ec`, and the
  // answer is none rather than a clamped number.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// An optional "+", then decimal digits only, 0 to 65535.
std::optional<uint16_t> parse_port(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Parsed wider than the result so that the range can be tested: "70000" fits 32 bits and is
  // refused by the comparison with 65535, while "99999999999" already overflows in from_chars and
  // is refused through `ec`.
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || value > std::numeric_limits<uint16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// Starts from both preferences on and lets stored rows override them. A preference without a row
// stays true; a row with any text other than "true" turns it off.
Result<OrderedJson> get_app_prefs(const CommandContext& ctx, const Args&) {
  OrderedJson prefs;
  prefs["close_to_tray"] = true;
  prefs["notifications_enabled"] = true;
  // The preferences never fail on the database: their defaults stand in.
  if (auto rows = database::list_settings_with_prefix(pool_of(ctx), "")) {
    for (const auto& [key, value] : *rows) {
      // Lets just these two keys through, so no other setting among the listed rows reaches the
      // answer.
      if (key == "close_to_tray" || key == "notifications_enabled") prefs[key] = value == "true";
    }
  }
  return prefs;
}

Result<OrderedJson> set_app_pref(const CommandContext& ctx, const Args& args) {
  const std::string key = args.str("key");
  const std::string value = args.str("value");
  // The whitelist keeps this command from overwriting other settings, such as the SMTP ones, that
  // share the same store.
  if (key != "close_to_tray" && key != "notifications_enabled") return fail(fmt::format("不支持的偏好键：{}", key));
  if (value != "true" && value != "false") return fail("偏好值仅支持 true/false");
  KV_TRY(write(pool_of(ctx), key, value));
  // Comes after the write, so a failed write leaves the running flag as it was. Updating the flag
  // here lets the new choice apply without a restart; the other preference has no such flag in
  // this handler.
  if (key == "close_to_tray") close_to_tray_flag().store(value == "true");
  return OrderedJson(nullptr);
}

// Answers the acceptance time in Unix seconds. Null means either that nothing is stored or that
// the stored text is not a whole number, so a damaged value reads as not accepted.
Result<OrderedJson> get_eula_accepted(const CommandContext& ctx, const Args&) {
  auto value = KV_TRY(database::get_setting(pool_of(ctx), "eula_accepted_at"));
  if (!value) return OrderedJson(nullptr);
  const auto at = parse_i64(*value);
  return at ? OrderedJson(*at) : OrderedJson(nullptr);
}

Result<OrderedJson> accept_eula(const CommandContext& ctx, const Args&) {
  KV_TRY(write(pool_of(ctx), "eula_accepted_at", std::to_string(now_unix())));
  return OrderedJson(nullptr);
}

Result<OrderedJson> get_white_label_settings(const CommandContext& ctx, const Args&) {
  auto name = KV_TRY(read_text(pool_of(ctx), "wl_name"));
  auto footer = KV_TRY(read_text(pool_of(ctx), "wl_footer"));
  OrderedJson result;
  result["name"] = name;
  result["footer"] = footer;
  return result;
}

Result<OrderedJson> set_white_label_settings(const CommandContext& ctx, const Args& args) {
  KV_TRY(write(pool_of(ctx), "wl_name", text::trim(args.str("name"))));
  KV_TRY(write(pool_of(ctx), "wl_footer", text::trim(args.str("footer"))));
  return OrderedJson(nullptr);
}

Result<OrderedJson> get_smtp_settings(const CommandContext& ctx, const Args&) {
  auto& pool = pool_of(ctx);
  std::array<std::string, 5> values;
  // The position ties each key to its slot in `values`, and the answer below reads the slots by
  // number: 1 is the port, 3 the password. Reordering the keys means changing those indexes too.
  const std::array<std::string_view, 5> keys = {"smtp_host", "smtp_port", "smtp_user", "smtp_pass", "report_email_to"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto value = KV_TRY(read_text(pool, keys[i]));
    values[i] = std::move(value);
  }
  OrderedJson result;
  result["host"] = values[0];
  // Text that parse_port refuses, including the empty text of a port never stored, is shown as
  // 465.
  result["port"] = parse_port(values[1]).value_or(465);
  result["user"] = values[2];
  // Whether a password is stored; neither it nor its stored form leaves here.
  result["hasPass"] = !values[3].empty();
  result["reportTo"] = values[4];
  return result;
}

Result<OrderedJson> set_smtp_settings(const CommandContext& ctx, const Args& args) {
  auto& pool = pool_of(ctx);
  KV_TRY(write(pool, "smtp_host", text::trim(args.str("host"))));
  KV_TRY(write(pool, "smtp_port", std::to_string(args.i64("port"))));
  KV_TRY(write(pool, "smtp_user", text::trim(args.str("user"))));
  // An empty password keeps the stored one.
  if (const std::string pass = text::trim(args.str("pass")); !pass.empty()) {
    // Key loading and encryption come before the write, so if either fails the old password stays
    // in place. Host, port and user have been written by then, but the report address has not.
    auto local_key = KV_TRY(probe::load_crypto_key());
    auto stored = KV_TRY(probe::encrypt_api_key(local_key, pass));
    KV_TRY(write(pool, "smtp_pass", stored));
  }
  KV_TRY(write(pool, "report_email_to", text::trim(args.str("reportTo"))));
  return OrderedJson(nullptr);
}

Result<OrderedJson> get_webhook_settings(const CommandContext& ctx, const Args&) {
  auto url = KV_TRY(read_text(pool_of(ctx), "webhook_url"));
  auto enabled = KV_TRY(database::get_setting(pool_of(ctx), "webhook_enabled"));
  OrderedJson result;
  result["url"] = url;
  // A webhook is on unless the stored text is exactly "false"; one whose switch was never saved
  // therefore counts as enabled.
  result["enabled"] = enabled.value_or("") != "false";
  return result;
}

Result<OrderedJson> set_webhook_settings(const CommandContext& ctx, const Args& args) {
  KV_TRY(write(pool_of(ctx), "webhook_url", text::trim(args.str("url"))));
  KV_TRY(write(pool_of(ctx), "webhook_enabled", args.boolean("enabled") ? "true" : "false"));
  return OrderedJson(nullptr);
}

// The test button sends whatever the switch says, and tells the user whether
// the robot took the message.
Result<OrderedJson> test_webhook(const CommandContext& ctx, const Args&) {
  // Takes the address from the store, not from the arguments, so a newly typed one has to be saved
  // before it can be tested.
  auto url = KV_TRY(read_text(pool_of(ctx), "webhook_url"));
  if (url.empty()) return fail("请先填写 webhook 地址");
  auto sent =
      scheduler::deliver_webhook(scheduler::webhook_client(), url, "Kelvarine测试", "webhook 配置成功，此为测试消息");
  if (!sent) {
    log::warn(kLogTarget, "[Automation] webhook 推送失败: {}", sent.error());
    return fail(fmt::format("webhook 推送失败: {}", sent.error()));
  }
  return OrderedJson(nullptr);
}

}  // namespace

void register_settings_commands(HandlerRegistry& r) {
  r.add("get_app_prefs", get_app_prefs);
  r.add("set_app_pref", set_app_pref);
  r.add("get_eula_accepted", get_eula_accepted);
  r.add("accept_eula", accept_eula);
  r.add("get_white_label_settings", get_white_label_settings);
  r.add("set_white_label_settings", set_white_label_settings);
  r.add("get_smtp_settings", get_smtp_settings);
  r.add("set_smtp_settings", set_smtp_settings);
  r.add("get_webhook_settings", get_webhook_settings);
  r.add("set_webhook_settings", set_webhook_settings);
  r.add("test_webhook", test_webhook);
}

}  // namespace kelvarine::commands

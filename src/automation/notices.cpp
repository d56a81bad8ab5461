/*
 * Carries news of automation runs to the user. Page events go through the app handle, desktop
 * notices depend on a stored setting, webhook posts are handed to the scheduler's sender, and
 * report mail is built from the SMTP settings read at each send. The mail path stops at the first
 * problem and returns its text for the caller to record.
 */
#include "automation/notices.h"

#include <charconv>
#include <fmt/format.h>

#include "database/settings.h"
#include "probe/keys.h"
#include "scheduler/webhook.h"
#include "support/smtp.h"
#include "support/time.h"

namespace kelvarine::automation {

namespace {

// A failed read and a missing setting both give an empty text, so callers treat them alike.
std::string setting_or_empty(const AppState& state, std::string_view key) {
  auto value = database::get_setting(*state.pool, key);
  return value && *value ? **value : std::string();
}

// The whole text must be a number that fits 16 bits. "587" and "+587" give 587; an empty text,
// "587 " or "70000" gives 465. The plus is removed by hand because from_chars does not accept one.
uint16_t smtp_port(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  uint16_t port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 465;
  return port;
}

// The password as the settings store keeps it is encrypted under the local
// key; a value that does not decrypt (stored before encryption) is taken as is.
std::string smtp_password(const std::string& stored) {
  if (stored.empty()) return stored;
  auto key = probe::load_crypto_key();
  // Without a key nothing can be decrypted, so the stored text is used here too.
  if (!key) return stored;
  auto plain = probe::decrypt_api_key(*key, stored);
  return plain ? *plain : stored;
}

}  // namespace

Json AutomationNotice::to_json() const { return Json{{"level", level}, {"message", message}}; }

Json AutomationRunState::to_json() const { return Json{{"status", status}, {"taskId", task_id}}; }

void emit_run_state(const AppState& state, const std::string& task_id, std::string_view status) {
  state.app->emit(kRunEvent, AutomationRunState{task_id, std::string(status)}.to_json());
}

void emit_automation_notice(const AppState& state, std::string_view message) {
  state.app->emit(kNoticeEvent, AutomationNotice{"warn", std::string(message)}.to_json());
}

void notify_desktop(const AppState& state, std::string_view message) {
  auto enabled = database::get_setting(*state.pool, "notifications_enabled");
  // A missing or unreadable setting still shows the notice.
  if (enabled && *enabled && **enabled == "false") return;
  state.app->show_notification("Kelvarine", std::string(message));
}

void push_notice_webhook(const AppState& state, std::string_view message) {
  scheduler::push_webhook(*state.pool, kWebhookTitle, message);
}

std::optional<std::string> send_report_email(const AppState& state, const std::string& recipient,
                                             const std::string& html) {
  const std::string host = setting_or_empty(state, "smtp_host");
  const std::string user = setting_or_empty(state, "smtp_user");
  const std::string stored_pass = setting_or_empty(state, "smtp_pass");
  // Only host and user are required; an empty port becomes 465 and an empty password is passed on
  // as it is.
  if (host.empty() || user.empty()) return "SMTP 未配置（设置页 → 通用 → 报告邮件）";
  const uint16_t port = smtp_port(setting_or_empty(state, "smtp_port"));
  const std::string name = setting_or_empty(state, "wl_name");
  // The user name doubles as the sender address, so it has to parse as a mailbox below even when a
  // display name is set.
  const std::string sender = name.empty() ? user : fmt::format("{} <{}>", name, user);

  auto from = smtp::parse_mailbox(sender);
  if (!from) return fmt::format("发件人地址无效：{}", from.error());
  auto to = smtp::parse_mailbox(recipient);
  if (!to) return fmt::format("收件人地址无效：{}", to.error());

  const std::string message = smtp::build_html_message({*from, *to, "GEO 监测报告", html}, now_unix());
  smtp::Server server;
  server.host = host;
  server.port = port;
  server.user = user;
  server.password = smtp_password(stored_pass);
  server.greeting_name = smtp::local_host_name();
  server.ca_file = state.config->ca_file;
  if (auto sent = smtp::send(server, *from, *to, message); !sent) {
    return fmt::format("邮件发送失败：{}", sent.error());
  }
  return std::nullopt;
}

}  // namespace kelvarine::automation

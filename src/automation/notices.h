#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "support/json.h"

// How automation runs tell the user: the page event, the desktop
// notification, the chat webhook and the report e-mail.
namespace kelvarine::automation {

inline constexpr std::string_view kNoticeEvent = "automation-notice";
inline constexpr std::string_view kWebhookTitle = "Kelvarine预警";

// The payload of "automation-notice".
struct AutomationNotice {
  std::string level;  // "warn"
  std::string message;

  // {"level", "message"}.
  Json to_json() const;
};

inline constexpr std::string_view kRunEvent = "automation-run";

// The payload of "automation-run": a task's run began ("running") or ended
// with the status it stored, wherever it was started (page, tray, scheduler).
struct AutomationRunState {
  std::string task_id;
  std::string status;

  // {"status", "taskId"}.
  Json to_json() const;
};

// Emits "automation-run" to the page.
void emit_run_state(const AppState& state, const std::string& task_id, std::string_view status);

// Emits "automation-notice" with the level "warn" to the page.
void emit_automation_notice(const AppState& state, std::string_view message);

// Shows a notification titled "Kelvarine" unless `notifications_enabled` is
// exactly "false" (read at every notice).
void notify_desktop(const AppState& state, std::string_view message);

// Posts the notice to the configured chat webhook (never while
// `webhook_enabled` is "false"); a failure is logged without the address.
void push_notice_webhook(const AppState& state, std::string_view message);

// Mails the report's HTML as a single-part message over implicit TLS with the
// SMTP settings. None when sent, else the reason text. The stored password is
// decrypted with the local key (a value that does not decrypt is used as it
// is) and never logged or returned.
std::optional<std::string> send_report_email(const AppState& state, const std::string& recipient,
                                             const std::string& html);

}  // namespace kelvarine::automation

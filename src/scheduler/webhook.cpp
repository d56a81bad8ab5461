#include "scheduler/webhook.h"

#include "database/settings.h"
#include "support/log.h"

namespace kelvarine::scheduler {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::scheduler::webhook";

constexpr std::string_view kFeishuHost = "open.feishu.cn";
constexpr std::string_view kLarkHost = "open.larksuite.com";

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Feishu and Lark take the second payload shape whenever their host appears
// anywhere in the address; every other address, WeCom and DingTalk included,
// takes the first.
bool feishu_shape(std::string_view url) { return contains(url, kFeishuHost) || contains(url, kLarkHost); }

// A robot's error code: a number other than 0, or a text other than "0".
std::optional<std::string> nonzero_code(const Json& reply, const char* key) {
  if (!reply.is_object() || !reply.contains(key)) return std::nullopt;
  const Json& code = reply[key];
  if (code.is_number_integer() || code.is_number_unsigned()) {
    if (code.get<int64_t>() == 0) return std::nullopt;
    return code.dump();
  }
  if (code.is_number_float()) {
    if (code.get<double>() == 0) return std::nullopt;
    return code.dump();
  }
  if (code.is_string()) {
    if (code.get<std::string>() == "0") return std::nullopt;
    return code.get<std::string>();
  }
  return std::nullopt;
}

std::string robot_message(const Json& reply) {
  for (const char* key : {"errmsg", "msg"}) {
    if (reply.contains(key) && reply[key].is_string()) return reply[key].get<std::string>();
  }
  return "";
}

// Removes the address's secret parts from a text that may echo them.
std::string without_secrets(std::string text, std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return text;
  const auto tail_start = url.find_first_of("/?#", scheme_end + 3);
  if (tail_start == std::string_view::npos) return text;
  const std::string_view tail = url.substr(tail_start);
  for (std::string_view secret : {tail, tail.substr(0, tail.find('?'))}) {
    if (secret.size() < 2) continue;
    // Copied over in one pass: replacing in place would move the rest of a
    // long reply once for every echo of the secret.
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, from)) {
      out.append(text, from, at - from);
      out += "…";
      from = at + secret.size();
    }
    if (from == 0) continue;
    out.append(text, from);
    text = std::move(out);
  }
  return text;
}

}  // namespace

Json webhook_payload(std::string_view url, std::string_view title, std::string_view message) {
  const std::string content = fmt::format("【{}】\n{}", title, message);
  if (feishu_shape(url)) return Json{{"msg_type", "text"}, {"content", {{"text", content}}}};
  return Json{{"msgtype", "text"}, {"text", {{"content", content}}}};
}

http::Client webhook_client() {
  http::ClientOptions options;
  options.timeout = std::chrono::seconds(10);
  return http::Client(options);
}

Status deliver_webhook(const http::Client& client, std::string_view url, std::string_view title,
                       std::string_view message) {
  auto reply = client.post_json(std::string(url), webhook_payload(url, title, message));
  if (!reply) return fail(without_secrets(reply.error().message, url));
  if (!reply->is_success()) return fail(fmt::format("HTTP {}", reply->status));
  // Robots answer errors with 200 and a code in the body.
  if (auto value = reply->json()) {
    for (const char* key : {"errcode", "code"}) {
      if (auto code = nonzero_code(*value, key)) {
        const std::string detail = robot_message(*value);
        return fail(without_secrets(
            detail.empty() ? fmt::format("{} {}", key, *code) : fmt::format("{} {}: {}", key, *code, detail), url));
      }
    }
  }
  return {};
}

void push_webhook(database::DbPool& pool, std::string_view title, std::string_view message) {
  auto url = database::get_setting(pool, "webhook_url");
  if (!url || !*url || (*url)->empty()) return;
  // The switch is read like the desktop notifications': only "false" is off.
  if (auto enabled = database::get_setting(pool, "webhook_enabled"); enabled && *enabled && **enabled == "false") {
    return;
  }
  if (auto sent = deliver_webhook(webhook_client(), **url, title, message); !sent) {
    log::warn(kLogTarget, "[Automation] webhook 推送失败: {}", sent.error());
  }
}

}  // namespace kelvarine::scheduler

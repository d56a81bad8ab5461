#pragma once
#include <string>
#include <string_view>

#include "support/http.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::scheduler {

// The chat-group message of a notice: "【{title}】\n{message}", shaped for the
// robot named by the address (a plain substring test on the whole address):
// Feishu and Lark get {"content":{"text":…},"msg_type":"text"}, WeCom, DingTalk
// and every other address {"msgtype":"text","text":{"content":…}}.
Json webhook_payload(std::string_view url, std::string_view title, std::string_view message);

// The client of webhook posts: a 10-second time-out.
http::Client webhook_client();

// Posts one message. Fails, with a text that never holds the address's path or
// query (they carry the robot's secret), when no reply arrives, the status is
// not 2xx, or a JSON reply carries a non-zero "errcode" or "code".
Status deliver_webhook(const http::Client& client, std::string_view url, std::string_view title,
                       std::string_view message);

// Posts an automation notice to the configured webhook (settings
// `webhook_url`, used as stored). Sends nothing when no address is set or the
// switch `webhook_enabled` is exactly "false". A failed post is logged,
// never returned.
void push_webhook(database::DbPool& pool, std::string_view title, std::string_view message);

}  // namespace kelvarine::scheduler

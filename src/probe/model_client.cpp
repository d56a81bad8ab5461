/*
 * Builds the requests sent to the AI platforms and reads their replies into answers, model lists
 * and test verdicts. Both the shared chat call and the probes go through post_model_json, which
 * joins the platform's base address with a path and adds the key. For a probe, post_probe sends a
 * finished body and read_reply sorts failures into kinds; the JSON it returns is in the form the
 * parse functions take. The builders and parsers keep no state between calls and do no I/O, so
 * their results depend on their arguments alone.
 */
#include "probe/model_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "support/error_texts.h"
#include "support/text.h"
#include "support/url_scan.h"

namespace kelvarine::probe {

namespace {

constexpr std::string_view kTestPrompt = "Reply with the word OK only";

// Joined without a separator: base_url has no trailing slash, so `path` has to start with one.
std::string endpoint(const PlatformEntry& platform, std::string_view path) {
  return platform.base_url + std::string(path);
}

http::Header bearer(std::string_view key) { return {"authorization", fmt::format("Bearer {}", key)}; }

// A JSON integer that is not negative, else 0.
uint64_t token_count(const Json& usage, const char* key) {
  if (!usage.is_object()) return 0;
  auto it = usage.find(key);
  if (it == usage.end()) return 0;
  // The JSON library parses a non-negative integer as unsigned, so the signed branch below is for
  // negative numbers and for values set from signed integers in code. A fraction such as 12.0
  // matches neither and counts as 0.
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer()) {
    const auto v = it->get<int64_t>();
    return v >= 0 ? static_cast<uint64_t>(v) : 0;
  }
  return 0;
}

void read_usage(const Json& reply, ProbeAnswer& answer) {
  const Json* usage = nullptr;
  if (reply.is_object()) {
    if (auto it = reply.find("usage"); it != reply.end()) usage = &*it;
  }
  answer.prompt_tokens = usage ? token_count(*usage, "prompt_tokens") : 0;
  answer.completion_tokens = usage ? token_count(*usage, "completion_tokens") : 0;
}

}  // namespace

http::HttpResult post_model_json(const http::Client& client, const PlatformEntry& platform, std::string_view path,
                                 std::string_view api_key, std::string body, const ModelPostOptions& options) {
  http::Request request;
  request.method = "POST";
  request.url = endpoint(platform, path);
  request.headers = {bearer(api_key), {"content-type", "application/json"}};
  request.body = std::move(body);
  request.timeout = options.timeout;
  request.cancel = options.cancel;
  request.skip_error_body = options.skip_error_body;
  return client.send(request);
}

http::HttpResult get_model_json(const http::Client& client, const PlatformEntry& platform, std::string_view path,
                                std::string_view api_key) {
  http::Request request;
  request.url = endpoint(platform, path);
  request.headers.push_back(bearer(api_key));
  return client.send(request);
}

// ---- the shared chat call ----

OrderedJson ChatRequest::to_json() const {
  OrderedJson j;
  j["model"] = model;
  OrderedJson messages = OrderedJson::array();
  if (!system.empty()) messages.push_back(OrderedJson{{"role", "system"}, {"content", system}});
  messages.push_back(OrderedJson{{"role", "user"}, {"content", prompt}});
  j["messages"] = std::move(messages);
  j["max_tokens"] = max_tokens;
  j["temperature"] = std::isfinite(temperature) ? OrderedJson(temperature) : OrderedJson(nullptr);
  return j;
}

// Checking with contains first keeps at() from throwing on a missing step, such as an empty
// choices array. A null content or an empty text also counts as no answer.
std::optional<std::string> chat_reply_content(const Json& reply) {
  static const Json::json_pointer kContent("/choices/0/message/content");
  if (!reply.is_object() || !reply.contains(kContent)) return std::nullopt;
  const Json& content = reply.at(kContent);
  if (!content.is_string() || content.get_ref<const std::string&>().empty()) return std::nullopt;
  return content.get<std::string>();
}

// Gives none for an unknown platform, a status outside 2xx or a reply without text. Failures start
// with "llm http" when no reply came and with "llm json" when the body broke off or is not JSON.
ChatOutcome chat_completion(const http::Client& client, std::string_view platform_id, std::string_view api_key,
                            std::string_view prompt, uint32_t max_tokens, double temperature,
                            const ChatCallOptions& options) {
  const PlatformEntry* platform = find_platform(platform_id);
  if (!platform) return std::nullopt;

  const ChatRequest body{std::string(platform->default_model), std::string(prompt), max_tokens, temperature};
  // Any status other than 2xx means no answer, whatever the body says.
  auto reply = post_model_json(client, *platform, kChatPath, api_key, dump_compact(body.to_json()),
                               {.timeout = options.timeout, .cancel = options.cancel, .skip_error_body = true});
  if (!reply) {
    const auto& error = reply.error();
    // The reply's head had arrived: the failure happened while its body was read.
    if (error.status != 0) {
      if (error.status < 200 || error.status > 299) return std::nullopt;
      return fail(fmt::format("llm json: {}", error.message));
    }
    return fail(fmt::format("llm http: {}", error.message));
  }
  if (!reply->is_success()) return std::nullopt;
  auto value = reply->json();
  if (!value) return fail(fmt::format("llm json: {}", value.error()));
  return chat_reply_content(*value);
}

// ---- probe calls ----

std::string ProbeError::display() const {
  switch (kind) {
    case Kind::RateLimited: return "rate limited";
    case Kind::Auth: return fmt::format("auth failed: {}", message);
    case Kind::NotFound: return fmt::format("not found: {}", message);
    case Kind::Http: return fmt::format("http {}: {}", status, message);
    case Kind::Network: return fmt::format("network: {}", message);
  }
  return message;
}

// Turns a reply into its JSON or an error kind. With status 429, {"error": {"message": "slow
// down"}} gives RateLimited, and the same status with an HTML page gives Http 429.
std::expected<Json, ProbeError> read_reply(uint16_t status, std::string_view body_text,
                                           const std::expected<Json, std::string>& parsed) {
  // A body that is not JSON is reported before the status is looked at: a
  // proxy's HTML error page says nothing about the platform's rate limit.
  if (!parsed) return std::unexpected(ProbeError::http(status, fmt::format("non-json body: {}", parsed.error())));
  if (status < 400) return *parsed;

  // The raw body is the fallback, so an error reply without a text in error.message still shows
  // what the platform sent.
  std::string message(body_text);
  if (parsed->is_object()) {
    if (auto err = parsed->find("error"); err != parsed->end() && err->is_object()) {
      if (auto m = err->find("message"); m != err->end() && m->is_string()) message = m->get<std::string>();
    }
  }
  switch (status) {
    case 401:
    case 403: return std::unexpected(ProbeError::auth(std::move(message)));
    case 404: return std::unexpected(ProbeError::not_found(std::move(message)));
    case 429: return std::unexpected(ProbeError::rate_limited());
    default: return std::unexpected(ProbeError::http(status, std::move(message)));
  }
}

Json build_chat_body(std::string_view model, std::string_view question) {
  Json body = Json::object();
  body["model"] = model;
  body["messages"] = Json::array({Json{{"role", "user"}, {"content", question}}});
  body["max_tokens"] = 2048;
  return body;
}

// Returns true when the body was changed. A name it does not know, among them the catalog's
// "responses:web_search" and "tools:search_rag", leaves the body as it was and returns false. The
// strings have to equal the catalog's web_variant byte for byte, so a rename there must be made
// here too.
bool apply_web_variant(Json& body, std::string_view web_variant) {
  if (web_variant == "enable_search=true") {
    body["enable_search"] = true;
  } else if (web_variant == "builtin:$web_search") {
    // The inner double braces make "function" an object, {"name": "$web_search"}; with single
    // braces the library would build the array ["name", "$web_search"].
    body["tools"] = Json::array({Json{{"type", "builtin_function"}, {"function", {{"name", "$web_search"}}}}});
    body["tool_choice"] = "auto";
  } else if (web_variant == "tool:web_search(zhipu)") {
    body["tools"] = Json::array({Json{{"type", "web_search"}, {"web_search", {{"enable", true}}}}});
  } else if (web_variant == "enable_enhancement=true") {
    body["enable_enhancement"] = true;
  } else {
    return false;
  }
  return true;
}

Json build_responses_body(std::string_view model, std::string_view question) {
  Json body = Json::object();
  body["model"] = model;
  body["input"] = question;
  body["tools"] = Json::array({Json{{"type", "web_search"}}});
  body["max_output_tokens"] = 2048;
  return body;
}

Json build_search_body(std::string_view question) {
  return Json{{"query", question}, {"count", 8}, {"need_content", false}};
}

// An entry without a usable url is dropped, because it could not be cited, while a missing title
// or text just stays empty. A reply of another shape gives an empty list, not an error.
std::vector<SearchResult> parse_search_results(const Json& reply) {
  std::vector<SearchResult> results;
  if (!reply.is_object()) return results;
  auto list = reply.find("results");
  if (list == reply.end() || !list->is_array()) return results;
  for (const Json& item : *list) {
    if (!item.is_object()) continue;
    auto url = item.find("url");
    if (url == item.end() || !url->is_string() || url->get_ref<const std::string&>().empty()) continue;
    SearchResult r;
    r.url = url->get<std::string>();
    if (auto t = item.find("title"); t != item.end() && t->is_string()) r.title = t->get<std::string>();
    // "summary" wins whenever it is present, even when it is not a text.
    auto text = item.find("summary");
    if (text == item.end()) text = item.find("snippet");
    if (text != item.end() && text->is_string()) r.text = text->get<std::string>();
    results.push_back(std::move(r));
  }
  return results;
}

// Each result becomes one line numbered from 1, as in "[1] title（url）text", and the lines follow
// the question in the user message. The system message asks for source links in the answer, which
// is where parse_chat_answer finds citations. With no results the question is still sent, with an
// empty list.
Json build_search_answer_body(std::string_view model, std::string_view question,
                              const std::vector<SearchResult>& results) {
  std::string context;
  for (std::size_t i = 0; i < results.size(); ++i) {
    context += fmt::format("[{}] {}（{}）{}\n", i + 1, results[i].title, results[i].url, results[i].text);
  }
  Json body = Json::object();
  body["model"] = model;
  body["messages"] = Json::array({
      Json{{"role", "system"},
           {"content",
            "你是联网搜索助手。请依据用户提供的搜索结果回答其问题；引用信息时在句末标注对应来源链接；"
            "搜索结果未覆盖的部分可如实说明。"}},
      Json{{"role", "user"}, {"content", fmt::format("问题：{}\n\n搜索结果：\n{}", question, context)}},
  });
  body["max_tokens"] = 2048;
  return body;
}

// A reply without text gives an answer with empty content rather than an error, and its token
// counts are still read.
ProbeAnswer parse_chat_answer(const Json& reply) {
  ProbeAnswer answer;
  static const Json::json_pointer kContent("/choices/0/message/content");
  if (reply.is_object() && reply.contains(kContent)) {
    const Json& content = reply.at(kContent);
    if (content.is_string()) answer.content = content.get<std::string>();
  }
  read_usage(reply, answer);
  answer.citations = url::extract_urls(answer.content);
  return answer;
}

// Joins the text parts of the message items in order without a separator: parts "A" and "B" give
// "AB". Items of other types, such as tool calls, add nothing to the content.
ProbeAnswer parse_responses_answer(const Json& reply) {
  ProbeAnswer answer;
  if (reply.is_object()) {
    if (auto output = reply.find("output"); output != reply.end() && output->is_array()) {
      for (const Json& item : *output) {
        if (!item.is_object()) continue;
        auto type = item.find("type");
        if (type == item.end() || *type != "message") continue;
        auto parts = item.find("content");
        if (parts == item.end() || !parts->is_array()) continue;
        for (const Json& part : *parts) {
          if (!part.is_object()) continue;
          if (auto t = part.find("text"); t != part.end() && t->is_string()) {
            answer.content += t->get_ref<const std::string&>();
          }
        }
      }
    }
  }
  read_usage(reply, answer);
  // Sources sit in annotations and tool results as well as in the text, so the
  // whole reply is scanned.
  auto urls = url::extract_urls(dump_compact(reply));
  std::erase_if(urls, [](const std::string& u) { return url::is_image_url(u); });
  // std::unique removes only neighbouring duplicates, so the sort has to come first.
  std::sort(urls.begin(), urls.end());
  urls.erase(std::unique(urls.begin(), urls.end()), urls.end());
  answer.citations = std::move(urls);
  return answer;
}

// Adds result links not yet cited: with b cited and results c, a, c and b, the list becomes a, b,
// c. The sort covers the whole list, so the order in which the answer cited its links is lost.
void add_search_citations(std::vector<std::string>& citations, const std::vector<SearchResult>& results) {
  std::unordered_set<std::string> seen(citations.begin(), citations.end());
  for (const auto& r : results) {
    if (url::is_image_url(r.url)) continue;
    if (!seen.insert(r.url).second) continue;
    citations.push_back(r.url);
  }
  std::sort(citations.begin(), citations.end());
}

// A failed send is Network whatever its cause, including a body that broke off after the head
// arrived; with a reply in hand, read_reply decides.
std::expected<Json, ProbeError> post_probe(const http::Client& client, const PlatformEntry& platform,
                                           std::string_view path, std::string_view api_key, const Json& body,
                                           const CancelToken* cancel) {
  auto reply = post_model_json(client, platform, path, api_key, dump_compact(body), {std::nullopt, cancel});
  if (!reply) return std::unexpected(ProbeError::network(reply.error().message));
  return read_reply(reply->status, reply->text(), reply->json());
}

// ---- model list and connection test ----

Result<std::vector<std::string>> read_model_list(const Json& reply) {
  std::vector<std::string> ids;
  if (reply.is_object()) {
    if (auto data = reply.find("data"); data != reply.end() && data->is_array()) {
      for (const Json& item : *data) {
        if (!item.is_object()) continue;
        if (auto id = item.find("id"); id != item.end() && id->is_string()) ids.push_back(id->get<std::string>());
      }
    }
  }
  // An empty list counts as a failure, so a caller that gets a list can rely on at least one
  // entry. Duplicate ids stay.
  if (ids.empty()) return fail("列表为空（响应格式异常），可直接手填模型 ID");
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Path and body must be built for the same mode, since the two interfaces use different fields.
std::string connection_test_path(ProbeMode mode) {
  return std::string(mode == ProbeMode::Responses ? kResponsesPath : kChatPath);
}

Json connection_test_body(ProbeMode mode, std::string_view model) {
  Json body = Json::object();
  body["model"] = model;
  if (mode == ProbeMode::Responses) {
    body["input"] = kTestPrompt;
    body["max_output_tokens"] = 256;
  } else {
    body["messages"] = Json::array({Json{{"role", "user"}, {"content", kTestPrompt}}});
    body["max_tokens"] = 8;
  }
  return body;
}

// A status below 400 is not enough for a pass: the reply must also have the structure of its mode,
// a non-empty output array or a first choice with content. Error statuses get a message for the
// user by cause, and `latency_ms` shows up only in the success text.
ConnectionVerdict read_connection_test(ProbeMode mode, uint16_t status, std::string_view body_text,
                                       std::string_view model, uint64_t latency_ms) {
  const std::optional<Json> parsed = parse_json(body_text);
  if (status < 400) {
    bool ok = false;
    if (parsed) {
      if (mode == ProbeMode::Responses) {
        auto output = parsed->is_object() ? parsed->find("output") : parsed->end();
        ok = parsed->is_object() && output != parsed->end() && output->is_array() && !output->empty();
      } else {
        // Only the presence of the field counts, so content that is empty or null, or cut short by
        // the 8-token limit, still passes.
        ok = parsed->contains(Json::json_pointer("/choices/0/message/content"));
      }
    }
    if (ok) return {true, fmt::format("{} 连接正常：{} 响应 {}ms", error_texts::kConnectionOkMark, model, latency_ms)};
    return {false, fmt::format("{} 服务端 200 但响应结构异常（模型可能不支持），建议换模型 ID",
                               error_texts::kConnectionWarningMark)};
  }

  // Used by the default case alone, where it is cut again to 100 characters; error.message
  // replaces it when that is a text.
  std::string detail = text::cut_chars(body_text, 120);
  if (parsed) {
    static const Json::json_pointer kMessage("/error/message");
    if (parsed->contains(kMessage) && parsed->at(kMessage).is_string())
      detail = parsed->at(kMessage).get<std::string>();
  }
  switch (status) {
    case 401:
    case 403: return {false, fmt::format("{} Key 无效或无权限（HTTP {}）", error_texts::kConnectionFailedMark, status)};
    case 404:
      return {false, fmt::format("{} 模型不存在或未开通：{}（HTTP 404）", error_texts::kConnectionFailedMark, model)};
    case 429:
      return {false, fmt::format("{} Key 有效但触发限速（429），稍后重试", error_texts::kConnectionWarningMark)};
    default:
      return {false,
              fmt::format("{} HTTP {}: {}", error_texts::kConnectionFailedMark, status, text::cut_chars(detail, 100))};
  }
}

}  // namespace kelvarine::probe

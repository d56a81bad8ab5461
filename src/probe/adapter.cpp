#include "probe/adapter.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "probe/catalog.h"
#include "support/http.h"
#include "support/log.h"

namespace kelvarine::probe {

namespace {

// ByteDance serves the images of its assistants' answers from this CDN.
constexpr std::string_view kArkImageCdn = "byteimg.com";

constexpr std::string_view kUrlPunctuation = ".-/_?#&=%~:[]@!$'()*+,;";

bool is_url_char(unsigned char c) {
  if (c >= 0x80) return false;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return kUrlPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_trailing_junk(char c) { return c == ')' || c == ',' || c == '.' || c == ']' || c == '\''; }

bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// A JSON integer that is not negative, else 0.
uint64_t token_count(const Json& usage, const char* key) {
  if (!usage.is_object()) return 0;
  auto it = usage.find(key);
  if (it == usage.end()) return 0;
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

std::vector<std::string> extract_urls(std::string_view text) {
  std::vector<std::string> urls;
  // The next occurrence of each scheme at or after the search position, found
  // again only once the position has passed it: every byte is searched at most
  // once per scheme, so the time stays linear in the text however many
  // addresses it holds.
  std::size_t plain = text.find("http://");
  std::size_t secure = text.find("https://");
  std::size_t pos = 0;
  while (pos < text.size() && urls.size() < kMaxUrlsPerText) {
    if (plain != std::string_view::npos && plain < pos) plain = text.find("http://", pos);
    if (secure != std::string_view::npos && secure < pos) secure = text.find("https://", pos);
    const std::size_t start = std::min(plain, secure);
    if (start == std::string_view::npos) break;

    std::size_t end = start;
    while (end < text.size() && is_url_char(static_cast<unsigned char>(text[end]))) ++end;
    std::size_t kept = end;
    while (kept > start && is_trailing_junk(text[kept - 1])) --kept;
    if (kept - start >= 11) urls.emplace_back(text.substr(start, kept - start));

    pos = std::max(end, start + 8);
    while (pos < text.size() && is_utf8_continuation(static_cast<unsigned char>(text[pos]))) ++pos;
  }
  return urls;
}

bool is_image_url(std::string_view url) {
  if (url.find(kArkImageCdn) != std::string_view::npos) return true;
  for (std::string_view ext : {".gif", ".png", ".jpg", ".jpeg", ".webp"}) {
    if (url.find(ext) != std::string_view::npos) return true;
  }
  return false;
}

std::expected<Json, ProbeError> read_reply(uint16_t status, std::string_view body_text,
                                           const std::expected<Json, std::string>& parsed) {
  // A body that is not JSON is reported before the status is looked at: a
  // proxy's HTML error page says nothing about the platform's rate limit.
  if (!parsed) return std::unexpected(ProbeError::http(status, fmt::format("non-json body: {}", parsed.error())));
  if (status < 400) return *parsed;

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

bool apply_web_variant(Json& body, std::string_view web_variant) {
  if (web_variant == "enable_search=true") {
    body["enable_search"] = true;
  } else if (web_variant == "builtin:$web_search") {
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

ProbeAnswer parse_chat_answer(const Json& reply) {
  ProbeAnswer answer;
  static const Json::json_pointer kContent("/choices/0/message/content");
  if (reply.is_object() && reply.contains(kContent)) {
    const Json& content = reply.at(kContent);
    if (content.is_string()) answer.content = content.get<std::string>();
  }
  read_usage(reply, answer);
  answer.citations = extract_urls(answer.content);
  return answer;
}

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
  auto urls = extract_urls(dump_compact(reply));
  std::erase_if(urls, [](const std::string& u) { return is_image_url(u); });
  std::sort(urls.begin(), urls.end());
  urls.erase(std::unique(urls.begin(), urls.end()), urls.end());
  answer.citations = std::move(urls);
  return answer;
}

void add_search_citations(std::vector<std::string>& citations, const std::vector<SearchResult>& results) {
  std::unordered_set<std::string> seen(citations.begin(), citations.end());
  for (const auto& r : results) {
    if (is_image_url(r.url)) continue;
    if (!seen.insert(r.url).second) continue;
    citations.push_back(r.url);
  }
  std::sort(citations.begin(), citations.end());
}

namespace {

constexpr std::string_view kLog = "kelvarine::probe::adapter";

using AskResult = std::expected<ProbeAnswer, ProbeError>;

class HttpProbeAdapter final : public ProbeAdapter {
 public:
  explicit HttpProbeAdapter(http::Client client) : client_(std::move(client)) {}

  AskResult ask(const PlatformEntry& platform, std::string_view api_key, std::string_view model,
                std::string_view question, const CancelToken* cancel) const override {
    switch (platform.probe_mode) {
      case 2: return search_then_answer(platform, api_key, model, question, cancel);
      case 1: return responses(platform, api_key, model, question, cancel);
      default: return chat_with_variant(platform, api_key, model, question, cancel);
    }
  }

 private:
  std::expected<Json, ProbeError> post_json(const std::string& url, std::string_view api_key, const Json& body,
                                            const CancelToken* cancel) const {
    auto reply =
        client_.post_json(url, body, {{"authorization", fmt::format("Bearer {}", api_key)}}, std::nullopt, cancel);
    if (!reply) return std::unexpected(ProbeError::network(reply.error().message));
    return read_reply(reply->status, reply->text(), reply->json());
  }

  AskResult chat_with_variant(const PlatformEntry& platform, std::string_view api_key, std::string_view model,
                              std::string_view question, const CancelToken* cancel) const {
    const std::string url = platform.base_url + "/chat/completions";
    Json body = build_chat_body(model, question);
    const bool applied = apply_web_variant(body, platform.web_variant);
    auto reply = post_json(url, api_key, body, cancel);
    if (!reply && applied && reply.error().kind == ProbeError::Kind::Http && reply.error().status == 400 &&
        !(cancel && cancel->is_cancelled())) {
      log::warn(kLog, "[Probe] {} 联网变体 \"{}\" 被平台拒绝（400），自动降级为无联网基线重试", platform.name,
                platform.web_variant);
      reply = post_json(url, api_key, build_chat_body(model, question), cancel);
    }
    if (!reply) return std::unexpected(std::move(reply.error()));
    return parse_chat_answer(*reply);
  }

  AskResult responses(const PlatformEntry& platform, std::string_view api_key, std::string_view model,
                      std::string_view question, const CancelToken* cancel) const {
    auto reply = post_json(platform.base_url + "/responses", api_key, build_responses_body(model, question), cancel);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return parse_responses_answer(*reply);
  }

  AskResult search_then_answer(const PlatformEntry& platform, std::string_view api_key, std::string_view model,
                               std::string_view question, const CancelToken* cancel) const {
    auto search = post_json(platform.base_url + "/v1/tools/search", api_key, build_search_body(question), cancel);
    if (!search) {
      if (cancel && cancel->is_cancelled()) return std::unexpected(std::move(search.error()));
      log::warn(kLog, "[Probe] {} 搜索步失败（{}），降级为无联网基线重试", platform.name, search.error().display());
      return chat_with_variant(platform, api_key, model, question, cancel);
    }
    const auto results = parse_search_results(*search);
    if (results.empty()) {
      log::warn(kLog, "[Probe] {} 搜索步零结果，降级为无联网基线重试", platform.name);
      return chat_with_variant(platform, api_key, model, question, cancel);
    }
    auto reply = post_json(platform.base_url + "/chat/completions", api_key,
                           build_search_answer_body(model, question, results), cancel);
    if (!reply) return std::unexpected(std::move(reply.error()));
    ProbeAnswer answer = parse_chat_answer(*reply);
    add_search_citations(answer.citations, results);
    return answer;
  }

  http::Client client_;
};

}  // namespace

std::shared_ptr<const ProbeAdapter> make_probe_adapter(const http::Client& client) {
  return std::make_shared<HttpProbeAdapter>(client);
}

}  // namespace kelvarine::probe

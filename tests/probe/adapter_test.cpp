/*
 * Checks, without any network, how request bodies are built and how platform replies are read.
 * Bodies are compared as whole JSON values, so an extra or missing key fails just as a wrong value
 * does. Replies are built in the test, either from fixed JSON or from a seeded generator, and pass
 * through the readers that pick out text, token counts, citations and search results. The two
 * table suites feed their rows to one test body each, so a new case normally needs only a new row.
 */
#include "probe/model_client.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "support/url_scan.h"
#include "support/url_text.h"

namespace kelvarine::probe {
namespace {

using testing::random_url_text;
using Urls = std::vector<std::string>;

TEST(ExtractUrlsScan, ResponsesCitationsFilterSortAndDedupeAsBefore) {
  // The fixed seed yields the same generator sequence on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    // URL text goes both into a message and into the note of a web_search_call, because citations
    // are collected from the whole reply and not just from the answer text.
    Json reply = {{"output", Json::array({Json{{"type", "message"},
                                               {"content", Json::array({Json{{"text", random_url_text(rng, 40)}}})}},
                                          Json{{"type", "web_search_call"}, {"note", random_url_text(rng, 40)}}})}};
    // The expected list comes from the serialized reply, the same text that the failure message
    // prints. JSON quotes and escapes can affect where a URL ends, so scanning the two raw strings
    // could give another result.
    Urls expected = url::extract_urls(dump_compact(reply));
    std::erase_if(expected, [](const std::string& u) { return url::is_image_url(u); });
    // Sorting must come before unique, which drops only neighbouring equal entries.
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    ASSERT_EQ(parse_responses_answer(reply).citations, expected) << dump_compact(reply);
  }
}

// One row of the reply table. The display text is compared only when a kind is set, so success
// rows leave it empty.
struct ReplyCase {
  std::string name;
  uint16_t status;
  std::string body;
  std::optional<ProbeError::Kind> kind;  // none: success
  std::string display;
};

// Cases print as their name in test names and failure messages.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReadReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReadReply, MapsStatusAndBodyToErrorKind) {
  const auto& c = GetParam();
  // Starts as a parse failure with a fixed text and is replaced only if the body parses. The rows
  // with an HTML body can therefore expect this exact text, whatever wording the real parser uses.
  std::expected<Json, std::string> parsed = std::unexpected(std::string("syntax error at line 1, column 1"));
  if (auto j = parse_json(c.body)) parsed = *j;
  auto r = read_reply(c.status, c.body, parsed);
  // A success row returns here, since r then holds no error and the checks below would have
  // nothing valid to read.
  if (!c.kind) {
    ASSERT_TRUE(r.has_value()) << r.error().display();
    return;
  }
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, *c.kind);
  EXPECT_EQ(r.error().display(), c.display);
}

using K = ProbeError::Kind;
// The order of the checks shows in the rows. A body that is not JSON gives Http even for 200 and
// 429, so 429 counts as RateLimited only with a JSON body. After that, 401 and 403 give Auth, 404
// gives NotFound and the other failures shown give Http. The detail is error.message if that is a
// string, otherwise the raw body: {"error":"nope"} with 403 reads "auth failed: " followed by the
// whole body. Row names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadReply,
    ::testing::Values(
        ReplyCase{"ok", 200, R"({"choices":[]})", std::nullopt, ""},
        ReplyCase{"redirect_status_below_400_is_ok", 302, R"({})", std::nullopt, ""},
        ReplyCase{"rate_limited", 429, R"({"error":{"message":"slow down"}})", K::RateLimited, "rate limited"},
        ReplyCase{"rate_limited_html_is_http", 429, "<html>busy</html>", K::Http,
                  "http 429: non-json body: syntax error at line 1, column 1"},
        ReplyCase{"ok_status_html_is_http", 200, "<html>", K::Http,
                  "http 200: non-json body: syntax error at line 1, column 1"},
        ReplyCase{"auth_401_message", 401, R"({"error":{"message":"bad key"}})", K::Auth, "auth failed: bad key"},
        ReplyCase{"auth_403_without_message", 403, R"({"error":"nope"})", K::Auth, R"(auth failed: {"error":"nope"})"},
        ReplyCase{"not_found", 404, R"({"error":{"message":"no model"}})", K::NotFound, "not found: no model"},
        ReplyCase{"server_error_raw_body", 500, R"({"detail": 1})", K::Http, R"(http 500: {"detail": 1})"},
        ReplyCase{"message_not_a_string", 502, R"({"error":{"message":7}})", K::Http,
                  R"(http 502: {"error":{"message":7}})"},
        ReplyCase{"bad_request", 400, R"({"error":{"message":"bad tools"}})", K::Http, "http 400: bad tools"}),
    [](const auto& info) { return info.param.name; });

TEST(ProbeError, NetworkDisplay) { EXPECT_EQ(ProbeError::network("timed out").display(), "network: timed out"); }

TEST(ChatBody, HasOnlyModelMessagesAndMaxTokens) {
  EXPECT_EQ(build_chat_body("m", "问?"),
            Json::parse(R"({"model":"m","messages":[{"role":"user","content":"问?"}],"max_tokens":2048})"));
}

struct VariantCase {
  std::string name;
  std::string variant;
  // The expected return value of apply_web_variant. When it is false, extra is empty, so the body
  // must come back unchanged.
  bool applied;
  Json extra;  // keys added to the plain body
};

// Cases print as their name in test names and failure messages.
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class WebVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(WebVariant, ChangesBodyExactly) {
  const auto& c = GetParam();
  Json body = build_chat_body("m", "q");
  // A second plain body, built separately, because apply_web_variant changes its argument in
  // place.
  Json expected = build_chat_body("m", "q");
  for (auto& [k, v] : c.extra.items()) expected[k] = v;
  EXPECT_EQ(apply_web_variant(body, c.variant), c.applied);
  EXPECT_EQ(body, expected);
}

// A label must match as a whole: "enable_search=true" with a trailing space is refused.
// "tools:search_rag" is a label that adds nothing to the body.
INSTANTIATE_TEST_SUITE_P(
    Table, WebVariant,
    ::testing::Values(
        VariantCase{"qwen", "enable_search=true", true, Json::parse(R"({"enable_search":true})")},
        VariantCase{"kimi", "builtin:$web_search", true,
                    Json::parse(R"({"tools":[{"type":"builtin_function","function":{"name":"$web_search"}}],
                                    "tool_choice":"auto"})")},
        VariantCase{"zhipu", "tool:web_search(zhipu)", true,
                    Json::parse(R"({"tools":[{"type":"web_search","web_search":{"enable":true}}]})")},
        VariantCase{"yuanbao", "enable_enhancement=true", true, Json::parse(R"({"enable_enhancement":true})")},
        VariantCase{"deepseek_label", "tools:search_rag", false, Json::object()},
        VariantCase{"not_exact", "enable_search=true ", false, Json::object()}),
    [](const auto& info) { return info.param.name; });

// This body uses input and max_output_tokens where the chat body uses messages and max_tokens.
TEST(ResponsesBody, CarriesWebSearchTool) {
  EXPECT_EQ(build_responses_body("doubao", "q"),
            Json::parse(R"({"model":"doubao","input":"q","tools":[{"type":"web_search"}],"max_output_tokens":2048})"));
}

TEST(ChatAnswer, ReadsContentUsageAndCitations) {
  auto a = parse_chat_answer(Json::parse(
      R"({"choices":[{"message":{"content":"看 https://a.example.com/x 和 https://a.example.com/x"}}],
          "usage":{"prompt_tokens":12,"completion_tokens":34}})"));
  EXPECT_EQ(a.content, "看 https://a.example.com/x 和 https://a.example.com/x");
  // Chat citations keep their order and repeats, unlike those of parse_responses_answer, which are
  // sorted and unique.
  EXPECT_EQ(a.citations, (Urls{"https://a.example.com/x", "https://a.example.com/x"}));
  EXPECT_EQ(a.prompt_tokens, 12u);
  EXPECT_EQ(a.completion_tokens, 34u);
}

// Counts that are not whole numbers of zero or more, here -1 and 3.5, read as 0. Null content and
// a reply that is an array at the top level both give empty text instead of an exception.
TEST(ChatAnswer, ToolCallOrOddUsageGivesEmptyAndZero) {
  auto a = parse_chat_answer(Json::parse(
      R"({"choices":[{"message":{"content":null,"tool_calls":[{}]}}],
          "usage":{"prompt_tokens":-1,"completion_tokens":3.5}})"));
  EXPECT_EQ(a.content, "");
  EXPECT_TRUE(a.citations.empty());
  EXPECT_EQ(a.prompt_tokens, 0u);
  EXPECT_EQ(a.completion_tokens, 0u);
  EXPECT_EQ(parse_chat_answer(Json::parse("[]")).content, "");
}

// Only items whose type is exactly "message" add text, so "Message" is ignored. Within a message,
// a part without text adds nothing, and a part with text but no type still counts. The parts are
// joined with no separator; the space before the last character belongs to the first part.
TEST(ResponsesAnswer, JoinsMessageTextsAndScansWholeReply) {
  Json reply = Json::parse(R"({
    "output":[
      {"type":"web_search_call","action":{"url":"https://b.example.com/src"}},
      {"type":"message","content":[{"type":"output_text","text":"甲 https://z.example.com/p ",
         "annotations":[{"url":"https://z.example.com/p"},{"url":"https://img.example.com/x.png"}]},
         {"type":"refusal"},{"text":"乙"}]},
      {"type":"Message","content":[{"text":"ignored"}]}
    ],
    "usage":{"input_tokens":5,"output_tokens":6}})");
  auto a = parse_responses_answer(reply);
  EXPECT_EQ(a.content, "甲 https://z.example.com/p 乙");
  // The first URL comes from the search call's action, which is no part of the answer text. The
  // second occurs in the text and in an annotation but is listed once, and the .png link is
  // dropped as an image.
  EXPECT_EQ(a.citations, (Urls{"https://b.example.com/src", "https://z.example.com/p"}));
  EXPECT_EQ(a.prompt_tokens, 0u);  // other usage keys are not read
  EXPECT_EQ(a.completion_tokens, 0u);
}

// Five entries give three results: the one with an empty url and the one that is no object are
// skipped. A title that is not a string becomes empty. The snippet is used only when the summary
// key is absent, so the null summary of the last entry gives "" and not "nc".
TEST(SearchResults, KeepsUsableEntriesAndPrefersSummary) {
  Json reply = Json::parse(R"({"results":[
    {"url":"https://a.example.com","title":"A","summary":"sa","snippet":"na"},
    {"url":"","title":"empty url"},
    "not an object",
    {"url":"https://b.example.com","title":5,"snippet":"nb"},
    {"url":"https://c.example.com","summary":null,"snippet":"nc"}
  ]})");
  EXPECT_EQ(parse_search_results(reply), (std::vector<SearchResult>{{"A", "https://a.example.com", "sa"},
                                                                    {"", "https://b.example.com", "nb"},
                                                                    {"", "https://c.example.com", ""}}));
  // An object where the array belongs gives an empty list, not an error.
  EXPECT_TRUE(parse_search_results(Json::parse(R"({"results":{}})")).empty());
}

// Numbering starts at 1 in list order. An empty title still leaves the space after the number, and
// an empty summary leaves nothing after the closing bracket.
TEST(SearchAnswerBody, NumbersResultsWithFullWidthBrackets) {
  Json body = build_search_answer_body("deepseek-chat", "Q",
                                       {{"T1", "https://a.example.com", "x"}, {"", "https://b.example.com", ""}});
  EXPECT_EQ(body["model"], "deepseek-chat");
  EXPECT_EQ(body["max_tokens"], 2048);
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][1]["content"],
            "问题：Q\n\n搜索结果：\n[1] T1（https://a.example.com）x\n[2] （https://b.example.com）\n");
}

// The two equal citations present beforehand both stay, but no third is added. The new address is
// added once though it is listed twice, and the .jpg link is left out. Sorting then puts the new
// address first.
TEST(SearchCitations, MergesWithoutNewDuplicatesAndSorts) {
  Urls citations{"https://b.example.com", "https://b.example.com"};
  add_search_citations(citations, {{"", "https://a.example.com", ""},
                                   {"", "https://b.example.com", ""},
                                   {"", "https://c.example.com/x.jpg", ""},
                                   {"", "https://a.example.com", ""}});
  EXPECT_EQ(citations, (Urls{"https://a.example.com", "https://b.example.com", "https://b.example.com"}));
}

}  // namespace
}  // namespace kelvarine::probe

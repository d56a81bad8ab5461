/*
 * Drives the HTTP client against scripted servers running in the same process and checks both
 * ends: the reply or error the caller gets, and the requests the server logged. An error status is
 * still a reply, while a failed transfer yields an error with a kind, a message and, once a head
 * has arrived, the status. Tests script their answers before sending, since replies pushed for one
 * path are handed out in order and a fallback answers repeatedly. Request counts show whether a
 * refused call ever left the client. The proxy test changes environment variables, which the whole
 * process shares.
 */
#include "support/http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/eventually.h"

namespace kelvarine {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::ScriptedServer;

// A port on which nothing listens any more.
int closed_port() {
  // The port is copied into the return value before the server is destroyed on leaving the
  // function, so the caller gets a number that was just in use and has been given up.
  ScriptedServer s;
  return s.port();
}

TEST(Http, SendsRequestAndReadsReply) {
  ScriptedServer server;
  server.push("/v1/echo", [] {
    auto r = ScriptedReply::json(201, {{"ok", true}});
    // The same name is sent twice in different case, so the lookup of "X-TRACE" below checks two
    // rules at once: case is ignored, and the last value, "b", wins.
    r.headers = {{"X-Trace", "a"}, {"x-trace", "b"}};
    return r;
  }());
  http::ClientOptions options;
  options.user_agent = "Kelvarine/test";
  http::Client client(options);
  // The reply was scripted for the path alone; the query does not take part in the match and is
  // logged separately as "x=1".
  auto reply = client.post_json(server.origin() + "/v1/echo?x=1", Json{{"q", "品牌"}}, {{"authorization", "Bearer k"}});
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 201);
  EXPECT_TRUE(reply->is_success());
  EXPECT_EQ(reply->header("X-TRACE"), "b");
  EXPECT_EQ(reply->json().value(), (Json{{"ok", true}}));

  const auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].query, "x=1");
  EXPECT_EQ(log[0].header("authorization"), "Bearer k");
  // The caller passed only an authorization header, so this one has to come from post_json itself.
  EXPECT_EQ(log[0].header("content-type"), "application/json");
  EXPECT_EQ(log[0].header("user-agent"), "Kelvarine/test");
  EXPECT_EQ(log[0].json, (Json{{"q", "品牌"}}));
}

TEST(Http, DecodesBodiesLossilyAndReportsParserErrors) {
  ScriptedServer server;
  // Neither byte can occur in UTF-8, and each becomes its own U+FFFD, giving two in the decoded
  // text. The space after \xfe also ends the escape: a hex digit directly behind it, such as the
  // "e" of "end", would be read as part of it.
  server.push("/", ScriptedReply::text(200, "ok \xff\xfe end"));
  server.push("/", ScriptedReply::text(200, "<html>"));
  http::Client client;
  auto first = client.get(server.origin() + "/");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text(), "ok \uFFFD\uFFFD end");
  auto second = client.get(server.origin() + "/");
  ASSERT_TRUE(second);
  auto parsed = second->json();
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "不是有效的 JSON（第 1 行第 1 列）");
}

TEST(Http, ErrorStatusIsAReplyUntilTheCallerAsksForIt) {
  ScriptedServer server;
  server.push("/x", ScriptedReply::json(404, {{"error", "nope"}}));
  auto reply = http::Client().get(server.origin() + "/x");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404);
  // This call is what turns the 404 into an error; until then the reply is a success value whose
  // status and body can be read.
  auto checked = http::error_for_status(*reply);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, http::ErrorKind::Status);
  EXPECT_EQ(checked.error().status, 404);
}

// The updater's texts and the ownership check's read the same phrases.
TEST(Http, StatusTextsCarryTheStandardReasonPhrase) {
  // Codes without a phrase, such as 299 and 0, get a placeholder, so the text never ends after the
  // number. The phrase for 203 is expected without a hyphen.
  const std::vector<std::pair<uint16_t, std::string>> cases = {
      {404, "404 Not Found"},
      {500, "500 Internal Server Error"},
      {103, "103 Early Hints"},
      {203, "203 Non Authoritative Information"},
      {418, "418 I'm a teapot"},
      {511, "511 Network Authentication Required"},
      {299, "299 <unknown status code>"},
      {0, "0 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(http::status_with_reason(status), text);
  EXPECT_EQ(http::reason_phrase(404), "Not Found");
}

TEST(Http, ErrorKindsAndTextsWithoutTheAddress) {
  ScriptedServer server;
  // Three replies are queued for one path, and the first three cases below request exactly that
  // path. The order of the pushes must therefore match the order of the table: hang, redirect to
  // ftp, redirect to file.
  auto hang = ScriptedReply{};
  hang.hang = true;
  server.push("/secret-path", hang);
  auto redirect_ftp = ScriptedReply::text(302, "");
  redirect_ftp.headers = {{"Location", "ftp://127.0.0.1/secret-path"}};
  server.push("/secret-path", redirect_ftp);
  auto redirect_file = ScriptedReply::text(302, "");
  redirect_file.headers = {{"Location", "file:///etc/passwd"}};
  server.push("/secret-path", redirect_file);

  struct Case {
    std::string name;
    std::string url;
    http::ErrorKind kind;
  };
  // The query holds a recognizable value, so that a leak of the address into an error message can
  // be found by a plain text search.
  const std::string query = "?access_token=SECRET123";
  const std::vector<Case> cases = {
      {"timeout", server.origin() + "/secret-path" + query, http::ErrorKind::Timeout},
      {"redirect to ftp", server.origin() + "/secret-path" + query, http::ErrorKind::Other},
      {"redirect to file", server.origin() + "/secret-path" + query, http::ErrorKind::Other},
      {"refused", "http://127.0.0.1:" + std::to_string(closed_port()) + "/secret-path" + query,
       http::ErrorKind::Connection},
      {"ftp address", "ftp://127.0.0.1/secret-path" + query, http::ErrorKind::Other},
      {"file address", "file:///secret-path", http::ErrorKind::Other},
      {"no scheme", "127.0.0.1/secret-path", http::ErrorKind::Other},
  };
  http::ClientOptions options;
  // Ends the hanging case quickly. The other cases are expected to fail for their own reason,
  // which the differing error kinds confirm.
  options.timeout = 300ms;
  http::Client client(options);
  for (const auto& c : cases) {
    auto reply = client.get(c.url);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error().kind, c.kind) << c.name << ": " << reply.error().message;
    EXPECT_FALSE(reply.error().message.empty()) << c.name;
    // Path and query are searched for separately, because a message could drop one and still show
    // the other. The path appears in every case, including those whose scheme is refused.
    EXPECT_EQ(reply.error().message.find("secret-path"), std::string::npos) << reply.error().message;
    EXPECT_EQ(reply.error().message.find("SECRET123"), std::string::npos) << reply.error().message;
  }
  server.release_hangs();
  // Only the three http requests reached the server; the refused schemes never left the client.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(Http, FollowsHttpRedirectsOnlyWhenAllowed) {
  ScriptedServer server;
  auto moved = ScriptedReply::text(302, "");
  moved.headers = {{"Location", "/target"}};
  // Pushed twice because both clients below ask for it once. The target is pushed only once, as
  // only the first client should get there.
  server.push("/start", moved);
  server.push("/start", moved);
  server.push("/target", ScriptedReply::text(200, "here", "text/plain"));

  auto followed = http::Client().get(server.origin() + "/start");
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "here");

  http::ClientOptions options;
  // With zero redirects allowed, the 302 itself becomes the reply; it is not reported as an error
  // about too many redirects.
  options.max_redirects = 0;
  auto kept = http::Client(options).get(server.origin() + "/start");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 302);
}

TEST(Http, SkippingErrorBodiesStopsAtTheFinalStatus) {
  struct Case {
    std::string path;
    uint16_t status;
    std::string body;
  };
  ScriptedServer server;
  auto endless_error = ScriptedReply::text(500, std::string(8192, 'e'), "text/plain");
  // The server sends the status and headers, then holds back the 8192 bytes of body. A client that
  // tried to read them would wait until its time-out.
  endless_error.hang_after_head = true;
  server.push("/error", endless_error);
  // A 302 is not a success either, but it is not the final status. The skip must not end the call
  // here, or the body "fine" behind the redirect would be lost.
  auto moved = ScriptedReply::text(302, "");
  moved.headers = {{"Location", "/ok"}};
  server.push("/moved", moved);
  // Requested twice, once through the redirect and once directly, so it has to be a fallback and
  // not a single queued reply.
  server.set_fallback("/ok", ScriptedReply::text(200, "fine", "text/plain"));

  const std::vector<Case> cases = {
      {"/error", 500, ""},  // the held-back body is never waited for
      {"/moved", 200, "fine"},
      {"/ok", 200, "fine"},
  };
  http::ClientOptions options;
  options.timeout = 60s;  // without the skip, the held-back body runs into it
  http::Client client(options);
  for (const auto& c : cases) {
    http::Request request;
    request.url = server.origin() + c.path;
    request.skip_error_body = true;
    auto reply = client.send(request);
    ASSERT_TRUE(reply) << c.path << ": " << reply.error().message;
    EXPECT_EQ(reply->status, c.status) << c.path;
    EXPECT_EQ(reply->body, c.body) << c.path;
  }
  server.release_hangs();
}

TEST(Http, BodyCapFailsOrTruncates) {
  ScriptedServer server;
  const std::string big(100000, 'x');
  server.set_fallback("/big", ScriptedReply::text(200, big, "application/octet-stream"));

  http::ClientOptions options;
  // The body is 100000 bytes against a cap of 1000. Under the default overflow choice the caller
  // gets an error and no partial body.
  options.max_body_bytes = 1000;
  auto refused = http::Client(options).get(server.origin() + "/big");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, http::ErrorKind::Other);

  // The same cap now gives a successful reply with the first 1000 bytes, and the truncated flag is
  // the caller's sign that the rest is missing.
  options.overflow = http::BodyOverflow::Truncate;
  auto cut = http::Client(options).get(server.origin() + "/big");
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_EQ(cut->status, 200);
  EXPECT_TRUE(cut->truncated);
  EXPECT_EQ(cut->body, big.substr(0, 1000));

  // A body exactly as long as the cap is not an overflow. Truncation is still selected here, so an
  // off-by-one in the limit would show up in the flag or the size.
  options.max_body_bytes = big.size();
  auto exact = http::Client(options).get(server.origin() + "/big");
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->truncated);
  EXPECT_EQ(exact->body.size(), big.size());
}

TEST(Http, PerCallTimeoutReplacesTheClientsAndKeepsTheStatusOfAStalledBody) {
  ScriptedServer server;
  auto stalled = ScriptedReply::json(200, {{"choices", Json::array()}});
  stalled.hang_after_head = true;
  server.push("/slow", stalled);
  auto late = ScriptedReply::json(200, {{"ok", true}});
  // The delay lies above the client's 100 ms, so this call can succeed only if the request's own
  // time-out replaces the client's. Taking the smaller of the two would fail.
  late.delay = 400ms;
  server.push("/late", late);

  http::ClientOptions options;
  options.timeout = 100ms;
  http::Client client(options);

  http::Request request;
  request.url = server.origin() + "/late";
  request.timeout = testing::kGenerousWait;
  auto slow_but_allowed = client.send(request);
  ASSERT_TRUE(slow_but_allowed) << slow_but_allowed.error().message;

  request.url = server.origin() + "/slow";
  request.timeout = 300ms;
  auto cut = client.send(request);
  // Released before the assertion, because a failing ASSERT leaves the test at once and would skip
  // a release placed after it.
  server.release_hangs();
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, http::ErrorKind::Timeout);
  // The head arrived before the stall, so the time-out error still carries the status 200. A
  // caller can thus tell a stalled body from a server that never answered.
  EXPECT_EQ(cut.error().status, 200);
}

TEST(Http, CancellationAbortsATransferInProgress) {
  ScriptedServer server;
  ScriptedReply hang;
  hang.hang = true;
  server.set_fallback("/hang", hang);
  http::Client client;  // no time-out: only cancellation can end the call

  CancelToken token;
  auto started = std::chrono::steady_clock::now();
  // The task uses server, client and token by reference. The future is declared after them and is
  // destroyed first, and its destructor waits for the task, so the references stay valid.
  auto call = std::async(std::launch::async, [&] {
    http::Request request;
    request.url = server.origin() + "/hang";
    request.cancel = &token;
    return client.send(request);
  });
  // Waiting until the server has seen the request ensures that the cancellation hits a running
  // transfer and not one that has yet to start.
  ASSERT_TRUE(server.wait_for_requests(1));
  token.cancel();
  // Checked with a limit first, since get() would block for as long as the transfer does.
  ASSERT_EQ(call.wait_for(testing::kGenerousWait), std::future_status::ready) << "the transfer was not aborted";
  auto reply = call.get();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, http::ErrorKind::Cancelled);

  // A token that is already cancelled sends nothing.
  http::Request again;
  again.url = server.origin() + "/hang";
  again.cancel = &token;
  auto refused = client.send(again);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, http::ErrorKind::Cancelled);
  EXPECT_EQ(server.requests().size(), 1u);
  server.release_hangs();
}

// Members are built in the order they are declared, and each needs the one before: the directory
// holds the certificate files, and the server starts with them. Destruction runs backwards, so the
// server goes before its files do. Reordering the fields would break this.
class HttpTls : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::TlsFiles tls = testing::make_self_signed_cert(dir.str(), {"api.fake.test"});
  ScriptedServer server{tls};

  std::string connect_to(const std::string& host) const {
    return host + ":443:127.0.0.1:" + std::to_string(server.port());
  }
};

TEST_F(HttpTls, VerifiesCertificatesAgainstTheGivenAuthority) {
  server.set_fallback("/ok", ScriptedReply::json(200, {{"tls", true}}));

  http::ClientOptions trusted;
  // A self-signed certificate is its own issuer, so the server's certificate file doubles as the
  // authority file.
  trusted.ca_file = tls.cert_path;
  trusted.connect_to = {connect_to("api.fake.test")};
  auto ok = http::Client(trusted).get("https://api.fake.test/ok");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->json().value(), (Json{{"tls", true}}));

  // The system's authorities do not know the self-signed certificate.
  http::ClientOptions untrusted;
  untrusted.connect_to = {connect_to("api.fake.test")};
  auto refused = http::Client(untrusted).get("https://api.fake.test/ok");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, http::ErrorKind::Connection);

  // A trusted certificate for another name is refused as well.
  http::ClientOptions wrong_name = trusted;
  // The copied options keep the authority file, which leaves the host name as the only difference
  // from the successful call. The certificate was made for api.fake.test alone.
  wrong_name.connect_to = {connect_to("other.fake.test")};
  auto mismatch = http::Client(wrong_name).get("https://other.fake.test/ok");
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind, http::ErrorKind::Connection);
  // Only the first call counts: the two refused ones fail during the handshake, before any HTTP
  // request is sent.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Http, OriginOverrideRedirectsOnlyThatOrigin) {
  ScriptedServer server;
  server.set_fallback("/api/v3/chat/completions", ScriptedReply::json(200, {{"ok", 1}}));
  http::ClientOptions options;
  // The host is written in capitals here and in lower case in the request, so origins must be
  // compared without regard to case. Only the origin is swapped; path and query arrive unchanged.
  options.origin_overrides = {{"https://ARK.example.com", server.origin()}};
  http::Client client(options);
  auto reply = client.post_json("https://ark.example.com/api/v3/chat/completions?a=b", Json::object());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 200);
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, "/api/v3/chat/completions");
  EXPECT_EQ(log[0].query, "a=b");

  // Another origin, even one that starts with the same text, is not redirected.
  auto other = client.get("https://ark.example.com.invalid/x");
  ASSERT_FALSE(other);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Http, ProxyHandlingFollowsTheCallersChoice) {
  ScriptedServer proxy;
  // A request sent through a proxy names the full URL as its target, so the answer must not depend
  // on a particular path.
  proxy.set_catch_all(ScriptedReply::text(200, "via proxy", "text/plain"));
  setenv("http_proxy", proxy.origin().c_str(), 1);
  // Either spelling, if set where the tests run, could exempt the host from the proxy and change
  // the result.
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");

  // Names under .invalid are reserved and never resolve, so a reply can only have come through the
  // proxy. The direct client further down fails on the same URL for that reason.
  auto through = http::Client().get("http://kelvarine.invalid/page");
  ASSERT_TRUE(through) << through.error().message;
  EXPECT_EQ(through->body, "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].header("host"), "kelvarine.invalid");

  // Loopback peers are reached directly even with a proxy in the environment.
  ScriptedServer local;
  local.set_fallback("/here", ScriptedReply::text(200, "direct", "text/plain"));
  auto loopback = http::Client().get(local.origin() + "/here");
  ASSERT_TRUE(loopback) << loopback.error().message;
  EXPECT_EQ(loopback->body, "direct");
  EXPECT_EQ(proxy.requests().size(), 1u);

  http::ClientOptions direct;
  direct.proxy = http::ProxyMode::Direct;
  auto refused = http::Client(direct).get("http://kelvarine.invalid/page");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, http::ErrorKind::Connection);
  EXPECT_EQ(proxy.requests().size(), 1u);
  unsetenv("http_proxy");
}

TEST(Http, OriginsAndLoopbackAddresses) {
  // An origin is the scheme and host in lower case plus an explicit port; credentials, path and
  // query are dropped. Another scheme, a missing scheme or an empty host gives no origin at all.
  const std::vector<std::pair<std::string, std::optional<std::string>>> origins = {
      {"https://API.Example.com/v1?x", "https://api.example.com"},
      {"http://user:pw@127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"HTTP://[::1]:99/x", "http://[::1]:99"},
      {"ftp://example.com/", std::nullopt},
      {"example.com/x", std::nullopt},
      {"https://:80/", std::nullopt},
  };
  for (const auto& [url, origin] : origins) EXPECT_EQ(http::origin_of(url), origin) << url;

  // The parsed host decides, not how the text begins. The whole 127 block counts, 256 is not a
  // valid octet, a longer name that merely starts with the address does not count, and whatever
  // precedes "@" is user information. The scheme must also be http or https.
  const std::vector<std::pair<std::string, bool>> loopback = {
      {"http://127.0.0.1:5000", true},      {"https://127.1.2.3/x", true},         {"http://localhost:1/", true},
      {"http://[::1]:8080/", true},         {"http://127.0.0.1.evil.com/", false}, {"http://128.0.0.1/", false},
      {"https://api.moonshot.cn", false},   {"ftp://127.0.0.1/", false},           {"http://127.0.0.256/", false},
      {"http://evil.com@127.0.0.1/", true}, {"http://127.0.0.1@evil.com/", false},
  };
  for (const auto& [url, expected] : loopback) EXPECT_EQ(http::is_loopback_url(url), expected) << url;
}

}  // namespace
}  // namespace kelvarine

// Update preferences, the manifest reader, version comparison and the update
// check against a manifest served on 127.0.0.1.
#include <gtest/gtest.h>

#include <regex>

#include "commands/dispatch.h"
#include "database/settings.h"
#include "support/json.h"
#include "support/command_call.h"
#include "support/golden.h"
#include "support/hostile_server.h"
#include "support/scripted_server.h"
#include "updater/check.h"
#include "updater/config.h"
#include "updater/session.h"

namespace kelvarine {
namespace {

using testing::ScriptedReply;
using testing::ScriptedServer;
using updater::compare_versions;
using updater::parse_version;

class UpdateCommands : public testing::CommandsOnTestDb {
 protected:
  std::string compact(const std::string& name, Json args = Json::object()) {
    auto r = call(name, std::move(args));
    if (!r) return "error: " + r.error();
    return dump_compact(*r);
  }
  void store(const std::string& value) { ASSERT_TRUE(database::set_setting(db.pool(), "update_config", value)); }
  std::optional<std::string> stored() { return database::get_setting(db.pool(), "update_config").value(); }
};

TEST_F(UpdateCommands, StoredTextsReadStrictly) {
  const std::string defaults = R"({"auto_check_on_startup":true,"last_check_time":null,"skip_version":null})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"last_check_time":1700000000})",
       R"({"auto_check_on_startup":true,"last_check_time":1700000000,"skip_version":null})"},
      {R"({"auto_check_on_startup":null,"skip_version":"0.2.0"})", defaults},
      {R"({"skip_version":"0.2.0","skip_version":"0.3.0"})", defaults},
      {R"({"skip_version":"0.2.0",})", defaults},
      {R"({"skip_version":"0.2.0"} {})", defaults},
      {R"({"auto_check_on_startup":false,"extra":1})",
       R"({"auto_check_on_startup":false,"last_check_time":null,"skip_version":null})"},
      {R"({"last_check_time":1.5})", defaults},
      {R"({"last_check_time":9223372036854775808})", defaults},
      {R"({"last_check_time":-9223372036854775808})",
       R"({"auto_check_on_startup":true,"last_check_time":-9223372036854775808,"skip_version":null})"},
      {R"(  {"skip_version":""}  )", R"({"auto_check_on_startup":true,"last_check_time":null,"skip_version":""})"},
      {R"("text")", defaults},
      {R"(null)", defaults},
      {R"([true,null,null])", defaults},
  };
  EXPECT_EQ(compact("get_update_config"), defaults) << "nothing stored";
  for (const auto& [text, expected] : cases) {
    store(text);
    EXPECT_EQ(compact("get_update_config"), expected) << text;
    EXPECT_EQ(stored(), text) << "an invalid text stays until the next save";
  }
}

TEST(UpdateConfigReader, MessagesNameTheFaultAndItsPlace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"skip_version":"a","skip_version":"b"})", "duplicate field `skip_version` at line 1 column "},
      {R"({"auto_check_on_startup":null})", "invalid type: null, expected a boolean at line 1 column "},
      {R"(null)", "invalid type: null, expected struct UpdateConfig at line 1 column "},
      {"\"x\"", "invalid type: string \"x\", expected struct UpdateConfig at line 1 column "},
      {"{}\n{}", "trailing characters at line 2 column 1"},
      {R"({"last_check_time":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column "},
  };
  for (const auto& [text, prefix] : cases) {
    auto parsed = updater::parse_update_config(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().starts_with(prefix)) << text << " → " << parsed.error();
  }
}

// `depth` arrays, one inside the other.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(UpdateConfigReader, NestingIsBoundedAtTheJsonDepthLimit) {
  // The record itself is the first level, so an ignored key holds at most 127 more.
  auto within = updater::parse_update_config(R"({"x":)" + nested_arrays(kMaxJsonDepth - 1) + "}");
  ASSERT_TRUE(within) << within.error();
  EXPECT_TRUE(within->auto_check_on_startup);
  // The failure points at the first "[" past the limit: byte 5 + 127, column 133.
  auto beyond = updater::parse_update_config(R"({"x":)" + nested_arrays(kMaxJsonDepth) + "}");
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), "recursion limit exceeded at line 1 column 133");
  // Objects count as arrays do, also in place of a known key.
  std::string objects = R"({"skip_version":)";
  for (std::size_t i = 0; i < 200; ++i) objects += R"({"a":)";
  auto deep_objects = updater::parse_update_config(objects);
  ASSERT_FALSE(deep_objects);
  EXPECT_TRUE(deep_objects.error().starts_with("recursion limit exceeded at line 1 column ")) << deep_objects.error();
}

TEST_F(UpdateCommands, DeeplyNestedStoredRecordReadsAsDefaults) {
  const std::string defaults = R"({"auto_check_on_startup":true,"last_check_time":null,"skip_version":null})";
  for (const std::size_t depth : {std::size_t{3'000}, std::size_t{100'000}}) {
    store(R"({"auto_check_on_startup":false,"extra":)" + nested_arrays(depth) + "}");
    EXPECT_EQ(compact("get_update_config"), defaults) << depth;
    EXPECT_EQ(compact("skip_version", {{"version", "0.2.0"}}), "null") << depth;
    EXPECT_EQ(stored(), R"({"auto_check_on_startup":true,"last_check_time":null,"skip_version":"0.2.0"})");
  }
}

TEST_F(UpdateCommands, SavesReplaceTheWholeRecord) {
  store(R"({"auto_check_on_startup":true,"last_check_time":5,"skip_version":"0.1.29"})");
  EXPECT_EQ(compact("set_update_config", {{"config", {{"auto_check_on_startup", false}}}}), "null");
  EXPECT_EQ(stored(), R"({"auto_check_on_startup":false,"last_check_time":null,"skip_version":null})");

  EXPECT_EQ(compact("skip_version", {{"version", " 0.1.29 "}}), "null");
  EXPECT_EQ(stored(), R"({"auto_check_on_startup":false,"last_check_time":null,"skip_version":" 0.1.29 "})");

  store(R"({"auto_check_on_startup":null,"last_check_time":7})");
  EXPECT_EQ(compact("skip_version", {{"version", ""}}), "null");
  EXPECT_EQ(stored(), R"({"auto_check_on_startup":true,"last_check_time":null,"skip_version":""})");

  const std::string before = *stored();
  EXPECT_EQ(compact("set_update_config", {{"config", {{"auto_check_on_startup", "yes"}}}}),
            "error: invalid args `config` for command `set_update_config`: invalid type: string \"yes\", expected a "
            "boolean");
  EXPECT_EQ(stored(), before);
}

TEST_F(UpdateCommands, WithoutStateDefaultsAndRefusedSaves) {
  state = nullptr;
  EXPECT_EQ(compact("get_update_config"),
            R"({"auto_check_on_startup":true,"last_check_time":null,"skip_version":null})");
  EXPECT_EQ(compact("skip_version", {{"version", "1"}}), "error: 应用尚未初始化完成，请重启后再试");
  EXPECT_EQ(compact("set_update_config", {{"config", Json::object()}}), "error: 应用尚未初始化完成，请重启后再试");
}

TEST(Versions, ParseAndCompare) {
  EXPECT_EQ(parse_version("v1.2.3"), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(parse_version("1.2.3-beta"), (std::vector<uint64_t>{1, 2, 0}));
  EXPECT_EQ(parse_version("V1.2"), (std::vector<uint64_t>{0, 2}));
  EXPECT_EQ(parse_version(""), (std::vector<uint64_t>{0}));
  EXPECT_EQ(parse_version(" vv+7. 8 .18446744073709551616"), (std::vector<uint64_t>{7, 8, 0}));
  const std::vector<std::tuple<std::string, std::string, std::strong_ordering>> cases = {
      {"1.2", "1.2.0", std::strong_ordering::equal},       {"1.10", "1.9", std::strong_ordering::greater},
      {"1.2.3-beta", "1.2.3", std::strong_ordering::less}, {"0.1.28", "v0.1.28", std::strong_ordering::equal},
      {"0.1.28", "0.1.28.1", std::strong_ordering::less},  {"0.1.28", "0.1.27", std::strong_ordering::greater},
      {"0.1.28", "", std::strong_ordering::greater},
  };
  for (const auto& [a, b, expected] : cases) EXPECT_EQ(compare_versions(a, b), expected) << a << " vs " << b;
}

Json manifest(Json macos, std::string version = "0.1.29", bool mandatory = false) {
  Json m = {{"version", version},
            {"release_date", "2026-12-01"},
            {"release_notes", "修复若干问题"},
            {"mandatory", mandatory},
            {"platforms", Json::object()}};
  if (!macos.is_null()) m["platforms"]["macos"] = std::move(macos);
  return m;
}

Json macos_entry(Json version = nullptr) {
  Json e = {{"download_url", "https://update.kelvarine.com/releases/app-0.1.29.dmg"},
            {"file_size", 1024},
            {"checksum", std::string(64, 'a')}};
  if (!version.is_null()) e["version"] = std::move(version);
  return e;
}

class UpdateCheck : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TestDb db;
  ScriptedServer server;
  Clock clock{[] { return int64_t{1765000000}; }};

  std::shared_ptr<const AppState> state(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    AppConfig config;
    config.update_manifest_url = server.origin() + "/updates/manifest.json";
    config.update_check_timeout = timeout;
    return std::make_shared<const AppState>(
        AppState{db.shared_pool(), nullptr, std::make_shared<const AppConfig>(std::move(config))});
  }
  void serve(std::string body) {
    server.push("/updates/manifest.json", ScriptedReply::text(200, std::move(body), "application/json"));
  }
  Result<updater::UpdateCheckResult> check() {
    auto s = state();
    return updater::check_for_update(s.get(), *s->config, clock);
  }
  std::optional<std::string> stored() { return database::get_setting(db.pool(), "update_config").value(); }
};

TEST_F(UpdateCheck, DecidesFromTheMacosEntry) {
  struct Case {
    std::string name;
    Json manifest;
    std::optional<std::string> skipped;
    bool has_update;
    std::string latest;
  };
  const std::vector<Case> cases = {
      {"newer", manifest(macos_entry()), std::nullopt, true, "0.1.29"},
      {"platform version wins", manifest(macos_entry("0.1.28"), "0.2.0"), std::nullopt, false, "0.1.28"},
      {"null platform version", manifest(macos_entry(Json()), "0.1.29"), std::nullopt, true, "0.1.29"},
      {"empty platform version", manifest(macos_entry(""), "0.1.29"), std::nullopt, false, ""},
      {"same with v", manifest(macos_entry("v0.1.28")), std::nullopt, false, "v0.1.28"},
      {"fourth part", manifest(macos_entry("0.1.28.1")), std::nullopt, true, "0.1.28.1"},
      {"never a downgrade", manifest(macos_entry("0.1.27")), std::nullopt, false, "0.1.27"},
      {"skipped", manifest(macos_entry()), "0.1.29", false, "0.1.29"},
      {"skipped but mandatory", manifest(macos_entry(), "0.1.29", true), "0.1.29", true, "0.1.29"},
      {"skip text differs", manifest(macos_entry()), "v0.1.29", true, "0.1.29"},
  };
  for (const auto& c : cases) {
    updater::UpdateConfig config;
    config.skip_version = c.skipped;
    ASSERT_TRUE(updater::save_update_config(state().get(), config));
    serve(dump_compact(c.manifest));
    auto result = check();
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(result->has_update, c.has_update) << c.name;
    EXPECT_EQ(result->latest_version, c.latest) << c.name;
    EXPECT_EQ(result->current_version, "0.1.28");
  }
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, "/updates/manifest.json");
  EXPECT_EQ(requests.back().query, "t=1765000000");
  EXPECT_EQ(requests.back().header("user-agent"), "");
}

TEST_F(UpdateCheck, ResultCarriesEveryKeyAndRecordsTheTime) {
  serve("\xEF\xBB\xBF\xEF\xBB\xBF\n\n" + dump_compact(manifest(macos_entry("0.1.28"))) + "\n\n");
  auto result = check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(
      dump_compact(result->to_json()),
      R"({"has_update":false,"current_version":"0.1.28","latest_version":"0.1.28","release_notes":"修复若干问题",)"
      R"("download_url":"https://update.kelvarine.com/releases/app-0.1.29.dmg","file_size":1024,)"
      R"("checksum":")" +
          std::string(64, 'a') + R"(","mandatory":false})");
  EXPECT_EQ(stored(), R"({"auto_check_on_startup":true,"last_check_time":1765000000,"skip_version":null})");
  ASSERT_TRUE(updater::UpdaterSession::shared().offered());
  EXPECT_EQ(updater::UpdaterSession::shared().offered()->file_size, 1024u);
}

// The preferences and the check as the page receives them, held in tests/golden/updater/.
TEST_F(UpdateCheck, AnswersOnTheWire) {
  commands::Dispatcher dispatcher(state(), std::make_shared<NullEventSink>());
  const auto wire = [&](const std::string& name, const Json& args) {
    auto r = testing::call_command(dispatcher, name, args);
    return (r ? dump_compact(*r) : "error: " + r.error()) + "\n";
  };
  EXPECT_TRUE(
      testing::matches_golden("updater/get_update_config_default.json", wire("get_update_config", Json::object())));
  serve(dump_compact(manifest(macos_entry())));
  EXPECT_TRUE(testing::matches_golden("updater/check_for_update.json", wire("check_for_update", Json::object())));
  ASSERT_TRUE(testing::call_command(dispatcher, "skip_version", {{"version", "0.1.29"}}));
  const std::string config =
      std::regex_replace(wire("get_update_config", Json::object()), std::regex(R"("last_check_time":\d+)"),
                         R"("last_check_time":"<time>")");
  EXPECT_TRUE(testing::matches_golden("updater/get_update_config_skipped.json", config));
  serve(dump_compact(manifest(macos_entry())));
  EXPECT_TRUE(
      testing::matches_golden("updater/check_for_update_skipped.json", wire("check_for_update", Json::object())));
}

TEST_F(UpdateCheck, FailuresLeaveTheCheckTimeUnchanged) {
  Json other_incomplete = manifest(macos_entry());
  other_incomplete["platforms"]["windows"] = {{"download_url", "x"}, {"file_size", 1}};
  Json no_date = manifest(macos_entry());
  no_date.erase("release_date");
  Json negative_size = manifest(macos_entry());
  negative_size["platforms"]["macos"]["file_size"] = -1;
  Json only_other = manifest(Json());
  only_other["platforms"]["windows"] = macos_entry();
  const std::string dup_mandatory = R"({"version":"0.1.29","release_date":"d","release_notes":"n","mandatory":false,)"
                                    R"("mandatory":true,"platforms":{}})";
  const std::vector<std::pair<ScriptedReply, std::string>> cases = {
      {ScriptedReply::text(200, dump_compact(other_incomplete)),
       "更新清单解析失败: missing field `checksum` at line 1 column "},
      {ScriptedReply::text(200, dump_compact(no_date)),
       "更新清单解析失败: missing field `release_date` at line 1 column "},
      {ScriptedReply::text(200, dup_mandatory), "更新清单解析失败: duplicate field `mandatory` at line 1 column "},
      {ScriptedReply::text(200, dump_compact(negative_size)),
       "更新清单解析失败: invalid value: integer `-1`, expected u64 at line 1 column "},
      {ScriptedReply::text(200, "[]"), "更新清单解析失败: invalid type: sequence, expected struct UpdateManifest"},
      {ScriptedReply::text(200, dump_compact(only_other)), "当前平台暂无可用更新"},
      {ScriptedReply::text(200, dump_compact(manifest(Json()))), "当前平台暂无可用更新"},
      {ScriptedReply::text(500, "oops"), "更新服务器返回错误: 500 Internal Server Error"},
      {ScriptedReply::text(404, ""), "更新服务器返回错误: 404 Not Found"},
  };
  for (const auto& [reply, prefix] : cases) {
    server.push("/updates/manifest.json", reply);
    auto result = check();
    ASSERT_FALSE(result) << prefix;
    EXPECT_TRUE(result.error().starts_with(prefix)) << result.error();
  }
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(UpdateCheck, DeeplyNestedManifestsAreRefusedWithAText) {
  const std::string head = R"({"version":"0.1.29","release_date":"d","release_notes":"n","mandatory":false,)";
  const std::string entry = R"({"download_url":"u","file_size":1,"checksum":"c")";
  std::vector<std::string> manifests;
  for (const std::size_t depth : {std::size_t{5'000}, std::size_t{100'000}}) {
    // In an ignored key, in place of the platforms, and in an ignored key of an entry.
    manifests.push_back(head + R"("extra":)" + nested_arrays(depth) + R"(,"platforms":{"macos":)" + entry + "}}}");
    manifests.push_back(head + R"("platforms":)" + nested_arrays(depth) + "}");
    std::string objects = head + R"("platforms":{"macos":)" + entry + R"(,"extra":)";
    for (std::size_t i = 0; i < depth; ++i) objects += R"({"a":)";
    manifests.push_back(objects + "1" + std::string(depth + 3, '}'));
  }
  for (const auto& text : manifests) {
    serve(text);
    auto result = check();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("更新清单解析失败: recursion limit exceeded at line 1 column "))
        << result.error();
  }
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(UpdateCheck, UnreachableAndSlowServers) {
  ScriptedReply hang;
  hang.hang = true;
  server.push("/updates/manifest.json", hang);
  auto quick = state(std::chrono::milliseconds(300));
  auto slow = updater::check_for_update(quick.get(), *quick->config, clock);
  server.release_hangs();
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), "无法连接更新服务器：连接超时，请检查网络后重试");

  ScriptedReply half;
  half.hang_after_head = true;
  half.body = dump_compact(manifest(macos_entry()));
  server.push("/updates/manifest.json", half);
  auto cut = updater::check_for_update(quick.get(), *quick->config, clock);
  server.release_hangs();
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("读取更新信息失败: ")) << cut.error();

  AppConfig closed;
  closed.update_manifest_url = "http://127.0.0.1:1/updates/manifest.json";
  auto refused = updater::check_for_update(nullptr, closed, clock);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "无法连接更新服务器：网络连接失败");
}

// A connection that was made and broke after the request went out is no
// network failure: the client's own text names what happened.
TEST_F(UpdateCheck, AConnectionLostAfterTheRequestIsNamed) {
  testing::HostileServer peer;
  AppConfig config;
  config.update_manifest_url = peer.origin() + "/updates/manifest.json";
  for (const auto mode : {testing::HostileServer::Mode::Reset, testing::HostileServer::Mode::Silent}) {
    SCOPED_TRACE(testing::HostileServer::name(mode));
    peer.set_mode(mode);
    const auto before = peer.requests();
    auto lost = updater::check_for_update(nullptr, config, clock);
    ASSERT_FALSE(lost);
    EXPECT_GT(peer.requests(), before) << "the request reached the server";
    EXPECT_TRUE(lost.error().starts_with("无法连接更新服务器: 连接失败：")) << lost.error();
  }
}

TEST_F(UpdateCheck, WithoutStateFailsOnlyAtTheSave) {
  serve(dump_compact(manifest(macos_entry())));
  auto result = updater::check_for_update(nullptr, *state()->config, clock);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "应用尚未初始化完成，请重启后再试");
}

}  // namespace
}  // namespace kelvarine

// Site ownership verification and the crawl scope through the commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/command_call.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace kelvarine::siteaudit {
namespace {

using testing::ScriptedReply;
using testing::ScriptedServer;

// The tests write the cause after an opening full-width bracket, so this tail starts with the
// closing one: "（HTTP 404 Not Found" + tail.
const std::string kUnreadTail =
    "）——请确认文件已上传到站点根目录且可公开访问；若官网会跳转到 www 等其他域名，请改用跳转后的域名验证";
// Holds the bare error text without the "✗ " that answer() puts before errors. Tests comparing
// with answer() have to add that mark themselves.
const std::string kMismatch =
    "验证文件内容不匹配——请确认上传的是软件生成的原始文件（内容应只有一行 token），未被服务器改写";

// brand.example over https and http, each a loopback server of its own.
class SiteVerification : public testing::CommandsOnTestDb {
 protected:
  // Two separate servers let one scheme succeed while the other fails. A path without a scripted
  // reply answers 404, which several tests rely on.
  ScriptedServer https_site;
  ScriptedServer http_site;

  SiteVerification() {
    auto config = std::make_shared<AppConfig>();
    config->origin_overrides["https://brand.example"] = https_site.origin();
    config->origin_overrides["http://brand.example"] = http_site.origin();
    state = std::make_shared<const AppState>(AppState{db.shared_pool(), nullptr, config});
    std::filesystem::create_directories(home.path() / "Downloads");
    // The desktop's folders are read from the temporary home's configuration.
    unsetenv("XDG_CONFIG_HOME");
  }

  // Folds both outcomes into one string, the JSON of a success or "✗ " and the error text, so a
  // single comparison also shows which of the two happened. Expected JSON has to list its keys
  // alphabetically.
  std::string answer(const std::string& name, Json args) {
    auto r = call(name, std::move(args));
    return r ? r->dump() : "✗ " + r.error();
  }

  // Creates the file and returns the token written into it.
  std::string create(const std::string& url = "https://brand.example") {
    // The token is read from disk, so tests compare with what was really written. This works only
    // while the domain is unverified: afterwards filePath is null and cannot be read as a string.
    // A failed call is recorded and gives an empty token, since a fatal assertion needs a function
    // returning void.
    auto r = call("create_site_verification", {{"url", url}});
    EXPECT_TRUE(r) << r.error();
    if (!r) return "";
    return testing::read_file((*r)["filePath"].get<std::string>());
  }

  // The path on the site is the created file's name directly under the root, so a reply scripted
  // here is found only for this very token.
  std::string file_path_of(const std::string& token) { return "/kelvarine-verification-" + token + ".txt"; }
};

TEST_F(SiteVerification, CreateWritesTheTokenFileIntoDownloads) {
  // With no row stored the answer has no fileName key at all. Once a token exists, fileName and a
  // null verifiedAt appear, as the later call below shows.
  EXPECT_EQ(answer("get_site_verification", {{"url", "https://brand.example"}}),
            R"({"domain":"brand.example","verified":false})");
  // Upper case, www, path and query all have to drop out: this address is stored as brand.example.
  auto created = call("create_site_verification", {{"url", "https://WWW.Brand.Example/a?b=1"}});
  ASSERT_TRUE(created) << created.error();
  const std::string name = (*created)["fileName"].get<std::string>();
  ASSERT_TRUE(std::regex_match(name, std::regex("kelvarine-verification-[0-9a-f]{32}\\.txt"))) << name;
  const std::string path = (*created)["filePath"].get<std::string>();
  EXPECT_EQ(path, (home.path() / "Downloads" / name).string());
  EXPECT_EQ(created->dump(),
            R"({"domain":"brand.example","fileName":")" + name + R"(","filePath":")" + path + R"(","verified":false})");
  // "kelvarine-verification-" is 23 characters long, so the 32 characters after it are the token,
  // and the file holds exactly that with no line feed.
  EXPECT_EQ(testing::read_file(path), name.substr(23, 32));

  EXPECT_EQ(answer("get_site_verification", {{"url", "http://www.www.brand.example"}}),
            R"({"domain":"brand.example","fileName":")" + name + R"(","verified":false,"verifiedAt":null})");
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM site_verifications"), 1);
}

TEST_F(SiteVerification, CreatingAgainReplacesTheTokenOfAnUnverifiedDomain) {
  const std::string first = create();
  // Leaves the token out of the comparison, as it is the one column here that has to change. The
  // id, creation time and scope must survive, which a delete and insert would not ensure.
  const auto before = db.rows("SELECT id, created_at, scope_json FROM site_verifications");
  const std::string second = create("http://www.brand.example");
  EXPECT_NE(first, second);
  EXPECT_EQ(db.rows("SELECT id, created_at, scope_json FROM site_verifications"), before);
  EXPECT_EQ(db.text("SELECT token FROM site_verifications"), second);

  // The first file no longer verifies.
  https_site.set_fallback(file_path_of(first), ScriptedReply::text(200, first, "text/plain"));
  // The old file is still served under its old name, but the check asks for the name built from
  // the second token. Neither server has that path, hence the 404.
  EXPECT_EQ(answer("check_site_verification", {{"url", "https://brand.example"}}),
            "✗ 未能读取到验证文件（HTTP 404 Not Found" + kUnreadTail);
}

TEST_F(SiteVerification, CreateAfterVerificationKeepsTheToken) {
  const std::string token = create();
  https_site.set_fallback(file_path_of(token), ScriptedReply::text(200, token, "text/plain"));
  EXPECT_EQ(answer("check_site_verification", {{"url", "https://brand.example"}}),
            R"({"domain":"brand.example","verified":true})");
  const int64_t verified_at = db.integer("SELECT verified_at FROM site_verifications");
  // With the folder gone, any attempt to write the file would fail as in
  // MissingDownloadsFolderIsNotCreated. The call succeeding shows that a verified domain skips the
  // write altogether.
  std::filesystem::remove_all(home.path() / "Downloads");
  auto again = call("create_site_verification", {{"url", "https://brand.example"}});
  ASSERT_TRUE(again) << again.error();
  // filePath is null because nothing was written this time. The verification time comes from the
  // database, since it differs from run to run.
  EXPECT_EQ(again->dump(), R"({"domain":"brand.example","fileName":"kelvarine-verification-)" + token +
                               R"(.txt","filePath":null,"verified":true,"verifiedAt":)" + std::to_string(verified_at) +
                               "}");
  EXPECT_EQ(db.text("SELECT token FROM site_verifications"), token);
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Downloads"));
}

TEST_F(SiteVerification, MissingDownloadsFolderIsNotCreated) {
  struct Case {
    std::string user_dirs;  // empty: no user-dirs.dirs
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"", "Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n", "下载"},
  };
  for (const auto& c : cases) {
    // Both are removed on each pass: the fixture made Downloads, and an earlier case may have left
    // its configuration behind.
    std::filesystem::remove_all(home.path() / "Downloads");
    std::filesystem::remove_all(home.path() / ".config");
    if (!c.user_dirs.empty()) testing::write_file(home.path() / ".config/user-dirs.dirs", c.user_dirs);
    auto created = call("create_site_verification", {{"url", "https://brand.example"}});
    ASSERT_FALSE(created) << c.folder;
    const std::filesystem::path folder = home.path() / c.folder;
    // The error names the folder that was looked up, not a fixed one. In the second case Downloads
    // is absent too, yet the text must end up with 下载.
    EXPECT_EQ(created.error(), "验证文件写入失败：下载目录 " + folder.string() +
                                   " 不存在，请先创建该文件夹，或在系统设置中改用已有的下载目录后重试");
    EXPECT_FALSE(std::filesystem::exists(folder));
  }
  // No token is kept for a file that was never written: the page would offer
  // to check a file name that exists nowhere.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM site_verifications"), 0);
  auto state = call("get_site_verification", {{"url", "https://brand.example"}});
  ASSERT_TRUE(state) << state.error();
  // Indexing an absent key of a mutable JSON object yields null, so this holds whether the key is
  // left out or sent as null.
  EXPECT_TRUE((*state)["fileName"].is_null()) << state->dump();
}

TEST_F(SiteVerification, TheFileGoesToTheDesktopsDownloadFolder) {
  // Contains a blank and is written without $HOME, to cover absolute values, yet stays inside the
  // temporary home.
  const std::string abs = (home.path() / "abs dl").string();
  struct Case {
    std::string user_dirs;  // empty: no user-dirs.dirs
    std::string folder;     // below the home directory
  };
  // A line that is not accepted counts as if it were not there. After a good line for a, a bad one
  // leaves a in force; with no good line at all the result is Downloads.
  const std::vector<Case> cases = {
      {"", "Downloads"},
      {"XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n", "下载"},
      // Blanks around the sign, a trailing slash, comments: read as GLib reads them.
      {"# XDG_DOWNLOAD_DIR=\"$HOME/注释\"\n \tXDG_DOWNLOAD_DIR =\t\"$HOME/下载/\"\n", "下载"},
      {"XDG_DOWNLOAD_DIR=\"" + abs + "\"\n", "abs dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"", "b"},
      // Not an assignment GLib takes: no quotes, a relative path.
      {"XDG_DOWNLOAD_DIR=$HOME/下载\n", "Downloads"},
      {"XDG_DOWNLOAD_DIR=\"下载\"\n", "Downloads"},
      {"XDG_DESKTOP_DIR=\"$HOME/桌面\"\n", "Downloads"},
      // The file is a shell fragment, as the desktop's own tool writes it:
      // escapes inside the quotes, a comment after them, and the last line
      // that is a whole assignment wins.
      {"XDG_DOWNLOAD_DIR=\"$HOME/说\\\"好\\\"\"\n", "说\"好\""},
      {"XDG_DOWNLOAD_DIR=\"$HOME/费用 \\$5\"\n", "费用 $5"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/反\\\\斜\"\n", "反\\斜"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/下载\"  # 旧的是 \"$HOME/Downloads\"\n", "下载"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\" \"c\"\n", "a"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\n", "a"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/$USER\"\n", "a"},
  };
  // The domain stays unverified throughout, so each pass writes a new file and returns its path.
  // Downloads exists all along, so a wrong fallback shows up as a differing path and not as a
  // write error.
  for (const auto& c : cases) {
    std::filesystem::remove_all(home.path() / ".config");
    if (!c.user_dirs.empty()) testing::write_file(home.path() / ".config/user-dirs.dirs", c.user_dirs);
    std::filesystem::create_directories(home.path() / c.folder);
    auto created = call("create_site_verification", {{"url", "https://brand.example"}});
    ASSERT_TRUE(created) << c.user_dirs << ": " << created.error();
    const std::string path = (*created)["filePath"].get<std::string>();
    EXPECT_EQ(path, (home.path() / c.folder / (*created)["fileName"].get<std::string>()).string()) << c.user_dirs;
    EXPECT_FALSE(testing::read_file(path).empty()) << c.user_dirs;
  }

  // XDG_CONFIG_HOME moves the file that names the folders.
  const auto config = home.path() / "cfg";
  // The last case's .config/user-dirs.dirs is still in place and names the folder a, so landing in
  // elsewhere proves that XDG_CONFIG_HOME takes precedence.
  testing::write_file(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/elsewhere\"\n");
  std::filesystem::create_directories(home.path() / "elsewhere");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  auto created = call("create_site_verification", {{"url", "https://brand.example"}});
  // The environment belongs to the whole process. Unsetting comes before the assertion, which
  // could leave the test early and let the value reach later tests.
  unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(std::filesystem::path((*created)["filePath"].get<std::string>()).parent_path(), home.path() / "elsewhere");
}

TEST_F(SiteVerification, AddressesWithoutADomain) {
  for (const char* command :
       {"get_site_verification", "create_site_verification", "check_site_verification", "get_site_scope"}) {
    // Without a scheme the input yields no domain, even though it looks like one.
    EXPECT_EQ(answer(command, {{"url", "brand.example"}}), "✗ 无法从输入中解析域名") << command;
  }
  // Here the domain parses but no token was ever created, so the check stops with a different
  // error.
  EXPECT_EQ(answer("check_site_verification", {{"url", "https://brand.example"}}), "✗ 请先生成验证文件");
}

// One row of the matrix: what each scheme serves and what the check must then answer.
struct CheckCase {
  std::string name;
  // Bodies: "{token}" stands for the stored token; none answers 404.
  std::optional<ScriptedReply> https;
  std::optional<ScriptedReply> http;
  // May be given with or without the leading "✗ ", as the comparison adds it when absent.
  std::string error;  // empty: verified
};

TEST_F(SiteVerification, CheckMatrix) {
  const auto text = [](int status, std::string body) {
    return ScriptedReply::text(status, std::move(body), "text/plain");
  };
  // A 200 over https within the size limit decides alone, right or wrong; otherwise the http
  // result counts, and its failure is the one reported. Blanks around the token are ignored,
  // including the wide U+3000, but they count towards the size: 32 token characters plus 8160
  // spaces make 8192 and pass, while 9000 bytes are refused.
  const std::vector<CheckCase> cases = {
      {"https 404, http right", std::nullopt, text(200, "{token}"), ""},
      {"right over https", text(200, "{token}"), text(500, ""), ""},
      {"token and line feed", text(200, "{token}\n"), std::nullopt, ""},
      {"token among spaces", text(200, " \u3000{token} \r\n"), std::nullopt, ""},
      {"wrong content over https decides", text(200, "something else"), text(200, "{token}"), kMismatch},
      {"upper-case token", text(200, "{TOKEN}"), std::nullopt, kMismatch},
      {"exactly 8192 bytes", text(200, "{token}" + std::string(8192 - 32, ' ')), std::nullopt, ""},
      {"9000 bytes both", text(200, "{token}" + std::string(9000 - 32, ' ')),
       text(200, "{token}" + std::string(9000 - 32, ' ')),
       "✗ 未能读取到验证文件（验证文件响应异常（超过大小上限）" + kUnreadTail},
      {"9000 bytes then http 404", text(200, std::string(9000, 'x')), std::nullopt,
       "✗ 未能读取到验证文件（HTTP 404 Not Found" + kUnreadTail},
      {"both failing, the http failure is reported", text(503, ""), text(599, ""),
       "✗ 未能读取到验证文件（HTTP 599 <unknown status code>" + kUnreadTail},
  };
  for (const auto& c : cases) {
    // New servers for each case keep replies and recorded requests from carrying over. Their
    // origins differ, so the state has to be rebuilt as well.
    ScriptedServer secure, plain;
    auto config = std::make_shared<AppConfig>();
    config->origin_overrides["https://brand.example"] = secure.origin();
    config->origin_overrides["http://brand.example"] = plain.origin();
    state = std::make_shared<const AppState>(AppState{db.shared_pool(), nullptr, config});
    // A row verified by the previous case would make the command keep its token and return a null
    // filePath, and create() could not read a file.
    db.exec("DELETE FROM site_verifications");
    const std::string token = create();
    // Takes the reply by value, so the table keeps its placeholders. The token exists only after
    // create(), which is why bodies cannot be complete in the table.
    const auto fill = [&](ScriptedReply reply) {
      std::string upper = token;
      // The cast to unsigned char matters because std::toupper is undefined for negative values
      // other than EOF.
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // Seven is the length of the placeholder. The body grows by 25 characters, which is why the
      // sizes in the table subtract 32 and not 7.
      if (auto at = reply.body.find("{token}"); at != std::string::npos) reply.body.replace(at, 7, token);
      if (auto at = reply.body.find("{TOKEN}"); at != std::string::npos) reply.body.replace(at, 7, upper);
      return reply;
    };
    if (c.https) secure.set_fallback(file_path_of(token), fill(*c.https));
    if (c.http) plain.set_fallback(file_path_of(token), fill(*c.http));
    // The www address must still reach the servers registered for the bare domain.
    const std::string got = answer("check_site_verification", {{"url", "https://www.brand.example/"}});
    if (c.error.empty()) {
      EXPECT_EQ(got, R"({"domain":"brand.example","verified":true})") << c.name;
      EXPECT_EQ(db.integer("SELECT verified_at IS NOT NULL FROM site_verifications"), 1) << c.name;
    } else {
      EXPECT_EQ(got, c.error.starts_with("✗ ") ? c.error : "✗ " + c.error) << c.name;
      EXPECT_EQ(db.integer("SELECT verified_at IS NULL FROM site_verifications"), 1) << c.name;
    }
    for (const auto& r : secure.requests()) {
      EXPECT_EQ(r.header("user-agent"), "Mozilla/5.0 (compatible; KelvarineAudit/0.1; GEO site audit)");
    }
  }
}

TEST_F(SiteVerification, TransportFailureNamesTheClientError) {
  auto config = std::make_shared<AppConfig>();
  // Both schemes point at a port where no connection is expected to succeed. If http were left
  // working, its result would be reported in place of the connection failure.
  config->origin_overrides["https://brand.example"] = "http://127.0.0.1:1";
  config->origin_overrides["http://brand.example"] = "http://127.0.0.1:1";
  state = std::make_shared<const AppState>(AppState{db.shared_pool(), nullptr, config});
  // Needed although the token is not used: without a stored row the check ends before it makes a
  // request.
  create();
  auto checked = call("check_site_verification", {{"url", "https://brand.example"}});
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().starts_with("未能读取到验证文件（连接失败：无法连接到服务器")) << checked.error();
}

TEST_F(SiteVerification, FailedLaterCheckKeepsTheVerification) {
  const std::string token = create();
  https_site.push(file_path_of(token), ScriptedReply::text(200, token, "text/plain"));
  ASSERT_EQ(answer("check_site_verification", {{"url", "https://brand.example"}}),
            R"({"domain":"brand.example","verified":true})");
  // Replaces the real time by a small known one, so an untouched value (exactly 5) can be told
  // from a renewed one (greater than 5).
  db.exec("UPDATE site_verifications SET verified_at = 5");
  https_site.push(file_path_of(token), ScriptedReply::text(200, "changed", "text/plain"));
  EXPECT_EQ(answer("check_site_verification", {{"url", "https://brand.example"}}), "✗ " + kMismatch);
  EXPECT_EQ(db.integer("SELECT verified_at FROM site_verifications"), 5);
  https_site.push(file_path_of(token), ScriptedReply::text(200, token, "text/plain"));
  ASSERT_EQ(answer("check_site_verification", {{"url", "https://brand.example"}}),
            R"({"domain":"brand.example","verified":true})");
  EXPECT_GT(db.integer("SELECT verified_at FROM site_verifications"), 5);
}

class SiteScope : public SiteVerification {
 protected:
  // Writes a verified row directly, without servers or files. The non-null verified_at is what
  // makes it verified, and scope_json is left to its column default.
  void verify() {
    db.exec(
        "INSERT INTO site_verifications (id, domain, token, verified_at, created_at) VALUES ('v', 'brand.example', "
        "'t', 100, 1)");
  }
  Json set(int64_t max_pages, Json allow = Json::array(), Json deny = Json::array()) {
    return {{"url", "https://brand.example"}, {"allowPaths", allow}, {"denyPaths", deny}, {"maxPages", max_pages}};
  }
};

TEST_F(SiteScope, OnlyAVerifiedDomainTakesAScope) {
  EXPECT_EQ(answer("get_site_scope", {{"url", "https://brand.example"}}),
            R"({"domain":"brand.example","verified":false})");
  EXPECT_EQ(answer("set_site_scope", set(5)), "✗ 站点未通过所有权验证，无法设置抓取范围");
  // An unverified row changes what get_site_scope reports but not the refusal to set. The default
  // of 6 pages afterwards shows that the refused 5 was not stored.
  create();
  EXPECT_EQ(answer("set_site_scope", set(5)), "✗ 站点未通过所有权验证，无法设置抓取范围");
  EXPECT_EQ(
      answer("get_site_scope", {{"url", "https://brand.example"}}),
      R"({"allowPaths":[],"denyPaths":[],"domain":"brand.example","maxPages":6,"maxPagesCap":30,"verified":false})");
}

TEST_F(SiteScope, PageCountMustBeOneToThirty) {
  verify();
  // Tests both sides of each limit: 0 and 31 are refused, 1 and 30 accepted. Success carries no
  // data and prints as null.
  for (int64_t pages : {0, -1, 31}) {
    EXPECT_EQ(answer("set_site_scope", set(pages)), "✗ 页数需在 1-30 之间") << pages;
  }
  for (int64_t pages : {1, 30}) EXPECT_EQ(answer("set_site_scope", set(pages)), "null") << pages;
}

TEST_F(SiteScope, StoredAsSentAndReportedAsStored) {
  verify();
  // Blanks, an empty entry and duplicates are kept as sent, so code that uses the paths cannot
  // count on them being tidy.
  ASSERT_EQ(answer("set_site_scope", set(4, {" blog/ ", "/", ""}, {"/admin", "/admin"})), "null");
  EXPECT_EQ(db.text("SELECT scope_json FROM site_verifications"),
            R"({"allowPaths":[" blog/ ","/",""],"denyPaths":["/admin","/admin"],"maxPages":4})");
  EXPECT_EQ(answer("get_site_scope", {{"url", "http://www.brand.example/x"}}),
            R"({"allowPaths":[" blog/ ","/",""],"denyPaths":["/admin","/admin"],"domain":"brand.example",)"
            R"("maxPages":4,"maxPagesCap":30,"verified":true})");

  // Reading is more lenient than setting. Whole numbers from zero up are reported as stored, even
  // 45 or 0, while 2.5, -3 or an absent value gives 6. A list that is not an array becomes empty,
  // but the entries of a real array are not checked. Text that is not JSON acts like an empty
  // object.
  const std::vector<std::pair<std::string, std::string>> stored = {
      {R"({"maxPages":45})", R"("allowPaths":[],"denyPaths":[],"domain":"brand.example","maxPages":45)"},
      {R"({"maxPages":0})", R"("allowPaths":[],"denyPaths":[],"domain":"brand.example","maxPages":0)"},
      {R"({"maxPages":2.5})", R"("allowPaths":[],"denyPaths":[],"domain":"brand.example","maxPages":6)"},
      {R"({"maxPages":-3,"allowPaths":"x"})",
       R"("allowPaths":[],"denyPaths":[],"domain":"brand.example","maxPages":6)"},
      {"{}", R"("allowPaths":[],"denyPaths":[],"domain":"brand.example","maxPages":6)"},
      {"garbage", R"("allowPaths":[],"denyPaths":[],"domain":"brand.example","maxPages":6)"},
      {R"({"allowPaths":["a",5],"denyPaths":[null]})",
       R"("allowPaths":["a",5],"denyPaths":[null],"domain":"brand.example","maxPages":6)"},
  };
  for (const auto& [scope, expected] : stored) {
    // The scope goes straight into the SQL text, so a new case containing a single quote would
    // have to double it.
    db.exec("UPDATE site_verifications SET scope_json = '" + scope + "'");
    EXPECT_EQ(answer("get_site_scope", {{"url", "https://brand.example"}}),
              "{" + expected + R"(,"maxPagesCap":30,"verified":true})")
        << scope;
  }
}

}  // namespace
}  // namespace kelvarine::siteaudit

// The answers of every command, recorded under tests/golden/commands/ and held
// there: the pages' types are checked against the same files, so a member
// that a handler drops or renames fails here first and then in the pages'
// type check. A command added to the table fails until its answer is recorded.
// The payloads of the events the pages listen to are recorded the same way,
// under tests/golden/events/.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <future>
#include <algorithm>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string_view>
#include <vector>

#include "../projects/fresh_state.h"
#include "analysis/pending.h"
#include "automation/notices.h"
#include "commands/dispatch.h"
#include "commands/table.h"
#include "probe/provider_keys.h"
#include "probe/runner.h"
#include "shell/drag_drop.h"
#include "siteaudit/audit.h"
#include "updater/download.h"
#include "support/command_call.h"
#include "support/crypto.h"
#include "support/fake_platform.h"
#include "support/golden.h"
#include "support/scripted_server.h"

namespace kelvarine::commands {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::ScriptedReply;
using testing::ScriptedServer;

// Commands whose answer this fixture cannot produce, with the reason. Every
// other command of the table must have a recorded answer.
const std::map<std::string, std::string, std::less<>> kNotRecorded = {
    {"install_update", "replaces the running program and asks it to exit"},
};

// Second recordings of answers whose members the state of the first
// recording cannot all show: a member written only in some cases or only as
// null there, a list that is empty there. Recorded as
// `<command>.<case>.json`, so that the pages' types are checked against each
// member at least once.
const std::set<std::string, std::less<>> kCases = {
    "ai_generate_knowledge.with_warnings",
    "ai_generate_questions.with_warnings",
    "analyze_metric_card.from_model",
    "analyze_source_data.from_model",
    "create_site_verification.verified",
    "get_brand_insights.with_trend",
    "get_competitor_stats.no_samples",
    "get_competitor_stats.not_configured",
    "get_diagnosis.none",
    "get_eula_accepted.not_accepted",
    "get_metrics.with_aspects",
    "get_question_detail.with_override",
    "get_site_audit.with_ai_review",
    "get_site_scope.with_allow_paths",
    "get_site_verification.no_file",
    "get_source_map.empty",
    "get_update_config.after_check",
    "list_automation.with_runs",
    "run_site_audit.with_ai_review",
};

// The events the pages listen to. Each has its recording,
// tests/golden/events/<event>.json (the name without "kelvarine://"); an
// event emitted in the test but missing here fails.
const std::vector<std::string_view> kEvents = {
    probe::kProbeProgressEvent, siteaudit::kAuditProgressEvent, updater::kDownloadProgressEvent,
    automation::kNoticeEvent,   shell::kDragDropEvent,          analysis::kAnalysisProgressEvent,
    automation::kRunEvent,
};

fs::path event_file(std::string_view event) {
  std::string name(event);
  if (const auto scheme = name.find("://"); scheme != std::string::npos) name.erase(0, scheme + 3);
  return fs::path("events") / (name + ".json");
}

// Every event emitted to the page or through the application handle, as the
// page gets it: the compact text, keys in the order sent.
class RecordingEvents final : public EventSink, public AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) override { add(event, dump_compact(payload)); }
  void emit_ordered(std::string_view event, const OrderedJson& payload) override { add(event, dump_compact(payload)); }
  void show_notification(const std::string&, const std::string&) override {}
  void request_exit(int) override {}

  std::vector<std::pair<std::string, std::string>> all() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  void add(std::string_view event, std::string text) {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(std::string(event), std::move(text));
  }

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> sent_;
};

// One payload of each kind, in the order first sent: the last payload with
// each combination of its text members. The texts name the kind (the probe's
// "event" and "status", an audit's stage, a download's status); the counts
// before the last depend on how the bytes arrived (a download's progress).
OrderedJson kinds_of(const std::vector<std::string>& payloads) {
  OrderedJson kinds = OrderedJson::array();
  std::map<std::string, std::size_t> at;
  for (const auto& text : payloads) {
    OrderedJson payload = OrderedJson::parse(text);
    std::string key;
    if (payload.is_object()) {
      for (const auto& [name, value] : payload.items())
        if (value.is_string()) key += name + "=" + value.get<std::string>() + "\n";
    }
    if (const auto [it, added] = at.try_emplace(key, kinds.size()); added) {
      kinds.push_back(std::move(payload));
    } else {
      kinds[it->second] = std::move(payload);
    }
  }
  return kinds;
}

std::string hex_sha256(std::string_view bytes) {
  std::string out;
  for (unsigned char c : crypto::sha256(bytes)) out += fmt::format("{:02x}", c);
  return out;
}

std::string pretty(const OrderedJson& answer) {
  return answer.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

fs::path golden_file(std::string_view command) { return fs::path("commands") / (std::string(command) + ".json"); }

// The one place where the members that differ from run to run are made
// stable. Identifiers (UUIDs) become numbered stand-ins in order of first
// appearance, so that an answer that repeats an id still shows it; Unix
// times of this run (seconds or milliseconds) become one fixed time; the
// temporary home directory becomes "/home/user"; a time of day or a date of
// this run written into a text becomes a fixed one; the members of kTimings
// (measured durations) become 0 and those of kScheduled (the next fire times,
// which follow the hour of the run) the fixed time; the program's own
// version, which every release changes, becomes "0.0.0".
const std::set<std::string, std::less<>> kTimings = {"latencyMs"};
const std::set<std::string, std::less<>> kScheduled = {"fires"};

class Normaliser {
 public:
  Normaliser(std::string home) : home_(std::move(home)), start_(std::time(nullptr) - 5) {}

  OrderedJson operator()(OrderedJson value) {
    walk(value);
    return value;
  }

  static constexpr int64_t kFixedTime = 1'781'000'000;

 private:
  void walk(OrderedJson& value) {
    if (value.is_object()) {
      for (auto& [key, item] : value.items()) {
        if (kTimings.contains(key) && item.is_number()) item = 0;
        if (kScheduled.contains(key) && item.is_array())
          for (auto& at : item) at = kFixedTime;
        walk(item);
      }
    } else if (value.is_array()) {
      for (auto& item : value) walk(item);
    } else if (value.is_number_integer()) {
      const int64_t v = value.get<int64_t>();
      const int64_t end = std::time(nullptr) + 5;
      if (v >= start_ && v <= end) value = kFixedTime;
      if (v >= start_ * 1000 && v <= end * 1000) value = kFixedTime * 1000;
    } else if (value.is_string()) {
      value = text(value.get<std::string>());
    }
  }

  std::string text(std::string s) {
    if (s == KELVARINE_VERSION) return "0.0.0";
    static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::string out;
    auto begin = std::sregex_iterator(s.begin(), s.end(), uuid);
    std::size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
      out += s.substr(last, it->position() - last);
      auto [pos, inserted] = ids_.try_emplace(it->str(), ids_.size() + 1);
      char stand_in[40];
      std::snprintf(stand_in, sizeof stand_in, "00000000-0000-4000-8000-%012zu", pos->second);
      out += stand_in;
      last = it->position() + it->length();
    }
    out += s.substr(last);
    for (std::size_t at; (at = out.find(home_)) != std::string::npos;) out.replace(at, home_.size(), "/home/user");
    return dates(out);
  }

  // Dates and times of today as the code writes them in local time.
  std::string dates(std::string s) const {
    static const std::vector<std::pair<std::regex, std::string>> today = [this] {
      std::vector<std::pair<std::regex, std::string>> out;
      std::tm tm{};
      const std::time_t now = std::time(nullptr);
      localtime_r(&now, &tm);
      char ymd[16], compact[16];
      std::strftime(ymd, sizeof ymd, "%Y-%m-%d", &tm);
      std::strftime(compact, sizeof compact, "%Y%m%d", &tm);
      const std::string day(ymd), digits(compact);
      for (const std::string sep : {" ", "T"}) {
        out.emplace_back(std::regex(day + sep + "\\d\\d:\\d\\d:\\d\\d"), "2026-06-09" + sep + "08:53:00");
        out.emplace_back(std::regex(day + sep + "\\d\\d:\\d\\d"), "2026-06-09" + sep + "08:53");
      }
      out.emplace_back(std::regex(day), "2026-06-09");
      for (const std::string sep : {"-", "_"}) {
        out.emplace_back(std::regex(digits + sep + "\\d{6}"), "20260609" + sep + "085300");
        out.emplace_back(std::regex(digits + sep + "\\d{4}"), "20260609" + sep + "0853");
      }
      out.emplace_back(std::regex(digits), "20260609");
      // Two exports within one second get a counter after the time stamp;
      // whether they did depends on the machine's speed.
      out.emplace_back(std::regex("20260609-085300-\\d+\\."), "20260609-085300.");
      // Not a date, but as volatile: the port of a loopback peer and a new
      // verification token.
      out.emplace_back(std::regex("127\\.0\\.0\\.1:\\d+"), "127.0.0.1:8080");
      out.emplace_back(std::regex("响应 \\d+ms"), "响应 0ms");
      out.emplace_back(std::regex("kelvarine-verification-[0-9a-zA-Z]+"), "kelvarine-verification-token");
      return out;
    }();
    for (const auto& [pattern, fixed] : today) s = std::regex_replace(s, pattern, fixed);
    return s;
  }

  std::string home_;
  int64_t start_;
  std::map<std::string, std::size_t> ids_;
};

const std::string kHome =
    "<html><head><title>Brand 扫地机器人官网</title>"
    "<meta name=\"description\" content=\"Brand 的官网\"><meta name=\"viewport\" content=\"width=device-width\">"
    "</head><body><h1>Brand</h1><a href=\"/about\">关于</a><p>常见问题 & 客户案例，电话 400-800-1234</p></body></html>";

// The desktop's preview window, as far as opening a report needs it.
class WindowlessPreview final : public reports::PreviewHost {
 public:
  Status show_preview(const std::string& address, const std::string&) override {
    address_ = address;
    return {};
  }
  bool preview_open() override { return !address_.empty(); }
  Result<std::string> preview_address() override { return address_; }
  std::optional<std::string> choose_save_location(const reports::PdfSavePanel&) override { return std::nullopt; }

 private:
  std::string address_;
};

class AnswerContract : public testing::FreshState {
 protected:
  ScriptedServer site;
  ScriptedServer competitor_site;
  ScriptedServer updates;
  ScriptedServer webhook;
  FakePlatform platform;
  FakePlatform kimi{"/v1"};
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<Normaliser> normalise;
  std::set<std::string> recorded;

  void SetUp() override {
    FreshState::SetUp();
    auto config = std::make_shared<AppConfig>();
    config->origin_overrides["https://brand.example"] = site.origin();
    config->origin_overrides["http://brand.example"] = site.origin();
    config->origin_overrides["https://api.moonshot.cn"] = kimi.origin();
    config->origin_overrides["https://rival.example"] = competitor_site.origin();
    config->origin_overrides["https://api.deepseek.com"] = platform.origin();
    config->origin_overrides["https://update.kelvarine.com"] = updates.origin();
    config->update_manifest_url = "https://update.kelvarine.com/updates/manifest.json";
    config->probe_wait = std::chrono::milliseconds(0);
    state_.config = config;
    state_.app = events;
    dispatcher = std::make_unique<Dispatcher>(std::make_shared<const AppState>(state_), events);
    dispatcher->set_preview_host(std::make_shared<WindowlessPreview>());
    normalise = std::make_unique<Normaliser>(home_.path().string());

    for (auto* s : {&site, &competitor_site}) {
      s->set_fallback("/robots.txt", ScriptedReply::text(200, "User-agent: *\nAllow: /\n", "text/plain"));
      s->set_fallback("/", ScriptedReply::text(200, kHome));
      s->set_fallback("/about", ScriptedReply::text(200, "<h2>关于</h2><ul><li>2026</li></ul>"));
    }
    site.set_fallback("/kelvarine-verification-tok1.txt", ScriptedReply::text(200, "tok1", "text/plain"));
    std::filesystem::create_directories(home_.path() / "Downloads");
    kimi.set_default(
        FakePlatform::Endpoint::Chat,
        FakePlatform::chat_answer("知乎（https://www.zhihu.com/question/1）和 Brand 官网都提到过 Brand。"));
    platform.set_default(FakePlatform::Endpoint::Chat, FakePlatform::chat_answer(kModelReply));
    seed();
  }

  static constexpr const char* kModelReply =
      R"({"summary":"Brand 在扫地机器人问题中提及率较高","items":[],"verdict":"ok"})";

  void seed() {
    exec(
        "UPDATE projects SET brand_name = 'Brand', aliases = '[\"布兰德\"]', competitors = '[\"Rival\",\"Other\"]', "
        "website = 'https://brand.example', description = '做扫地机器人' WHERE id = 'default'");
    exec(
        "INSERT INTO question_pool (id, project_id, question, enabled, created_at, updated_at) VALUES "
        "('q1', 'default', '哪款扫地机器人好用？', 1, 1, 1), ('q2', 'default', 'Brand 和 Rival 哪个好？', 1, 1, 1)");
    const int64_t day = 86400;
    const int64_t t0 = 1'780'000'000;
    int n = 0;
    for (const char* provider : {"deepseek", "qwen"}) {
      for (int week = 0; week < 2; ++week) {
        const std::string run = std::string("run-") + provider + std::to_string(week);
        const int64_t at = t0 + week * 7 * day;
        exec("INSERT INTO probe_runs (id, project_id, provider, model, created_at) VALUES (?, 'default', ?, 'm', ?)",
             run, std::string(provider), at);
        for (const char* q : {"q1", "q2"}) {
          const std::string snap = "snap-" + std::to_string(++n);
          const bool mentioned = (n % 3) != 0;
          exec(
              "INSERT INTO answer_snapshots (id, run_id, question_id, question_text, sample_index, content, citations, "
              "created_at) VALUES (?, ?, ?, (SELECT question FROM question_pool WHERE id = ?), 0, ?, ?, ?)",
              snap, run, std::string(q), std::string(q),
              std::string(mentioned ? "推荐 Brand，其次是 Rival。" : "推荐 Rival 和 Other。"),
              std::string(
                  R"(["https://www.zhihu.com/question/1","https://brand.example/about","https://rival.example/"])"),
              at + n);
          exec(
              "INSERT INTO analysis_results (id, snapshot_id, brand_mentioned, mention_rank, sentiment, cited_urls, "
              "details_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              "a-" + snap, snap, mentioned ? 1 : 0, mentioned ? std::optional<int64_t>(1) : std::nullopt,
              std::string(mentioned ? "positive" : "neutral"),
              std::string(R"(["https://www.zhihu.com/question/1","https://brand.example/about"])"),
              std::string(R"({"method":"rule","competitors":["Rival"]})"), at + n);
        }
      }
    }
    exec(
        "INSERT INTO site_verifications (id, domain, token, verified_at, created_at) VALUES "
        "('v1', 'brand.example', 'tok1', 1, 1), ('v2', 'rival.example', 'tok2', 1, 1)");
    auto saved = probe::save_provider_key(pool(), "deepseek", "sk-contract-0123456789", "", "");
    ASSERT_TRUE(saved) << saved.error();
  }

  void reply(const std::string& content) {
    platform.push(FakePlatform::Endpoint::Chat, FakePlatform::chat_answer(content));
  }

  // The update server offers release 0.2.0 once: its manifest, then its file.
  std::string serve_release() {
    const std::string body(1000, 'x');
    updates.push("/updates/manifest.json",
                 ScriptedReply::json(200, {{"version", "0.2.0"},
                                           {"release_date", "2026-12-01"},
                                           {"release_notes", "修复若干问题"},
                                           {"mandatory", false},
                                           {"platforms",
                                            {{"macos",
                                              {{"download_url", "https://update.kelvarine.com/releases/app-0.2.0.dmg"},
                                               {"file_size", body.size()},
                                               {"checksum", hex_sha256(body)}}}}}}));
    updates.push("/releases/app-0.2.0.dmg", ScriptedReply::text(200, body, "application/octet-stream"));
    return hex_sha256(body);
  }

  // Dispatches a command without waiting for its answer.
  std::future<Result<OrderedJson>> in_flight(const std::string& name, Json args) {
    auto promise = std::make_shared<std::promise<Result<OrderedJson>>>();
    auto future = promise->get_future();
    EXPECT_TRUE(dispatcher->dispatch_command(
        {name, std::move(args), [promise](Result<OrderedJson> r) { promise->set_value(std::move(r)); }}));
    return future;
  }

  // Calls the command, records its answer and returns it (normalised).
  OrderedJson record(const std::string& name, Json args = Json::object()) { return record_as(name, name, args); }

  // The same, as the case `file` (see kCases) of the command.
  OrderedJson record_as(const std::string& file, const std::string& name, Json args) {
    auto answer = testing::call_command(*dispatcher, name, std::move(args));
    EXPECT_TRUE(answer) << file << ": " << (answer ? "" : answer.error());
    if (!answer) return nullptr;
    recorded.insert(file);
    OrderedJson stable = (*normalise)(*answer);
    EXPECT_TRUE(testing::matches_recording(golden_file(file), pretty(stable)));
    return stable;
  }

  // The raw answer's member, for a later call.
  std::string raw_id(const std::string& name, Json args, const std::string& member = "id") {
    auto answer = testing::call_command(*dispatcher, name, std::move(args));
    EXPECT_TRUE(answer) << name << ": " << (answer ? "" : answer.error());
    if (!answer) return "";
    recorded.insert(name);
    OrderedJson stable = (*normalise)(*answer);
    EXPECT_TRUE(testing::matches_recording(golden_file(name), pretty(stable)));
    if (answer->is_string()) return answer->get<std::string>();
    return (*answer)[member].get<std::string>();
  }
};

TEST_F(AnswerContract, EveryCommandAnswersAsRecorded) {
  const Json project = {{"projectId", "default"}};
  // Application, catalog and keys.
  record("ping");
  record("get_platform_catalog");
  record("estimate_probe_cost", {{"platformIds", {"deepseek", "qwen"}}, {"questionCount", 2}, {"sampleCount", 1}});
  record("get_provider_configs");
  record("set_provider_key", {{"provider", "kimi"}, {"apiKey", "sk-kimi-0123456789"}, {"model", ""}, {"baseUrl", ""}});
  record("get_parser_setting");
  record("set_parser_setting", {{"provider", "deepseek"}});
  record("get_app_prefs");
  record("set_app_pref", {{"key", "close_to_tray"}, {"value", "true"}});
  record("accept_eula");
  record("get_eula_accepted");

  // Projects and questions.
  record("list_projects");
  record("get_project", project);
  record("update_project", {{"projectId", "default"},
                            {"name", "默认项目"},
                            {"brandName", "Brand"},
                            {"aliases", {"布兰德"}},
                            {"competitors", {"Rival", "Other"}},
                            {"website", "https://brand.example"},
                            {"description", "做扫地机器人"}});
  const std::string other = raw_id("create_project", {{"name", "项目二"}, {"brandName", "品牌二"}});
  record("delete_project", {{"projectId", other}});
  record(
      "add_question",
      {{"projectId", "default"}, {"question", "Brand 的售后怎么样？"}, {"questionType", nullptr}, {"group", "售后"}});
  record("import_questions",
         {{"projectId", "default"}, {"text", "问题三\n问题四"}, {"questionType", nullptr}, {"group", nullptr}});
  record("delete_question", {{"id", scalar("SELECT id FROM question_pool WHERE question = '问题四'")}});
  record("list_questions", project);
  record("set_question_enabled", {{"id", "q2"}, {"enabled", true}});
  record("set_question_type", {{"id", "q2"}, {"questionType", "compare"}});
  record("set_question_group", {{"id", "q2"}, {"group", "对比"}});
  record("set_question_group_enabled", {{"projectId", "default"}, {"group", "售后"}, {"enabled", true}});
  record("rename_question", {{"id", "q2"}, {"question", "Brand 和 Rival 哪个更好？"}});
  record("add_question_group", {{"projectId", "default"}, {"name", "口碑"}});
  record("list_question_groups", project);
  record("analyze_pending", {{"batchLimit", 10}});
  record("set_manual_override",
         {{"snapshotId", "snap-1"}, {"mentioned", true}, {"rank", 1}, {"sentiment", "positive"}, {"note", "人工确认"}});

  // Figures and sources.
  record("set_competitor_sites", {{"projectId", "default"}, {"sites", {{"Rival", "https://rival.example"}}}});
  record("get_calibration_questions", {{"projectId", "default"}, {"count", 2}});
  record("submit_calibration",
         {{"projectId", "default"},
          {"provider", "deepseek"},
          {"entries", {{{"questionId", "q1"}, {"question", "哪款扫地机器人好用？"}, {"answer", "推荐 Brand"}}}}});
  record("list_calibration", project);
  record("get_metrics", project);
  record("get_question_detail", {{"projectId", "default"}, {"limit", 3}, {"offset", 0}});
  record("get_question_matrix", project);
  record("get_competitor_stats", project);
  record("get_source_map", project);
  record("get_competitor_sites", project);
  record("top_cited_urls", {{"projectId", "default"}, {"limit", 5}});
  record("get_citation_registry", {{"projectId", "default"}, {"sinceTs", nullptr}});

  // Site verification, scope and audits.
  record("get_site_verification", {{"url", "https://brand.example"}});
  record("create_site_verification", {{"url", "https://new.example"}});
  record("check_site_verification", {{"url", "https://brand.example"}});
  record(
      "set_site_scope",
      {{"url", "https://brand.example"}, {"allowPaths", Json::array()}, {"denyPaths", {"/admin"}}, {"maxPages", 20}});
  record("get_site_scope", {{"url", "https://brand.example"}});
  const std::string own =
      raw_id("run_site_audit", {{"projectId", "default"}, {"url", "https://brand.example"}, {"isCompetitor", false}});
  auto rival =
      testing::call_command(*dispatcher, "run_site_audit",
                            {{"projectId", "default"}, {"url", "https://rival.example"}, {"isCompetitor", true}});
  ASSERT_TRUE(rival) << rival.error();
  const std::string rival_id = (*rival)["id"].get<std::string>();
  record("list_site_audits", {{"projectId", "default"}, {"limit", 10}});
  record("get_site_audit", {{"auditId", own}});
  record("compare_audits", {{"ownAuditId", own}, {"competitorAuditId", rival_id}});
  record("export_site_audit", {{"auditId", own}});
  record("export_audit_compare", {{"baseId", own}, {"targetId", rival_id}});

  // Content registry and knowledge.
  const std::string item = raw_id(
      "add_content_item",
      {{"projectId", "default"}, {"url", "https://www.zhihu.com/question/1"}, {"title", "知乎回答"}, {"note", ""}});
  record("list_content_items", project);
  record("remove_content_item", {{"itemId", item}});
  record("discover_brand_sources", project);
  const std::string knowledge = raw_id(
      "add_knowledge", {{"projectId", "default"}, {"category", "产品参数"}, {"title", "型号"}, {"content", "X1"}});
  record("update_knowledge", {{"id", knowledge}, {"category", "产品参数"}, {"title", "型号"}, {"content", "X1 Pro"}});
  record("list_knowledge", project);
  platform.push(
      FakePlatform::Endpoint::Chat,
      FakePlatform::chat_answer(R"([{"category":"FAQ","title":"续航多久？","content":"Brand X1 续航 180 分钟。"}])"));
  record("ai_generate_knowledge",
         {{"projectId", "default"}, {"categories", {"FAQ"}}, {"docPath", nullptr}, {"taskId", "task-knowledge"}});
  record("delete_knowledge", {{"id", knowledge}});
  std::string draft;
  for (int i = 0; i < 8; ++i) draft += "Brand 扫地机器人的续航为 180 分钟，适合大户型使用。";
  reply(
      R"({"score":72,"facts":60,"faq":55,"quotable":70,"brand":80,"strengths":["数据具体"],"fixes":["补充数据来源"]})");
  record("review_content", {{"text", draft}});
  reply("Brand 扫地机器人的续航为 180 分钟（来源：官方参数表）。");
  record("rewrite_content", {{"text", draft}, {"fixes", {"补充数据来源"}}});
  reply(R"({"llms_txt":"# Brand\n扫地机器人","faq_jsonld":"{}"})");
  record("generate_geo_assets", project);
  record("save_geo_assets", {{"projectId", "default"}, {"llmsTxt", "# Brand\n"}, {"faqJsonld", "{}"}});
  reply(R"({"questions":["Brand 哪年成立？"]})");
  record("prepare_fact_check", project);
  record("run_fact_check", {{"projectId", "default"}, {"questions", {"Brand 的续航多长？"}}});

  // Model calls of the parser platform.
  reply("【总体】Brand 在 AI 回答中的提及率为 75%。\n【建议】补充 FAQ 页面。");
  record("generate_diagnosis", project);
  record("get_diagnosis", project);
  reply(R"({"tags":[{"dimension":"价格","verdict":"正面","quote":"推荐 Brand","platform":"DeepSeek"}],)"
        R"("comparisons":[{"quote":"推荐 Rival 和 Other","platform":"通义千问"}],)"
        R"("misconceptions":[{"claim":"Brand 不支持拖地","quote":"不支持拖地","platform":"DeepSeek"}]})");
  record("get_brand_insights", {{"projectId", "default"}, {"force", true}});
  record("analyze_source_data", {{"projectId", "default"}, {"kind", "sources"}, {"refresh", true}});
  reply("## 解读\n- 提及率 60%，高于上周。");
  record("analyze_metric_card", {{"projectId", "default"},
                                 {"metricKey", "mentionRate"},
                                 {"metricLabel", "提及率"},
                                 {"dataJson", "{\"value\":0.6}"},
                                 {"refresh", true}});
  reply(
      R"({"scores":[{"domain":"zhihu.com","authority":"high","reason":"问答社区"},{"domain":"rival.example","authority":"low","reason":"竞品官网"}]})");
  record("score_source_authority", project);
  record("get_source_authority", project);
  reply(R"([{"question":"扫地机器人哪个牌子好？","type":"category"}])");
  record("ai_generate_questions", {{"projectId", "default"},
                                   {"spec", {{{"type", "category"}, {"count", 1}}}},
                                   {"avoid", nullptr},
                                   {"group", nullptr},
                                   {"taskId", "task-q"}});
  {
    // A generation held by the platform, cancelled while it waits.
    ScriptedReply held;
    held.hang = true;
    platform.push(FakePlatform::Endpoint::Chat, held);
    const std::size_t before = platform.requests().size();
    auto running = in_flight("ai_generate_questions", {{"projectId", "default"},
                                                       {"spec", {{{"type", "category"}, {"count", 1}}}},
                                                       {"avoid", nullptr},
                                                       {"group", nullptr},
                                                       {"taskId", "task-held"}});
    ASSERT_TRUE(platform.wait_for_requests(before + 1));
    record("ai_generate_cancel", {{"taskId", "task-held"}});
    running.wait();
    platform.release_hangs();
  }
  reply(R"({"variants":["扫地机器人推荐哪款？","什么扫地机器人好用？"]})");
  record("prepare_variant_probe",
         {{"projectId", "default"}, {"question", "哪款扫地机器人好用？"}, {"variantCount", 2}});
  record("run_variant_probe",
         {{"projectId", "default"}, {"question", "哪款扫地机器人好用？"}, {"variants", {"扫地机器人推荐"}}});
  platform.push(FakePlatform::Endpoint::Models,
                ScriptedReply::json(200, {{"data", {{{"id", "deepseek-chat"}}, {{"id", "deepseek-reasoner"}}}}}));
  record("discover_models", {{"provider", "deepseek"}, {"apiKey", nullptr}});
  record("test_provider_connection", {{"provider", "deepseek"}, {"apiKey", nullptr}, {"model", "deepseek-chat"}});
  record("start_probe_run", {{"projectId", "default"},
                             {"platformIds", {"deepseek"}},
                             {"questions", {"哪款扫地机器人好用？"}},
                             {"sampleCount", 1},
                             {"taskId", "task-probe"}});
  {
    ScriptedReply held;
    held.hang = true;
    platform.push(FakePlatform::Endpoint::Chat, held);
    const std::size_t before = platform.requests().size();
    auto running = in_flight("start_probe_run", {{"projectId", "default"},
                                                 {"platformIds", {"deepseek"}},
                                                 {"questions", {"哪款扫地机器人好用？"}},
                                                 {"sampleCount", 1},
                                                 {"taskId", "task-held-probe"}});
    ASSERT_TRUE(platform.wait_for_requests(before + 1));
    record("cancel_probe_run", {{"taskId", "task-held-probe"}});
    running.wait();
    platform.release_hangs();
  }

  // Exports.
  auto report = testing::call_command(*dispatcher, "export_report", {{"projectId", "default"}, {"brief", false}});
  ASSERT_TRUE(report) << report.error();
  recorded.insert("export_report");
  EXPECT_TRUE(testing::matches_recording(golden_file("export_report"), pretty((*normalise)(*report))));
  record("open_report_preview", {{"path", report->get<std::string>()}});

  record("export_csv", project);
  record("export_detail_csv", {{"projectId", "default"},
                               {"provider", nullptr},
                               {"sentiment", nullptr},
                               {"mentioned", nullptr},
                               {"query", nullptr},
                               {"sinceTs", nullptr}});
  const std::string template_path = home_.path().string() + "/questions.xlsx";
  record("generate_question_template", {{"savePath", template_path}});
  record("import_questions_excel", {{"projectId", "default"}, {"filePath", template_path}});
  record("clear_questions", project);

  // Automation.
  // The seeded weekly probe task fires daily here, so that the calendar's
  // next days look the same whatever the weekday of the run.
  ASSERT_TRUE(testing::call_command(
      *dispatcher, "set_automation_task",
      {{"projectId", "default"}, {"kind", "probe"}, {"cron", "0 0 8 * * *"}, {"enabled", true}, {"url", nullptr}}));
  const std::string report_task = raw_id(
      "set_automation_task",
      {{"projectId", "default"}, {"kind", "report"}, {"cron", "0 0 9 * * *"}, {"enabled", true}, {"url", nullptr}});
  record("list_automation", project);
  record("run_automation_now", {{"taskId", report_task}});
  record("list_automation_runs", {{"taskId", report_task}, {"limit", 5}});
  record("get_automation_budget");
  record("set_automation_budget", {{"yuan", 50.0}});
  record("nl_create_automation", {{"projectId", "default"}, {"text", "每天早上九点生成报告"}});
  record("get_automation_calendar", {{"days", 3}});

  // Settings.
  record("get_white_label_settings");
  record("set_white_label_settings", {{"name", "Brand 监测"}, {"footer", "内部资料"}});
  record("get_smtp_settings");
  record("set_smtp_settings",
         {{"host", "127.0.0.1"}, {"port", 2525}, {"user", "u"}, {"pass", "p"}, {"reportTo", "team@brand.example"}});
  record("set_webhook_settings", {{"url", webhook.origin() + "/hook"}, {"enabled", true}});
  record("get_webhook_settings");
  webhook.push("/hook", ScriptedReply::json(200, Json::object()));
  record("test_webhook");

  // Updates.
  const std::string checksum = serve_release();
  record("get_update_config");
  record("check_for_update");
  record("download_update", {{"url", "https://update.kelvarine.com/releases/app-0.2.0.dmg"}, {"checksum", checksum}});
  record("skip_version", {{"version", "0.2.0"}});
  record("set_update_config", {{"config", {{"autoCheck", true}}}});

  // Every command of the table has its answer recorded, or a reason why not.
  for (const auto& spec : command_table()) {
    const std::string name(spec.name);
    if (kNotRecorded.contains(name)) {
      EXPECT_FALSE(recorded.contains(name)) << name;
      continue;
    }
    EXPECT_TRUE(recorded.contains(name)) << name << " has no recorded answer in this test";
  }
}

// The cases of kCases, each from the state that seed() leaves.
TEST_F(AnswerContract, EveryCaseAnswersAsRecorded) {
  const Json project = {{"projectId", "default"}};
  // The short forms: before any agreement, diagnosis or verification file.
  record_as("get_eula_accepted.not_accepted", "get_eula_accepted", Json::object());
  record_as("get_diagnosis.none", "get_diagnosis", project);
  record_as("get_site_verification.no_file", "get_site_verification", {{"url", "https://unknown.example"}});
  // A model's explanation long enough to be shown instead of the rule text.
  const std::string explanation =
      "## 解读\n- 提及率 60%，高于上周：两个平台都在品类问题中把 Brand 排在第一位。\n"
      "- 建议：在官网补充参数对比和 FAQ，让更多回答引用官网。\n"
      "- 知乎问答被引最多，值得持续经营。";
  reply(explanation);
  record_as("analyze_metric_card.from_model", "analyze_metric_card",
            {{"projectId", "default"},
             {"metricKey", "mentionRate"},
             {"metricLabel", "提及率"},
             {"dataJson", "{\"value\":0.6}"},
             {"refresh", true}});
  // The source map asks the model to sort the cited domains first.
  reply(kModelReply);
  reply(explanation);
  record_as("analyze_source_data.from_model", "analyze_source_data",
            {{"projectId", "default"}, {"kind", "sources"}, {"refresh", true}});

  // The judged answers rate the brand by aspect, in the latest round and the
  // one before it.
  exec(
      "UPDATE analysis_results SET details_json = '{\"method\":\"rule\",\"competitors\":[\"Rival\"],"
      "\"aspects\":{\"price\":\"positive\",\"quality\":\"neutral\",\"service\":\"unknown\","
      "\"reputation\":\"negative\"}}'");
  record_as("get_metrics.with_aspects", "get_metrics", project);
  ASSERT_TRUE(testing::call_command(
      *dispatcher, "set_manual_override",
      {{"snapshotId", "snap-8"}, {"mentioned", true}, {"rank", 2}, {"sentiment", "negative"}, {"note", "人工确认"}}));
  record_as("get_question_detail.with_override", "get_question_detail",
            {{"projectId", "default"}, {"limit", 1}, {"offset", 0}});

  // A second portrait compares itself with the first.
  const std::string portrait =
      R"({"tags":[{"dimension":"价格","verdict":"正面","quote":"推荐 Brand","platform":"DeepSeek"}],)"
      R"("comparisons":[],"misconceptions":[{"claim":"Brand 不支持拖地","quote":"不支持拖地","platform":"DeepSeek"}]})";
  reply(portrait);
  ASSERT_TRUE(testing::call_command(*dispatcher, "get_brand_insights", {{"projectId", "default"}, {"force", true}}));
  reply(R"({"tags":[{"dimension":"价格","verdict":"负面","quote":"Brand 偏贵","platform":"DeepSeek"}],)"
        R"("comparisons":[],"misconceptions":[]})");
  record_as("get_brand_insights.with_trend", "get_brand_insights", {{"projectId", "default"}, {"force", true}});

  // Sites: a crawl limited to some paths, a review of the home page by the
  // parser model, and a verification file asked again for a verified domain.
  ASSERT_TRUE(testing::call_command(
      *dispatcher, "set_site_scope",
      {{"url", "https://brand.example"}, {"allowPaths", {"/about"}}, {"denyPaths", {"/admin"}}, {"maxPages", 20}}));
  record_as("get_site_scope.with_allow_paths", "get_site_scope", {{"url", "https://brand.example"}});
  reply(
      R"({"score":68,"strengths":["首页写明了品牌与品类"],"fixes":["补充 FAQ 页面","添加 Organization 结构化数据"]})");
  const OrderedJson audit =
      record_as("run_site_audit.with_ai_review", "run_site_audit",
                {{"projectId", "default"}, {"url", "https://brand.example"}, {"isCompetitor", false}});
  ASSERT_TRUE(audit.contains("ai") && audit["ai"].is_object()) << audit.dump();
  const auto audits = testing::call_command(*dispatcher, "list_site_audits", {{"projectId", "default"}, {"limit", 1}});
  ASSERT_TRUE(audits && audits->size() == 1);
  record_as("get_site_audit.with_ai_review", "get_site_audit", {{"auditId", (*audits)[0]["id"].get<std::string>()}});
  record_as("create_site_verification.verified", "create_site_verification", {{"url", "https://brand.example"}});

  // Generations that warn: a category question naming the brand is left
  // out, and a project without a website is described from its text alone.
  reply(R"([{"question":"扫地机器人哪个牌子好？","type":"category"},)"
        R"({"question":"Brand 扫地机器人值得买吗？","type":"category"},)"
        R"({"question":"Brand 扫地机器人的售后怎么样？","type":"brand"},)"
        R"({"question":"Brand 和 Rival 的扫地机器人哪个好？","type":"competitor"}])");
  record_as("ai_generate_questions.with_warnings", "ai_generate_questions",
            {{"projectId", "default"},
             {"spec",
              {{{"type", "category"}, {"count", 2}},
               {{"type", "brand"}, {"count", 1}},
               {{"type", "competitor"}, {"count", 1}}}},
             {"avoid", nullptr},
             {"group", nullptr},
             {"taskId", "task-q"}});
  exec("UPDATE projects SET website = '' WHERE id = 'default'");
  platform.push(
      FakePlatform::Endpoint::Chat,
      FakePlatform::chat_answer(R"([{"category":"FAQ","title":"续航多久？","content":"Brand X1 续航 180 分钟。"}])"));
  record_as("ai_generate_knowledge.with_warnings", "ai_generate_knowledge",
            {{"projectId", "default"}, {"categories", {"FAQ"}}, {"docPath", nullptr}, {"taskId", "task-knowledge"}});

  // Tasks that have run, one of them for an address.
  const auto report_task = testing::call_command(
      *dispatcher, "set_automation_task",
      {{"projectId", "default"}, {"kind", "report"}, {"cron", "0 0 9 * * *"}, {"enabled", true}, {"url", nullptr}});
  ASSERT_TRUE(report_task) << report_task.error();
  ASSERT_TRUE(
      testing::call_command(*dispatcher, "run_automation_now", {{"taskId", (*report_task)["id"].get<std::string>()}}));
  ASSERT_TRUE(testing::call_command(*dispatcher, "set_automation_task",
                                    {{"projectId", "default"},
                                     {"kind", "audit"},
                                     {"cron", "0 0 10 * * *"},
                                     {"enabled", false},
                                     {"url", "https://brand.example"}}));
  record_as("list_automation.with_runs", "list_automation", project);

  // Updates after a check that found a release, which is then skipped.
  serve_release();
  ASSERT_TRUE(testing::call_command(*dispatcher, "check_for_update"));
  ASSERT_TRUE(testing::call_command(*dispatcher, "skip_version", {{"version", "0.2.0"}}));
  record_as("get_update_config.after_check", "get_update_config", Json::object());

  // The short forms of the competitor figures: competitors but no judged
  // answer in the latest rounds (a new project, or while they are judged),
  // then no usable competitor list.
  exec("DELETE FROM analysis_results");
  record_as("get_competitor_stats.no_samples", "get_competitor_stats", project);
  // A project without one judged answer citing a source: the map's short form.
  record_as("get_source_map.empty", "get_source_map", project);
  exec("UPDATE projects SET competitors = '[]' WHERE id = 'default'");
  record_as("get_competitor_stats.not_configured", "get_competitor_stats", project);

  for (const auto& name : kCases) EXPECT_TRUE(recorded.contains(name)) << name << " is not recorded in this test";
}

// The payload of every event, one of each kind, as the commands that send
// them send it.
TEST_F(AnswerContract, EveryEventSendsAsRecorded) {
  // The first call is refused, so the progress of a failed call is recorded too.
  platform.push(FakePlatform::Endpoint::Chat,
                ScriptedReply::json(401, {{"error", {{"message", "Incorrect API key provided"}}}}));
  ASSERT_TRUE(testing::call_command(*dispatcher, "start_probe_run",
                                    {{"projectId", "default"},
                                     {"platformIds", {"deepseek"}},
                                     {"questions", {"哪款扫地机器人好用？"}},
                                     {"sampleCount", 2},
                                     {"taskId", "task-events"}}));
  ASSERT_TRUE(testing::call_command(*dispatcher, "analyze_pending", {{"batchLimit", 500}}));
  ASSERT_TRUE(
      testing::call_command(*dispatcher, "run_site_audit",
                            {{"projectId", "default"}, {"url", "https://brand.example"}, {"isCompetitor", false}}));
  const std::string checksum = serve_release();
  ASSERT_TRUE(testing::call_command(*dispatcher, "check_for_update"));
  ASSERT_TRUE(
      testing::call_command(*dispatcher, "download_update",
                            {{"url", "https://update.kelvarine.com/releases/app-0.2.0.dmg"}, {"checksum", checksum}}));
  // An automation run's notice, and files dropped on the window as the
  // desktop layer sends them.
  automation::emit_automation_notice(state_, "自动化探测检测到 1 条负面表述，请到看板查看");
  automation::emit_run_state(state_, "task-1", "running");
  automation::emit_run_state(state_, "task-1", "success");
  events->emit(shell::kDragDropEvent,
               shell::DragDropPayload{shell::paths_from_uri_list("file:///home/user/questions.xlsx\r\n")}.to_json());

  std::map<std::string, std::vector<std::string>, std::less<>> sent;
  for (auto& [event, text] : events->all()) sent[event].push_back(std::move(text));
  for (const auto& [event, _] : sent) {
    EXPECT_TRUE(std::ranges::find(kEvents, std::string_view(event)) != kEvents.end())
        << event << " is sent but not in kEvents";
  }
  for (const auto event : kEvents) {
    const auto payloads = sent.find(event);
    ASSERT_NE(payloads, sent.end()) << event << " was not sent in this test";
    EXPECT_TRUE(testing::matches_recording(event_file(event), pretty((*normalise)(kinds_of(payloads->second)))));
  }
}

TEST(AnswerContractFiles, EveryEventHasARecording) {
  std::set<fs::path> files;
  for (const auto event : kEvents) {
    files.insert(testing::golden_dir() / event_file(event));
    EXPECT_TRUE(fs::exists(testing::golden_dir() / event_file(event))) << event << ": no recording";
  }
  for (const auto& entry : fs::directory_iterator(testing::golden_dir() / "events")) {
    const bool known = std::ranges::any_of(files, [&](const fs::path& file) {
      return entry.path() == file || entry.path() == testing::golden_dir() / testing::recording_declaration(file);
    });
    EXPECT_TRUE(known) << "recording of no event of kEvents: " << entry.path();
  }
}

// A command added to the table without a recorded answer fails even where the
// long test above is filtered out.
TEST(AnswerContractFiles, EveryCommandHasARecordedAnswer) {
  for (const auto& spec : command_table()) {
    const auto file = testing::golden_dir() / golden_file(spec.name);
    if (kNotRecorded.contains(spec.name)) {
      EXPECT_FALSE(fs::exists(file)) << file;
    } else {
      EXPECT_TRUE(fs::exists(file)) << spec.name << ": no recorded answer in " << file;
    }
  }
  for (const auto& name : kCases) {
    EXPECT_TRUE(fs::exists(testing::golden_dir() / golden_file(name))) << name << ": no recorded answer";
  }
  // A file is the answer of a command of the table, or a case of kCases, or
  // the declaration of one.
  for (const auto& entry : fs::directory_iterator(testing::golden_dir() / "commands")) {
    std::string file = entry.path().filename().string();
    if (file.ends_with(".d.json.ts")) {
      file.resize(file.size() - std::string_view(".d.json.ts").size());
      EXPECT_TRUE(fs::exists(entry.path().parent_path() / (file + ".json")))
          << "declaration of no recording: " << entry.path();
      continue;
    }
    const std::string stem = entry.path().stem().string();
    const std::string command = stem.substr(0, stem.find('.'));
    EXPECT_NE(find_command(command), nullptr) << "recorded answer of no command: " << entry.path();
    if (command != stem) {
      EXPECT_TRUE(kCases.contains(stem)) << "recorded case not in kCases: " << entry.path();
    }
  }
}

}  // namespace
}  // namespace kelvarine::commands

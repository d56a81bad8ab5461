// Every command of the table with argument objects made from its declared
// types: missing keys, wrong JSON types, huge and deeply nested values,
// invalid UTF-8, out-of-range integers, path- and SQL-like strings, unknown
// ids. Every network peer is a dead loopback port. Pass: no crash or
// sanitizer report, no hang, every failure answered with a text, the database
// intact afterwards.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>

#include "app/app_state.h"
#include "commands/dispatch.h"
#include "commands/table.h"
#include "probe/catalog.h"
#include "probe/runner.h"
#include "scheduler/scheduler.h"
#include "support/http.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "support/eventually.h"

namespace kelvarine::testing {
namespace {

using namespace std::chrono_literals;
using commands::ArgSpec;
using commands::ArgType;
using commands::CommandSpec;

// A loopback port nobody listens on: bound once, then closed.
int dead_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Built in place: copying a value this deep would itself recurse once per level.
Json nested(std::size_t levels) {
  Json value = "底";
  for (std::size_t i = 0; i < levels; ++i) {
    Json outer = Json::object();
    outer["k"] = std::move(value);
    value = std::move(outer);
  }
  return value;
}

struct Hostile {
  std::string kind;
  Json value;
};

// Values of every JSON kind that outside input can carry. Addresses are all
// loopback ones on the dead port; paths are relative to the test's own
// directory or do not exist.
std::vector<Hostile> hostile_values(const std::string& dead_origin) {
  std::vector<Hostile> v = {
      {"null", nullptr},
      {"true", true},
      {"zero", 0},
      {"minus one", -1},
      {"i64 min", INT64_MIN},
      {"above i64", uint64_t{1} << 63},
      {"u64 max", UINT64_MAX},
      {"float", 1.5},
      {"huge float", 1e308},
      {"empty text", ""},
      {"blank text", " \u3000\t\n"},
      {"long text", std::string(256 * 1024, 'a') + "问"},
      {"invalid utf-8", std::string("\xff\xfe\xc3(\xe4\xb8", 7)},
      {"nul inside", std::string("a\0b", 3)},
      {"path traversal", "../../definitely-missing/../x.xlsx"},
      {"absolute path", "/definitely/missing/dir/x.xlsx"},
      {"system file", "/etc/passwd"},
      {"sql", "'; DROP TABLE projects; --"},
      {"sql quote", "\" OR 1=1 --"},
      {"like pattern", "%_%\\"},
      {"unknown id", "00000000-0000-4000-8000-000000000000"},
      {"dead address", dead_origin + "/x?y=1"},
      {"script", "<script>alert(1)</script>"},
      {"empty array", Json::array()},
      {"text array", Json::array({"x", "default", dead_origin})},
      {"mixed array", Json::array({1, nullptr, "x", Json::object()})},
      {"empty object", Json::object()},
      {"object", Json{{"type", "brand"}, {"count", UINT64_MAX}, {"k", "v"}}},
      {"deep", nullptr},  // made per case: copying it would recurse once per level
  };
  Json many = Json::array();
  for (int i = 0; i < 2000; ++i) many.push_back("问题" + std::to_string(i));
  v.push_back({"2000 texts", std::move(many)});
  Json objects = Json::array();
  objects.push_back(Json{{"type", std::string("\xff", 1)}, {"count", UINT64_MAX}});
  objects.push_back(Json{{"type", "competitor"}, {"count", -1}});
  objects.push_back(Json{{"type", "category"}, {"count", 15}, {"extra", Json::array()}});
  v.push_back({"odd elements", std::move(objects)});
  return v;
}

// A value the command would accept for this argument.
Json plausible(const ArgSpec& arg, const std::string& dead_origin) {
  static const std::map<std::string_view, Json> by_name = {
      {"projectId", "default"},
      {"provider", "qwen"},
      {"platformIds", Json::array({"qwen", "ark"})},
      {"questions", Json::array({"奶粉哪个好"})},
      {"name", "分组"},
      {"question", "奶粉哪个好"},
      {"questionType", "brand"},
      {"sentiment", "positive"},
      {"group", "口碑"},
      {"kind", "probe"},
      {"cron", "0 0 8 * * 1"},
      {"savePath", "template.xlsx"},
      {"filePath", "missing.xlsx"},
      {"docPath", "missing.docx"},
      {"host", "127.0.0.1"},
  };
  if (auto it = by_name.find(arg.name); it != by_name.end()) return it->second;
  const std::string name(arg.name);
  if (name == "url" || name == "baseUrl" || name == "website") return dead_origin + "/";
  switch (arg.type) {
    case ArgType::String: return "x";
    case ArgType::I64: return 3;
    case ArgType::U32:
    case ArgType::U64: return 2;
    case ArgType::F64: return 1.5;
    case ArgType::Bool: return true;
    case ArgType::StringArray: return Json::array({"x"});
    case ArgType::Array: return Json::array();
    case ArgType::Object: return Json::object();
    case ArgType::StringMap: return Json{{"x", "x"}};
    case ArgType::StructArray: return Json::array({Json{{"type", "brand"}, {"count", 2}}});
    case ArgType::Any: return "x";
  }
  return nullptr;
}

struct Case {
  std::string label;
  std::variant<Json, commands::BytesPayload> args;
};

std::vector<Case> cases_for(const CommandSpec& spec, const std::vector<Hostile>& hostile,
                            const std::string& dead_origin) {
  Json base = Json::object();
  for (const auto& arg : spec.args) base[std::string(arg.name)] = plausible(arg, dead_origin);
  std::vector<Case> out;
  out.push_back({"plausible", base});
  out.push_back({"no arguments", Json::object()});
  out.push_back({"arguments null", nullptr});
  out.push_back({"arguments an array", Json::array({1, 2})});
  out.push_back({"bytes payload", commands::BytesPayload{"\x00\x01 raw"}});
  Json deep_unread = base;
  deep_unread["nobodyReadsThis"] = nested(10000);
  out.push_back({"deep unread key", std::move(deep_unread)});
  for (const auto& arg : spec.args) {
    const std::string key(arg.name);
    Json missing = base;
    missing.erase(key);
    out.push_back({key + " missing", std::move(missing)});
    for (const auto& h : hostile) {
      Json args = base;
      args[key] = h.kind == "deep" ? nested(10000) : h.value;
      out.push_back({key + " = " + h.kind, std::move(args)});
    }
  }
  return out;
}

struct Tally {
  int cases = 0;
  int ok = 0;
  int refused = 0;
  std::vector<std::string> faults;
};

class CommandFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_cwd_ = std::filesystem::current_path();
    // Relative paths of the cases land in the test's own directory.
    std::filesystem::current_path(work_.path());
    dead_origin_ = "http://127.0.0.1:" + std::to_string(dead_port());
    auto config = std::make_shared<AppConfig>();
    for (const auto& entry : probe::platform_catalog()) {
      if (auto origin = http::origin_of(entry.base_url)) config->origin_overrides[*origin] = dead_origin_;
    }
    // The update check asks a dead loopback port too, never the real update host.
    config->update_manifest_url = dead_origin_ + "/updates/manifest.json";
    config->probe_wait = 0ms;
    state_ = std::make_shared<const AppState>(AppState{db_.shared_pool(), scheduler::new_scheduler(), config});
  }

  void TearDown() override { std::filesystem::current_path(previous_cwd_); }

  // Dispatches one case and waits for its answer, a bounded time.
  void run(commands::Dispatcher& d, const CommandSpec& spec, Case c, Tally& tally) {
    ++tally.cases;
    auto answer = std::make_shared<std::promise<Result<OrderedJson>>>();
    auto future = answer->get_future();
    const bool handled = d.dispatch_command({std::string(spec.name), std::move(c.args),
                                             [answer](Result<OrderedJson> r) { answer->set_value(std::move(r)); }});
    if (!handled) {
      tally.faults.push_back(c.label + ": not dispatched");
      return;
    }
    if (future.wait_for(testing::kGenerousWait) != std::future_status::ready) {
      tally.faults.push_back(c.label + ": no answer (hang)");
      return;
    }
    const Result<OrderedJson> result = future.get();
    if (result) {
      ++tally.ok;
      (void)dump_compact(*result);  // the page receives it as text
      return;
    }
    ++tally.refused;
    if (result.error().empty()) tally.faults.push_back(c.label + ": failure without a text");
    if (result.error().find("内部错误") != std::string::npos)
      tally.faults.push_back(c.label + ": panic: " + result.error().substr(0, 300));
  }

  ScopedHome home_;
  TempDir work_;
  TestDb db_;
  std::filesystem::path previous_cwd_;
  std::string dead_origin_;
  std::shared_ptr<const AppState> state_;
};

TEST_F(CommandFuzz, EveryCommandAnswersHostileArgumentsWithAValueOrAText) {
  commands::Dispatcher d(state_, std::make_shared<NullEventSink>());
  // Keys for every platform, so that the commands that call a platform try it.
  for (const auto& entry : probe::platform_catalog()) {
    Case c{"store key", Json{{"provider", entry.id}, {"apiKey", "sk-fuzz"}, {"model", ""}, {"baseUrl", ""}}};
    Tally setup;
    run(d, *commands::find_command("set_provider_key"), std::move(c), setup);
    ASSERT_TRUE(setup.faults.empty()) << setup.faults.front();
  }

  const auto hostile = hostile_values(dead_origin_);
  std::vector<std::pair<std::string_view, Tally>> table;
  for (const auto& spec : commands::command_table()) {
    Tally tally;
    for (auto& c : cases_for(spec, hostile, dead_origin_)) run(d, spec, std::move(c), tally);
    table.emplace_back(spec.name, std::move(tally));
  }

  // The table of commands × cases, in the test log.
  int cases = 0, faults = 0;
  std::cout << fmt::format("{:<28}{:>7}{:>7}{:>9}{:>8}\n", "command", "cases", "value", "refused", "faults");
  for (const auto& [name, t] : table) {
    std::cout << fmt::format("{:<28}{:>7}{:>7}{:>9}{:>8}\n", name, t.cases, t.ok, t.refused, t.faults.size());
    cases += t.cases;
    faults += static_cast<int>(t.faults.size());
  }
  std::cout << fmt::format("{:<28}{:>7}{:>24}\n", "all commands", cases, faults);
  for (const auto& [name, t] : table) {
    for (const auto& f : t.faults) ADD_FAILURE() << name << ": " << f;
  }

  EXPECT_EQ(db_.text("PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(db_.rows("PRAGMA foreign_key_check").empty());
}

}  // namespace
}  // namespace kelvarine::testing

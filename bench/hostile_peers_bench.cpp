// Hostile AI platforms, web sites and a download: how each call ends, how long it takes and how much
// memory it adds at its peak. Each call runs in a child process of its own, so
// that its peak is its own (the child's high-water mark is reset at its start).
// The probe's 120 s and the model call's 60 s limits are cut to 10 s here, so
// that the endless body ends in reasonable time; every other case ends by
// itself.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "probe/adapter.h"
#include "probe/catalog.h"
#include "probe/model_call.h"
#include "siteaudit/checks.h"
#include "siteaudit/fetcher.h"
#include "support/hostile_server.h"

using namespace kelvarine;
using testing::HostileServer;
using Mode = HostileServer::Mode;

namespace {

constexpr auto kLimit = std::chrono::seconds(10);

HostileServer& server() {
  static HostileServer s;  // a 50 MB answer with 244,000 links
  return s;
}

// The seams that send the platforms' calls to the hostile server.
const AppConfig& config() {
  static const AppConfig c = [] {
    AppConfig made;
    for (const char* id : {"qwen", "ark", "deepseek"})
      (void)probe::override_platform_origin(made, id, server().origin());
    return made;
  }();
  return c;
}

// Kilobytes of a "Vm…" line of /proc/self/status.
long status_kb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  }
  return 0;
}

enum class Call { Probe, ProbeResponses, ModelCall, SiteAudit, SiteReadCancelled, Download };

std::string run_call(Call call) {
  http::ClientOptions options;
  options.user_agent = "Kelvarine/bench";
  options.timeout = kLimit;
  const http::Client client(config().apply(options));
  if (call == Call::SiteAudit) {
    // The crawl and the checks of a site audit.
    AppConfig config;
    config.origin_overrides["https://site.example"] = server().origin();
    auto snapshot = siteaudit::fetch_site(config, "https://site.example", {});
    if (!snapshot) return snapshot.error().substr(0, 120);
    const auto checks = siteaudit::run_site_checks(*snapshot, "品牌");
    return fmt::format("home page of {} bytes, {} pages, robots.txt of {} bytes, {} checks",
                       snapshot->homepage.html.size(), snapshot->pages.size(),
                       snapshot->robots_txt ? snapshot->robots_txt->size() : 0, checks.size());
  }
  if (call == Call::SiteReadCancelled) {
    // The reading of a brand's site for a knowledge generation (the crawl,
    // then the text of each page), cancelled 20 ms after its start as the
    // user's cancel would: how long it runs on after the cancel.
    AppConfig config;
    config.origin_overrides["https://site.example"] = server().origin();
    CancelToken token;
    std::chrono::steady_clock::time_point cancelled_at;
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      cancelled_at = std::chrono::steady_clock::now();
      token.cancel();
    });
    auto snapshot = siteaudit::fetch_site(config, "https://site.example", {}, &token);
    std::size_t text_bytes = 0;
    if (snapshot) {
      text_bytes = siteaudit::html_to_text(snapshot->homepage.html).size();
      for (const auto& page : snapshot->pages) {
        if (token.is_cancelled()) break;
        text_bytes += siteaudit::html_to_text(page.html).size();
      }
    }
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    const double after_ms =
        ended > cancelled_at ? std::chrono::duration<double, std::milli>(ended - cancelled_at).count() : 0.0;
    return fmt::format("{}; ran on {:.1f} ms after the cancel",
                       snapshot ? fmt::format("read {} bytes of text", text_bytes) : snapshot.error(), after_ms);
  }
  if (call == Call::Download) {
    auto r = client.get(server().origin() + "/kelvarine-setup.bin");
    if (!r) return r.error().message.substr(0, 120);
    return fmt::format("{} bytes", r->body.size());
  }
  if (call == Call::ModelCall) {
    auto r = probe::chat_completion(client, "deepseek", "k", "问题", 400, 0.2, {kLimit, nullptr});
    if (!r) return r.error().substr(0, 90);
    return r->has_value() ? fmt::format("answer of {} bytes", (*r)->size()) : "no answer";
  }
  const auto adapter = probe::make_probe_adapter(client);
  auto r = adapter->ask(*probe::find_platform(call == Call::Probe ? "qwen" : "ark"), "k", "m", "问题");
  if (!r) return r.error().display().substr(0, 90);
  return fmt::format("answer of {} bytes, {} citations", r->content.size(), r->citations.size());
}

void BM_HostilePeer(benchmark::State& state, Mode mode, Call call) {
  server().set_mode(mode);
  for (auto _ : state) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipe_fds[0]);
      // From here the high-water mark counts this call only.
      { std::ofstream("/proc/self/clear_refs") << "5"; }
      const long base = status_kb("VmRSS");
      const std::string outcome = run_call(call);
      const std::string report = fmt::format("{}\n{}", status_kb("VmHWM") - base, outcome);
      (void)!write(pipe_fds[1], report.data(), report.size());
      _exit(0);
    }
    close(pipe_fds[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    waitpid(pid, nullptr, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    const auto newline = report.find('\n');
    state.counters["peak_MiB"] = newline == std::string::npos ? -1 : std::stod(report.substr(0, newline)) / 1024.0;
    state.SetLabel(newline == std::string::npos ? "child died" : report.substr(newline + 1));
  }
}

void register_all() {
  const std::pair<Call, const char*> calls[] = {
      {Call::Probe, "probe chat"}, {Call::ProbeResponses, "probe responses"}, {Call::ModelCall, "model call"}};
  for (Mode mode : {Mode::NotJson, Mode::Drip, Mode::Big, Mode::Reset, Mode::GzipBomb, Mode::TooMany, Mode::Deep}) {
    for (const auto& [call, label] : calls) {
      const std::string name = fmt::format("{} / {}", HostileServer::name(mode), label);
      benchmark::RegisterBenchmark(name.c_str(),
                                   [mode, call](benchmark::State& state) { BM_HostilePeer(state, mode, call); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  const std::pair<Mode, Call> others[] = {
      {Mode::PlainPage, Call::SiteAudit},     {Mode::TinyScripts, Call::SiteAudit},
      {Mode::JsonLdGraph, Call::SiteAudit},   {Mode::RepeatedMeta, Call::SiteAudit},
      {Mode::RedirectLoop, Call::SiteAudit},  {Mode::HugeRobots, Call::SiteAudit},
      {Mode::Gbk, Call::SiteAudit},           {Mode::BadUtf8, Call::SiteAudit},
      {Mode::HugeWildcard, Call::SiteAudit},  {Mode::WildcardRobots, Call::SiteAudit},
      {Mode::CommentRobots, Call::SiteAudit}, {Mode::WrongLength, Call::Download},
  };
  for (const auto& [mode, call] : others) {
    benchmark::RegisterBenchmark(HostileServer::name(mode),
                                 [mode, call](benchmark::State& state) { BM_HostilePeer(state, mode, call); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  const std::string cancelled = fmt::format("{} / knowledge read, cancelled", HostileServer::name(Mode::HugeWildcard));
  benchmark::RegisterBenchmark(
      cancelled.c_str(),
      [](benchmark::State& state) { BM_HostilePeer(state, Mode::HugeWildcard, Call::SiteReadCancelled); })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

const bool registered = (register_all(), true);

}  // namespace

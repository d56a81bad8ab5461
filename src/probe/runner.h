#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe/adapter.h"
#include "probe/provider_keys.h"
#include "probe/pacing.h"
#include "support/config.h"
#include "support/http.h"
#include "support/json.h"

namespace kelvarine::database {
class DbPool;
}

// A probe run: question texts of one project sent to several platforms at
// once, each question several times, every answer stored as a snapshot, one
// run row per platform, progress reported as it goes.
namespace kelvarine::probe {

struct PlatformEntry;

struct ProbeRequest {
  std::vector<std::string> questions;           // in order; duplicates are asked again
  std::vector<const PlatformEntry*> platforms;  // in order; twice gives two tasks
  uint32_t sample_count = 3;
};

// The state of a run row (probe_runs.status).
enum class RunStatus { Running, Completed, Paused429, Failed, Cancelled };

// "running", "completed", "paused_429", "failed", "cancelled".
std::string_view run_status_text(RunStatus status);

// The outcome of one platform.
struct ProbePlatformResult {
  std::string platform_id;
  RunStatus status = RunStatus::Completed;  // Completed or Paused429
  uint32_t ok_calls = 0;
  uint32_t failed_calls = 0;
  uint64_t prompt_tokens = 0;
  uint64_t completion_tokens = 0;
  double est_cost = 0;
  std::string run_id;

  // The record with its snake_case keys in field order.
  OrderedJson to_json() const;
};

// The event of a run's progress, with one of the three payloads below.
inline constexpr std::string_view kProbeProgressEvent = "probe-progress";

// A platform's task has opened its run row.
struct PlatformStartProgress {
  std::string platform;
  uint64_t questions = 0;
  uint32_t samples = 0;
  uint64_t total_calls = 0;  // questions × samples

  // {"event": "platform_start", "platform", "questions", "samples",
  // "totalCalls"}, keys in byte order as the page has always had them.
  Json to_json() const;
};

// A call of a platform got its answer.
struct CallDoneProgress {
  std::string platform;
  uint32_t ok_calls = 0;
  uint32_t failed_calls = 0;
  uint64_t total_calls = 0;
  uint64_t question_index = 0;  // from 1
  uint64_t question_total = 0;
  uint32_t sample = 0;  // from 1
  uint32_t samples = 0;
  std::string question;  // the first characters of the question
  // Why the call failed, as the log line gives it; none for an answer.
  std::optional<std::string> error;

  // {"event": "call_done", "failedCalls", "okCalls", "platform", "question",
  // "questionIndex", "questionTotal", "sample", "samples", "totalCalls"},
  // and "error" after a call that failed.
  Json to_json() const;
};

// A platform's task has closed its run row.
struct PlatformDoneProgress {
  std::string platform;
  RunStatus status = RunStatus::Completed;
  uint32_t ok_calls = 0;
  uint32_t failed_calls = 0;

  // {"event": "platform_done", "failedCalls", "okCalls", "platform", "status"}.
  Json to_json() const;
};

// Takes each progress object (a payload above, written) in arrival order.
using ProgressSink = std::function<void(const Json&)>;

// Why a run gave no results.
struct ProbeRunFailure {
  bool cancelled = false;
  std::string detail;  // the first platform's failure when every platform failed

  // "已取消探测", or "探测失败：" with the detail.
  std::string text() const;
};

using ProbeRunResult = std::expected<std::vector<ProbePlatformResult>, ProbeRunFailure>;

// The HTTP client of probing: our user agent and 120 s per request, with the
// configuration's seams.
http::Client build_probe_http_client(const AppConfig& config);

// The system's timing, with every wait lasting `config.probe_wait` when set
// (still ended at once by a cancellation).
ProbeTiming probe_timing(const AppConfig& config);

// Runs the probe: one task per keyed platform, all at once; results in the
// request's platform order. `task_id` makes the run cancellable through the
// probe-run registry while its progress is forwarded (with a sink).
ProbeRunResult run_probe(const std::string& task_id, std::shared_ptr<database::DbPool> pool,
                         const std::string& project_id, const ProbeRequest& request, const ProviderKeys& keys,
                         std::shared_ptr<const ProbeAdapter> adapter, ProgressSink sink, const ProbeTiming& timing);

}  // namespace kelvarine::probe

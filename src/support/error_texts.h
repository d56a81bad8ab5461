#pragma once
#include <array>
#include <string_view>

namespace kelvarine::error_texts {

// The failure texts that a page tells apart from other failures (a cancelled
// job is no failure to the user; a brand profile without data or without a
// parser model shows a hint instead of an error). The code that fails with
// them uses these constants, and the pages receive the same list through the
// development harness (`kelvarine-devserver errors`), which their contract
// test compares with the pages' own copy: a text changed here fails there.

inline constexpr std::string_view kProbeCancelled = "已取消探测";
inline constexpr std::string_view kGenerationCancelled = "已取消生成";
inline constexpr std::string_view kCrawlCancelled = "站点抓取已取消";
inline constexpr std::string_view kDocumentReadCancelled = "读取文档已取消";
inline constexpr std::string_view kInsightsNoProbeData = "还没有探测数据——先跑一轮探测再分析";
inline constexpr std::string_view kInsightsNoParserModel = "需要配置解析模型 key（设置页）后才能分析品牌画像";
inline constexpr std::string_view kDiagnosisNoProbeData = "还没有探测数据——先到看板点「立即探测」";

// The grade that begins a connection test's message (its answer has no other
// member that tells a warning from a failure).
inline constexpr std::string_view kConnectionOkMark = "✓";
inline constexpr std::string_view kConnectionWarningMark = "⚠";
inline constexpr std::string_view kConnectionFailedMark = "✗";

// What the page does with a text: `kind` groups the texts it treats alike.
struct ErrorText {
  std::string_view name;
  std::string_view kind;
  std::string_view text;
};

inline constexpr std::array kErrorTexts = {
    ErrorText{"probeCancelled", "cancelled", kProbeCancelled},
    ErrorText{"generationCancelled", "cancelled", kGenerationCancelled},
    ErrorText{"crawlCancelled", "cancelled", kCrawlCancelled},
    ErrorText{"documentReadCancelled", "cancelled", kDocumentReadCancelled},
    ErrorText{"insightsNoProbeData", "noProbeData", kInsightsNoProbeData},
    ErrorText{"insightsNoParserModel", "noParserModel", kInsightsNoParserModel},
    ErrorText{"diagnosisNoProbeData", "noProbeData", kDiagnosisNoProbeData},
    ErrorText{"connectionOk", "connectionMark", kConnectionOkMark},
    ErrorText{"connectionWarning", "connectionMark", kConnectionWarningMark},
    ErrorText{"connectionFailed", "connectionMark", kConnectionFailedMark},
};

}  // namespace kelvarine::error_texts

/*
 * Checks how a request path becomes a report page: after its leading slashes the path is unpadded
 * URL-safe Base64 of a file name, and the name must pass several checks before a file under the
 * reports directory is read. The first test calls report_response, which returns its result; the
 * next two call serve_report_request, which hands the answer to a SchemeResponder. The name
 * helpers and the responder are then tested alone. The responder's rule is one answer per request,
 * given by respond or, failing that, by its destructor.
 */
#include "reports/report_scheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "support/crypto.h"
#include "support/temp_dir.h"
#include "support/eventually.h"

namespace kelvarine::reports {
namespace {

using testing::ScopedHome;
using testing::TempDir;
using testing::write_file;

// The URL-safe alphabet ("-" and "_"), with or without "=" padding.
std::string base64url(std::string_view in, bool pad) {
  std::string out = crypto::base64_encode(in);
  std::ranges::replace(out, '+', '-');
  std::ranges::replace(out, '/', '_');
  // For empty input find_last_not_of returns npos, and npos + 1 wraps to 0, so erase(0) is valid
  // and the result stays empty.
  if (!pad) out.erase(out.find_last_not_of('=') + 1);
  return out;
}

struct Case {
  std::string label;
  std::string path;
  int status;
  // For a 200 row this is the file content alone; the loop adds the print bar before comparing.
  std::string body;
};

TEST(ReportScheme, ServesReportFilesAndRefusesEverythingElse) {
  TempDir home;
  const auto reports = home.path() / "reports";
  const std::string html = "<!doctype html><p>品牌报告</p>";
  write_file(reports / "report-demo-1700000000.html", html);
  write_file(reports / "report-品牌-1.html", "<p>中文文件名</p>");
  write_file(reports / "results-1.csv", "a,b");
  write_file(reports / "report-x.htm", "x");
  write_file(reports / "report-.html", "<p>short</p>");
  write_file(reports / "report-html", "overlap");
  write_file(reports / "report-a.html", "<p>a</p>");
  write_file(home.path() / "report-outside.html", "outside");
  // The directory has a well-formed report name, so its 404 must come from it not being a file.
  std::filesystem::create_directories(reports / "report-dir.html");

  // The explicit length of 15 keeps the bytes after the NUL; without it the string would end at
  // "report-a".
  const std::string nul_name = std::string("report-a\0b.html", 15);
  // If the name were cut at its NUL, it would find this file and be answered with 200 instead of
  // 404.
  write_file(reports / "report-a", "prefix of the NUL name");

  // The two rows about leftover bits differ only in the last character. Their 18 characters carry
  // 108 bits, and the 13 bytes of the name use 104; A leaves the other four bits zero, B sets one
  // of them, and only the A form is accepted. In the row with an impossible length, the 27-byte
  // name encodes to exactly 36 characters, so the added A makes 37, and a remainder of 1 modulo 4
  // cannot stand for whole bytes.
  const std::vector<Case> cases = {
      {"plain name", "/" + base64url("report-demo-1700000000.html", false), 200, html},
      {"padding is refused", "/" + base64url("report-a.html", true), 404, "report not found"},
      {"several leading slashes", "///" + base64url("report-demo-1700000000.html", false), 200, html},
      {"UTF-8 name", "/" + base64url("report-品牌-1.html", false), 200, "<p>中文文件名</p>"},
      {"shortest name", "/" + base64url("report-.html", false), 200, "<p>short</p>"},
      {"prefix and suffix may not overlap", "/" + base64url("report-html", false), 404, "report not found"},
      {"leftover bits set", "/cmVwb3J0LWEuaHRtbB", 404, "report not found"},
      {"leftover bits clear", "/cmVwb3J0LWEuaHRtbA", 200, "<p>a</p>"},
      {"PDF path with a trailing slash is a name", "/__save_pdf__/", 404, "report not found"},
      {"not a report prefix", "/" + base64url("results-1.csv", false), 404, "report not found"},
      {"wrong extension", "/" + base64url("report-x.htm", false), 404, "report not found"},
      {"traversal with ..", "/" + base64url("report-../report-outside.html", false), 404, "report not found"},
      {"dot dot inside the name", "/" + base64url("report-a..b.html", false), 404, "report not found"},
      {"slash", "/" + base64url("report-a/b.html", false), 404, "report not found"},
      {"backslash", "/" + base64url("report-a\\b.html", false), 404, "report not found"},
      {"NUL in the name", "/" + base64url(nul_name, false), 404, "report not found"},
      {"not UTF-8", "/" + base64url("report-\xff\xfe.html", false), 404, "report not found"},
      {"too short to be a report", "/" + base64url("report", false), 404, "report not found"},
      {"missing file", "/" + base64url("report-none.html", false), 404, "report not found"},
      {"a directory", "/" + base64url("report-dir.html", false), 404, "report not found"},
      {"standard alphabet character", "/cmVwb3J0LWRlbW8tMTcwMDAwMDAwMC5odG1s+", 404, "report not found"},
      {"bad character", "/cmVwb3J0LWRlbW8tMTcw%00", 404, "report not found"},
      {"plain text, not Base64", "/report-demo-1700000000.html", 404, "report not found"},
      {"impossible length", "/" + base64url("report-demo-1700000000.html", false) + "A", 404, "report not found"},
      {"padding in the middle", "/cmVw=b3J0", 404, "report not found"},
      {"empty path", "/", 404, "report not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const SchemeResponse r = report_response(c.path, reports);
    EXPECT_EQ(r.status, c.status);
    // A served page is the file's bytes followed by the print bar, while a refusal is the bare
    // text with nothing appended.
    EXPECT_EQ(r.body, c.status == 200 ? c.body + std::string(print_bar_html()) : c.body);
    EXPECT_EQ(r.content_type, c.status == 200 ? "text/html; charset=utf-8" : "text/plain; charset=utf-8");
  }
  // Without a data directory every request is refused.
  EXPECT_EQ(report_response("/" + base64url("report-demo-1700000000.html", false), fail("no dir")).status, 404);
}

TEST(ReportScheme, ServeAnswersOnceFromTheDataDirectory) {
  ScopedHome home;
  write_file(home.data_dir() / "reports" / "report-p-1.html", "<p>ok</p>");
  std::vector<SchemeResponse> answers;
  auto responder = std::make_shared<SchemeResponder>([&](SchemeResponse r) { answers.push_back(std::move(r)); });
  serve_report_request("/" + base64url("report-p-1.html", false), responder, nullptr, nullptr);
  // Dropping the test's reference before counting would expose a second answer, sent by the
  // destructor, if the responder did not remember that it had already replied.
  responder.reset();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_TRUE(answers[0].body.starts_with("<p>ok</p><div class=\"ov-print-bar\""));
  EXPECT_TRUE(answers[0].body.ends_with("</script>"));
}

TEST(ReportScheme, PdfRequestIsAnsweredFromAThreadOfItsOwn) {
  std::promise<SchemeResponse> answer;
  auto pdf = std::make_shared<SchemeResponder>([&](SchemeResponse r) { answer.set_value(std::move(r)); });
  // With both trailing arguments null there is no preview to print, and the failure travels in the
  // JSON body while the status remains 200.
  serve_report_request("/__save_pdf__", std::move(pdf), nullptr, nullptr);
  // The promise's shared state exists from construction, so the future can be taken after the
  // request has started, even if the answer has already been set.
  auto future = answer.get_future();
  ASSERT_EQ(future.wait_for(testing::kGenerousWait), std::future_status::ready);
  const SchemeResponse r = future.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "application/json; charset=utf-8");
  EXPECT_EQ(r.body, R"({"error":"预览窗已关闭","ok":false})");
  EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{{"Access-Control-Allow-Origin", "*"}}));
}

TEST(ReportNames, StrictUnpaddedBase64RoundTrips) {
  // The codec works on raw bytes: the third name is not valid UTF-8 and the last is empty, yet
  // both come back unchanged. Checking the shape of a name is left to is_report_name.
  for (const std::string& name :
       std::vector<std::string>{"report-.html", "report-品牌-20250101-000000.html", std::string("a\xff\x00b", 4), ""}) {
    const std::string encoded = encode_report_name(name);
    EXPECT_EQ(encoded, base64url(name, false));
    EXPECT_EQ(decode_report_name(encoded), name);
  }
  // Refused in turn for padding, nonzero leftover bits, a lone character, the two
  // standard-alphabet characters, and leftover bits again. YQ ends in 010000, whose low four bits
  // are unused zeros, whereas YR ends in 010001.
  for (const char* bad : {"cmVw=", "cmVwb3", "c", "cm+w", "cm/w", "YR"}) EXPECT_FALSE(decode_report_name(bad)) << bad;
  EXPECT_EQ(decode_report_name("YQ"), "a");
  struct Name {
    std::string name;
    bool valid;
  };
  // The check is case-sensitive and refuses two dots in a row. A slash passes, so a true result
  // alone does not mean that the name is a single path component.
  for (const auto& [name, valid] : std::vector<Name>{{"report-.html", true},
                                                     {"report-a.html", true},
                                                     {"Report-a.html", false},
                                                     {"report-a.HTML", false},
                                                     {"report-a.htm", false},
                                                     {"report-..html", false},
                                                     {"report-html", false},
                                                     {"report-x/y.html", true}}) {
    EXPECT_EQ(is_report_name(name), valid) << name;
  }
}

TEST(SchemeResponder, AnswersExactlyOnceAndNotFoundWhenDropped) {
  // Eight threads may reach the callback, so the vector needs a lock to keep a duplicate answer
  // countable instead of a data race.
  std::mutex mutex;
  std::vector<SchemeResponse> answers;
  auto record = [&](SchemeResponse r) {
    std::lock_guard lock(mutex);
    answers.push_back(std::move(r));
  };
  { SchemeResponder dropped(record); }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 404);
  EXPECT_EQ(answers[0].body, "report not found");
  EXPECT_EQ(answers[0].content_type, "text/plain; charset=utf-8");

  // Racing answers from several threads: the first wins, the drop adds nothing.
  answers.clear();
  {
    auto responder = std::make_shared<SchemeResponder>(record);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      // Each thread holds its own reference, so the responder is destroyed only after the joins,
      // when the block ends; the count below therefore includes anything the destructor might
      // send.
      threads.emplace_back([responder, i] { responder->respond({200, "text/html", std::to_string(i)}); });
    }
    for (auto& t : threads) t.join();
  }
  ASSERT_EQ(answers.size(), 1u);
  // The body is not compared because which thread wins is not fixed.
  EXPECT_EQ(answers[0].status, 200);
}

}  // namespace
}  // namespace kelvarine::reports

/*
 * Tests printing a report to PDF and opening its preview, with a fake desktop and a shell script
 * in place of the browser. The pure helpers for names, URLs and browser lookup are checked by
 * tables. The printing tests then follow the whole path: the window's address names the report,
 * its title gives the default file name, the save panel gives the target, and the script leaves a
 * file that is accepted or refused. The script also logs what it was given, so a test can check
 * the command line after the run.
 */
#include "reports/pdf.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <sstream>

#include "reports/preview.h"
#include "reports/report_scheme.h"
#include "support/temp_dir.h"

namespace kelvarine::reports {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A shell script the code under test runs.
void write_script(const std::filesystem::path& p, std::string_view text) {
  // The script is started as a program, so it needs the execute bit as well as its text.
  write_file(p, text);
  ::chmod(p.c_str(), 0755);
}

// The desktop as the printing sees it: a preview window showing an address,
// and a save panel that answers with a prepared location.
class FakeHost : public PreviewHost {
 public:
  // By default the window is open but its address cannot be read; a test that wants to get further
  // must set one.
  bool open = true;
  Result<std::string> address = fail("no page");
  // Empty means that the user cancelled the save panel.
  std::optional<std::string> location;
  std::vector<std::pair<std::string, std::string>> shown;  // address, script
  // Stays empty until the panel is asked for, so it also tells whether the printing got that far.
  std::optional<PdfSavePanel> panel;
  Status show_result;

  Status show_preview(const std::string& a, const std::string& script) override {
    // Recorded before the result is returned, so a call that fails is listed too.
    shown.emplace_back(a, script);
    return show_result;
  }
  bool preview_open() override { return open; }
  Result<std::string> preview_address() override { return address; }
  std::optional<std::string> choose_save_location(const PdfSavePanel& p) override {
    panel = p;
    return location;
  }
};

TEST(SanitizeFileName, Table) {
  // Each forbidden character becomes one hyphen: the seven after 名字 give seven. Control characters
  // vanish, among them the two-byte U+0085. Ending dots are cut after the spaces, and only once,
  // so "dots . . ." keeps its last space. The cut to 80 also comes after trimming: "a", 79 spaces
  // and "b" are 81 characters and end in spaces once the "b" is gone. A name with nothing left
  // takes the fallback.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A:B/C", "A-B-C"},
      {"  名字*?<>|\"\\  ", "名字-------"},
      {"tab\there\x7f\xc2\x85", "tabhere"},
      {"trailing...", "trailing"},
      {"dots . . .", "dots . . "},
      {"   ", "GEO报告"},
      {"...", "GEO报告"},
      {std::string(90, 'x'), std::string(80, 'x')},
      {"a" + std::string(79, ' ') + "b", "a" + std::string(79, ' ')},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << in;
  // 80 characters, not bytes.
  std::string long_cjk;
  for (int i = 0; i < 85; ++i) long_cjk += "报";
  // Of 85 characters 80 remain, at three bytes each: 240 bytes.
  EXPECT_EQ(sanitize_file_name(long_cjk).size(), 80u * 3);
}

TEST(FileUrlFromPath, Table) {
  // Encoding works on UTF-8 bytes, so 报 becomes %E6%8A%A5. Repeated and trailing slashes collapse,
  // but "." and ".." segments are kept as they are. A path that is relative or empty has no URL.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/", "file:///"},
      {"/a/b.html", "file:///a/b.html"},
      {"/data dir/报告.html", "file:///data%20dir/%E6%8A%A5%E5%91%8A.html"},
      {"/x/\"#%<>?\\`{}.html", "file:///x/%22%23%25%3C%3E%3F%5C%60%7B%7D.html"},
      {"/a/./../b", "file:///a/./../b"},
      {"//a//b/", "file:///a/b"},
      {"relative/x.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(file_url_from_path(in), out) << in;
}

TEST(DefaultPdfName, FromTheTitle) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<title>GEO 可见性简报 - 扫地机器人</title>", "扫地机器人-GEO简报-2025-12-31.pdf"},
      {"<title>Kelvarine诊断报告 - 项目 A</title>", "项目 A-GEO诊断报告-2025-12-31.pdf"},
      {"<p>no title</p>", "GEO 报告-GEO诊断报告-2025-12-31.pdf"},
      {"<title></title>", "-GEO诊断报告-2025-12-31.pdf"},
      {"<title>简报 - a:b/c", "a-b-c-GEO简报-2025-12-31.pdf"},
      {"<title>x - A&amp;B &lt;i&gt;</title>", "A&B -i--GEO诊断报告-2025-12-31.pdf"},
  };
  for (const auto& [html, name] : cases) EXPECT_EQ(default_pdf_name(html, "2025-12-31"), name) << html;
  const std::string long_brand(100, 'b');
  // The 80-character cut takes the label and the date with it, but the extension is added
  // afterwards and survives.
  EXPECT_EQ(default_pdf_name("<title>简报 - " + long_brand + "</title>", "2025-12-31"), std::string(80, 'b') + ".pdf");
}

TEST(FindPdfBrowser, FirstRegularFile) {
  TempDir dir;
  write_script(dir.path() / "b", "#!/bin/sh\n");
  std::filesystem::create_directories(dir.path() / "a-dir");
  std::filesystem::create_symlink(dir.path() / "b", dir.path() / "link");
  // The missing path and the directory are passed over. A link to a regular file counts, and the
  // answer is the link's own path, not its target. As `b` would do as well, this also shows that
  // the order of the list decides.
  EXPECT_EQ(find_pdf_browser({(dir.path() / "missing").string(), (dir.path() / "a-dir").string(),
                              (dir.path() / "link").string(), (dir.path() / "b").string()}),
            (dir.path() / "link").string());
  EXPECT_FALSE(find_pdf_browser({(dir.path() / "missing").string()}));
  // The default list holds Windows and Linux paths together and is not narrowed to files that
  // exist, so these checks hold on a machine without a browser.
  const auto list = default_browser_candidates();
  EXPECT_EQ(list.front(), R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)");
  EXPECT_NE(std::find(list.begin(), list.end(), "/usr/bin/chromium"), list.end());
}

// A report in a reports directory, a preview window showing it, and a fake
// browser script that logs its arguments and behaves as `mode` says.
class SavePdf : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(reports / "report-品牌-1.html", "<title>GEO 可见性简报 - 项目</title><p>x</p>");
    // The printing learns which report to print from this address alone, so the name is encoded as
    // the preview would do it.
    host.address = "report://localhost/" + encode_report_name("report-品牌-1.html");
    host.location = (out.path() / "chosen.pdf").string();
    // 400 polls of 25 ms allow ten seconds, but a script that exits ends the wait earlier.
    options.max_polls = 400;
    options.poll_interval = std::chrono::milliseconds(25);
    // A fixed day keeps the suggested file names predictable.
    options.today = [] { return std::string("2025-12-31"); };
    options.reports_dir = [this]() -> Result<std::filesystem::path> { return reports; };
  }

  // Script modes: "pdf" writes a PDF and exits 0, "fail" writes a PDF and exits 3,
  // "text" writes a non-PDF, "hang" records its pid and sleeps.
  void browser(const std::string& mode) {
    const auto script = tools.path() / "browser";
    // The script first logs its arguments, one per line, then picks the output and profile paths
    // out of them and notes the profile's permissions while that directory still exists. Only then
    // does it act on the mode. "%%" is printf's escape for one percent sign. In "hang", exec turns
    // the shell itself into the sleep, so the recorded pid is that of the process that hangs.
    write_script(script,
                 "#!/bin/sh\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                     (tools.path() / "args").string() +
                     "\n"
                     "for a in \"$@\"; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; "
                     "--user-data-dir=*) prof=\"${a#--user-data-dir=}\";; esac; done\n"
                     "stat -c %a \"$prof\" > " +
                     (tools.path() / "profile-mode").string() +
                     "\n"
                     "case " +
                     mode +
                     " in\n"
                     "  pdf) printf '%%PDF-1.4 fake' > \"$out\"; exit 0;;\n"
                     "  fail) printf '%%PDF-1.4 fake' > \"$out\"; exit 3;;\n"
                     "  text) printf 'not a pdf' > \"$out\"; exit 0;;\n"
                     "  hang) echo $$ > " +
                     (tools.path() / "pid").string() +
                     "; printf '%%PDF-1.4 partial' > \"$out\"; exec sleep 600;;\n"
                     "esac\n");
    // The first candidate does not exist, so each run also has to step over it.
    options.browsers = {(tools.path() / "missing").string(), script.string()};
  }

  std::vector<std::string> args() {
    std::istringstream in(read_file(tools.path() / "args"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out.path())) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // `data` must come before `reports`, whose initializer reads its path. The target directory is
  // apart from the other two, so leftovers() sees only what the printing or the test put there.
  TempDir data, out, tools;
  std::filesystem::path reports = data.path() / "reports";
  FakeHost host;
  PdfOptions options;
};

TEST_F(SavePdf, PrintsIntoAFreshFileThenRenamesIt) {
  browser("pdf");
  const Json reply = print_report_pdf(&host, options).to_json();
  EXPECT_EQ(reply, Json({{"ok", true}, {"path", (out.path() / "chosen.pdf").string()}}));
  EXPECT_EQ(read_file(out.path() / "chosen.pdf"), "%PDF-1.4 fake");
  // The file that was printed into is no longer there under its first name.
  EXPECT_EQ(leftovers(), std::vector<std::string>{"chosen.pdf"});
  ASSERT_TRUE(host.panel);
  EXPECT_EQ(host.panel->default_name, "项目-GEO简报-2025-12-31.pdf");
  EXPECT_EQ(host.panel->filter_name, "PDF 文件");
  EXPECT_EQ(host.panel->extensions, std::vector<std::string>{"pdf"});

  const auto a = args();
  std::vector<std::string> expected = {"--headless", "--disable-gpu", "--no-pdf-header-footer"};
  if (::geteuid() == 0) expected.push_back("--no-sandbox");
  // Three fixed flags, then the profile, the output file and the address: six arguments, or seven
  // for root, which also gets --no-sandbox. The positions below are therefore counted from
  // expected.size().
  ASSERT_EQ(a.size(), expected.size() + 3);
  EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + expected.size()), expected);
  const std::string profile = a[expected.size()].substr(std::string("--user-data-dir=").size());
  EXPECT_TRUE(a[expected.size()].starts_with("--user-data-dir="));
  // The browser writes to a hidden file beside the chosen one. In the same directory, the later
  // rename stays within one file system. Only the start of the name is compared.
  EXPECT_TRUE(a[expected.size() + 1].starts_with("--print-to-pdf=" + (out.path() / ".chosen.pdf.").string()));
  // Only the report's name is encoded here, so the temporary directory's path must hold no
  // character that needs encoding.
  EXPECT_EQ(a.back(), "file://" + (reports / "report-%E5%93%81%E7%89%8C-1.html").string());
  // The private profile was 0700 while the browser ran and is gone afterwards.
  EXPECT_EQ(read_file(tools.path() / "profile-mode"), "700\n");
  EXPECT_FALSE(std::filesystem::exists(profile));
}

TEST_F(SavePdf, FailuresLeaveNoFileAndNeverClaimAPreExistingOne) {
  struct Case {
    std::string mode;
    std::string error;
  };
  const std::string failed = "PDF 生成失败或超时，请改用「打印」按钮";
  // The two modes fail for different reasons: "fail" writes a proper header but exits with 3,
  // "text" exits with 0 but writes no PDF. Both the exit code and the content must be right.
  for (const auto& c : std::vector<Case>{{"fail", failed}, {"text", failed}}) {
    SCOPED_TRACE(c.mode);
    // The older file starts like a PDF, so looking at the chosen path instead of the fresh file
    // would wrongly count as success.
    write_file(out.path() / "chosen.pdf", "%PDF- the user's older file");
    browser(c.mode);
    EXPECT_EQ(print_report_pdf(&host, options).to_json(), Json({{"ok", false}, {"error", c.error}}));
    EXPECT_EQ(read_file(out.path() / "chosen.pdf"), "%PDF- the user's older file");
    EXPECT_EQ(leftovers(), std::vector<std::string>{"chosen.pdf"});
  }
}

TEST_F(SavePdf, AHangingBrowserIsKilledWithItsGroup) {
  browser("hang");
  // 40 polls of 25 ms give up after about a second, far short of the script's 600 seconds of
  // sleep.
  options.max_polls = 40;
  options.poll_interval = std::chrono::milliseconds(25);
  const Json reply = print_report_pdf(&host, options).to_json();
  EXPECT_EQ(reply, Json({{"ok", false}, {"error", "PDF 生成失败或超时，请改用「打印」按钮"}}));
  // The script had already written a file with a PDF header; it must be removed, not offered as
  // the result.
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  const std::string pid_text = read_file(tools.path() / "pid");
  // The script may be killed before it notes its pid, and then there is no process to ask about.
  if (!pid_text.empty()) {
    // Reaped by the printing: no such process any more.
    EXPECT_EQ(::kill(std::stoi(pid_text), 0), -1);
  }
}

TEST(PdfOptions, ThePrintLimitIsThirtySecondsUnlessTheConfigurationSetsOne) {
  struct Case {
    std::optional<std::chrono::milliseconds> limit;
    int polls;
  };
  // The limit is divided by the 500 ms interval and rounded up: 501 ms needs 2 polls and 1 ms
  // still gets 1. Ten minutes are 600000 / 500 = 1200 polls, and no setting gives 60, which is 30
  // seconds.
  for (const auto& c : std::vector<Case>{{std::nullopt, 60},
                                         {std::chrono::minutes(10), 1200},
                                         {std::chrono::milliseconds(501), 2},
                                         {std::chrono::milliseconds(1), 1}}) {
    AppConfig config;
    config.pdf_print_timeout = c.limit;
    const PdfOptions o = PdfOptions::defaults(config);
    EXPECT_EQ(o.max_polls, c.polls) << (c.limit ? c.limit->count() : -1);
    EXPECT_EQ(o.poll_interval, std::chrono::milliseconds(500));
  }
}

TEST_F(SavePdf, EarlyOutcomes) {
  struct Case {
    std::string name;
    std::function<void(FakeHost&, PdfOptions&)> setup;
    Json reply;
  };
  const auto failure = [](const std::string& e) { return Json({{"ok", false}, {"error", e}}); };
  // Each case changes one thing in a setup that would otherwise reach the browser. Cancelling is
  // not an error: its reply has neither "ok" nor "error".
  const std::vector<Case> cases = {
      {"window closed", [](FakeHost& h, PdfOptions&) { h.open = false; }, failure("预览窗已关闭")},
      {"address unreadable", [](FakeHost& h, PdfOptions&) { h.address = fail("x"); }, failure("未找到有效的报告文件")},
      {"not a report",
       [](FakeHost& h, PdfOptions&) { h.address = "report://localhost/" + encode_report_name("x.html"); },
       failure("未找到有效的报告文件")},
      {"no data directory",
       [](FakeHost&, PdfOptions& o) { o.reports_dir = [] { return Result<std::filesystem::path>(fail("x")); }; },
       failure("数据目录不可用")},
      {"report missing",
       [](FakeHost& h, PdfOptions&) { h.address = "report://localhost/" + encode_report_name("report-x.html"); },
       failure("报告文件读取失败")},
      {"cancelled", [](FakeHost& h, PdfOptions&) { h.location.reset(); }, Json({{"cancelled", true}})},
      {"relative location", [](FakeHost& h, PdfOptions&) { h.location = "out.pdf"; }, failure("保存路径无效")},
      {"remote file address", [](FakeHost& h, PdfOptions&) { h.location = "file://host/out.pdf"; },
       failure("保存路径无效")},
      {"no browser", [](FakeHost&, PdfOptions& o) { o.browsers = {"/nonexistent/browser"}; },
       failure("未找到 Edge 或 Chrome，无法直接生成 PDF；可用「打印」按钮在打印界面另存为 PDF")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies keep the change made by one case out of the next.
    FakeHost h = host;
    PdfOptions o = options;
    // This program exits with 0 and writes nothing, so a case that slips past its check ends in
    // the message for failed printing and not in the expected reply. It is set before setup runs,
    // since the case without a browser replaces it.
    o.browsers = {"/bin/true"};
    c.setup(h, o);
    EXPECT_EQ(print_report_pdf(&h, o).to_json(), c.reply);
  }
  // Having no desktop at all answers like a closed window.
  EXPECT_EQ(print_report_pdf(nullptr, options).to_json(), failure("预览窗已关闭"));
}

TEST_F(SavePdf, AnswersThroughTheResponderOnce) {
  browser("pdf");
  // The panel may also answer with a file URL. The host "localhost" is accepted, unlike the other
  // host refused above, and %20 is decoded to a space in the final name.
  host.location = "file://localhost" + (out.path() / "via%20url.pdf").string();
  std::vector<SchemeResponse> answers;
  {
    // The responder's scope ends before the answers are counted, so a second answer given on its
    // destruction would be noticed.
    SchemeResponder responder([&](SchemeResponse r) { answers.push_back(std::move(r)); });
    save_report_pdf(&host, responder, options);
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].body, dump_compact(Json({{"ok", true}, {"path", (out.path() / "via url.pdf").string()}})));
  EXPECT_TRUE(std::filesystem::exists(out.path() / "via url.pdf"));
}

class Preview : public ::testing::Test {
 protected:
  TempDir dir;
  FakeHost host;
};

TEST_F(Preview, NamesAndPaths) {
  write_file(dir.path() / "report-x.html", "x");
  write_file(dir.path() / "report-.html", "x");
  write_file(dir.path() / "Report-a.html", "x");
  struct Case {
    std::string path;
    std::optional<std::string> error;
    std::string name;
  };
  const std::string d = dir.str();
  // The name must start with "report-" in lower case and end in ".html"; the part between may be
  // empty, but a dot there is refused. "Report-a.html" exists and is still refused, and
  // "report-a.htm" does not exist yet gets the same message, so the name is judged before the file
  // is looked for. One trailing slash does no harm.
  const std::vector<Case> cases = {
      {d + "/report-x.html", std::nullopt, "report-x.html"},
      {d + "/report-x.html/", std::nullopt, "report-x.html"},
      {d + "/report-.html", std::nullopt, "report-.html"},
      {d + "/Report-a.html", "仅支持预览 reports 目录下的探测报告", ""},
      {d + "/report-a.HTML", "仅支持预览 reports 目录下的探测报告", ""},
      {d + "/report-a.htm", "仅支持预览 reports 目录下的探测报告", ""},
      {d + "/report-..html", "仅支持预览 reports 目录下的探测报告", ""},
      {d + "/..", "路径异常", ""},
      {"", "路径异常", ""},
      {"/", "路径异常", ""},
      {d + "/report-missing.html", "报告文件不存在", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The cases share one host, so each must start with an empty list.
    host.shown.clear();
    auto r = open_report_preview(&host, c.path);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
      // A refused path must not reach the window.
      EXPECT_TRUE(host.shown.empty());
    } else {
      ASSERT_TRUE(r) << r.error();
      ASSERT_EQ(host.shown.size(), 1u);
      const std::string address = "report://localhost/" + encode_report_name(c.name);
      EXPECT_EQ(host.shown[0].first, address);
      // The script moves a window that is already open to the new report, and replace() leaves no
      // entry for the old page in its history.
      EXPECT_EQ(host.shown[0].second, "window.location.replace('" + address + "')");
    }
  }
}

TEST_F(Preview, WindowFailuresAndNoDesktop) {
  write_file(dir.path() / "report-x.html", "x");
  host.show_result = fail("no display");
  auto r = open_report_preview(&host, dir.str() + "/report-x.html");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "打开预览窗失败: no display");
  // Without a desktop the message has the same prefix, and only that prefix is pinned.
  auto none = open_report_preview(nullptr, dir.str() + "/report-x.html");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().starts_with("打开预览窗失败: "));
}

}  // namespace
}  // namespace kelvarine::reports

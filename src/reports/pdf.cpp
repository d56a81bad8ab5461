/*
 * Answers a request to save the previewed report as PDF by having a headless browser print the
 * report file. print_report_pdf runs the whole course: it takes the report's name from the
 * preview's address, reads the title for a proposed file name, asks for a place, finds a browser
 * and lets run_browser do the printing. The result goes to a temporary file first and is renamed
 * into place after a check. Its outcome is a PdfReply, which reply_json turns into the answer. The
 * call blocks for the save panel and the browser, so it must stay off the user-interface thread.
 */
#include "reports/pdf.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app_data_dir.h"
#include "support/decode.h"
#include "support/os_error.h"
#include "support/text.h"
#include "support/time.h"

extern char** environ;

namespace kelvarine::reports {

namespace {

constexpr char kBrowserMissing[] = "未找到 Edge 或 Chrome，无法直接生成 PDF；可用「打印」按钮在打印界面另存为 PDF";
constexpr char kPrintFailed[] = "PDF 生成失败或超时，请改用「打印」按钮";

std::string os_error_text(int err) { return os_error::text(err); }

std::optional<std::string> read_text_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = std::move(s).str();
  if (!decode::valid_utf8(text)) return std::nullopt;
  return text;
}

// The title element's text, its entities decoded (the reports escape what they insert).
std::string title_of(std::string_view html) {
  const auto open = html.find("<title>");
  if (open == std::string_view::npos) return "GEO 报告";
  std::string_view rest = html.substr(open + 7);
  // find gives npos, the largest size, when a tag is absent, so min takes the nearer tag, or the
  // whole rest when neither follows.
  rest = rest.substr(0, std::min(rest.find("</title>"), rest.find("<title>")));
  std::string out;
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  // One pass from left to right, so decoded text is not decoded again: "&amp;lt;" becomes "&lt;"
  // and stays so.
  for (std::size_t i = 0; i < rest.size();) {
    bool decoded = false;
    for (const auto& [entity, c] : kEntities) {
      if (rest.substr(i).starts_with(entity)) {
        out += c;
        i += entity.size();
        decoded = true;
        break;
      }
    }
    if (!decoded) out += rest[i++];
  }
  return text::trim(out);
}

bool is_pdf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[5] = {};
  return in.read(head, 5) && std::string_view(head, 5) == "%PDF-";
}

// A location from the save panel as a file-system path: an absolute path, or a
// file address without a host (or with localhost) and with an absolute path.
std::optional<std::filesystem::path> save_path_of(const std::string& location) {
  if (location.starts_with("/")) return std::filesystem::path(location);
  if (!location.starts_with("file://")) return std::nullopt;
  std::string_view rest = std::string_view(location).substr(7);
  // Nine characters are removed, not ten, to keep the slash: "localhost/tmp/a.pdf" becomes
  // "/tmp/a.pdf".
  if (rest.starts_with("localhost/")) rest.remove_prefix(9);
  if (!rest.starts_with("/")) return std::nullopt;
  std::string decoded;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // Needs two hex digits after the sign: "%20" gives a space, while "%zz", or "%4" at the end,
    // is kept as it stands.
    if (rest[i] == '%' && i + 2 < rest.size() + 0 && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      decoded += static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      decoded += rest[i];
    }
  }
  return std::filesystem::path(decoded);
}

// Removes a directory tree and a file when the print is over, whatever happened.
struct Cleanup {
  // An empty path means there is nothing to remove, so each is set only once its directory or file
  // exists.
  std::filesystem::path profile;
  std::filesystem::path temp_pdf;
  ~Cleanup() {
    std::error_code ec;
    if (!profile.empty()) std::filesystem::remove_all(profile, ec);
    if (!temp_pdf.empty()) std::filesystem::remove(temp_pdf, ec);
  }
};

// Runs the browser in its own process group and waits for it; true when it
// ended by itself with status 0. On time-out the whole group is killed.
Result<bool> run_browser(const std::string& browser, const std::vector<std::string>& args, const PdfOptions& options) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(browser.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 means a new group whose id is the child's pid, which is what lets kill(-pid) reach the
  // browser and its helpers but not this process.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, browser.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) return fail(fmt::format("启动浏览器失败: {}", os_error_text(spawned)));

  int status = 0;
  bool ended = false;
  // By default up to 60 polls with 500 ms between them, about 30 s. WNOHANG returns 0 while the
  // browser runs; an error other than EINTR ends the wait as if the time were up.
  for (int i = 0; i < options.max_polls && !ended; ++i) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      ended = true;
      break;
    }
    if (r < 0 && errno != EINTR) break;
    std::this_thread::sleep_for(options.poll_interval);
  }
  // Catches a browser that ended during the last sleep.
  if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
  // The browser's helpers share its group: none outlives the print.
  ::kill(-pid, SIGKILL);
  if (!ended) {
    // The killed browser still has to be collected, or it would stay a zombie; EINTR only repeats
    // the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

PdfOptions PdfOptions::defaults(const AppConfig& config) {
  PdfOptions o;
  if (config.pdf_print_timeout) {
    // As many polls as fit in the limit, rounded up: at least one.
    const auto interval = o.poll_interval.count();
    // Counts of 1200 and 500 give (1200 + 499) / 500 = 3 polls; a count of 0 gives 499 / 500 = 0,
    // which is raised to 1.
    o.max_polls =
        static_cast<int>(std::max<std::int64_t>(1, (config.pdf_print_timeout->count() + interval - 1) / interval));
  }
  o.browsers = default_browser_candidates();
  o.today = [] { return format_local(now_unix(), "%Y-%m-%d"); };
  // Only builds the path: unlike reports_directory() it creates nothing, and a failure of
  // app_data_dir() is passed on.
  o.reports_dir = []() -> Result<std::filesystem::path> { return KV_TRY(app_data_dir()) / "reports"; };
  return o;
}

std::vector<std::string> default_browser_candidates() {
  std::vector<std::string> list = {
      R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)",
      R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)",
      R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
      R"(C:\Program Files (x86)\Google\Chrome\Application\chrome.exe)",
      "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge",
      "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
  };
  if (const char* local = std::getenv("LOCALAPPDATA")) {
    list.push_back(fmt::format(R"({}\Google\Chrome\Application\chrome.exe)", local));
  }
  for (const char* linux_path :
       {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome-stable", "/usr/bin/google-chrome",
        "/usr/bin/microsoft-edge-stable", "/usr/bin/microsoft-edge", "/opt/microsoft/msedge/msedge"}) {
    list.emplace_back(linux_path);
  }
  return list;
}

std::optional<std::string> find_pdf_browser(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(c, ec)) return c;
  }
  return std::nullopt;
}

std::string sanitize_file_name(std::string_view name) {
  std::u32string chars;
  // The decoding below reads len bytes without looking at the end of the text; it relies on
  // sanitize_utf8 leaving whole sequences only.
  const std::string clean = text::sanitize_utf8(name);
  for (std::size_t i = 0; i < clean.size();) {
    const auto b = static_cast<unsigned char>(clean[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
    i += len;
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) continue;
    // "A/B: x" becomes "A-B- x", so a title cannot add a directory to the name.
    if (std::u32string_view(U"\"*/:<>?\\|").find(cp) != std::u32string_view::npos) cp = U'-';
    chars.push_back(cp);
  }
  std::string utf8;
  for (char32_t cp : chars) text::append_utf8(utf8, cp);
  std::string trimmed = text::trim(utf8);
  while (trimmed.ends_with('.')) trimmed.pop_back();
  std::string cut = text::cut_chars(trimmed, 80);
  if (text::trim(cut).empty()) return "GEO报告";
  return cut;
}

std::optional<std::string> file_url_from_path(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (!native.starts_with('/')) return std::nullopt;
  std::string url = "file://";
  bool any = false;
  std::size_t start = 1;
  // start may equal the size for one last, empty component; "/" thus has no component and gets its
  // slash after the loop. Doubled slashes collapse the same way.
  while (start <= native.size()) {
    const auto end = std::min(native.find('/', start), native.size());
    const std::string_view component(native.data() + start, end - start);
    if (!component.empty()) {
      any = true;
      url += '/';
      for (unsigned char c : component) {
        if (c < 0x20 || c >= 0x7F ||
            std::string_view(" \"#%/<>?\\`{}").find(static_cast<char>(c)) != std::string_view::npos) {
          url += fmt::format("%{:02X}", c);
        } else {
          url += static_cast<char>(c);
        }
      }
    }
    start = end + 1;
  }
  if (!any) url += '/';
  return url;
}

std::string default_pdf_name(std::string_view html, std::string_view today) {
  const std::string title = title_of(html);
  const std::string kind = title.empty()                             ? "GEO诊断报告"
                           : title.find("简报") != std::string::npos ? "GEO简报"
                                                                     : "GEO诊断报告";
  // The brand follows the last " - ", so the title "GEO简报 - A - B" gives "B"; a title without one
  // is the brand as a whole.
  const auto sep = title.rfind(" - ");
  const std::string brand = text::trim(sep == std::string::npos ? title : title.substr(sep + 3));
  return fmt::format("{}.pdf", sanitize_file_name(fmt::format("{}-{}-{}", brand, kind, today)));
}

PdfReply pdf_success(const std::string& path) { return {PdfReply::Outcome::Saved, text::sanitize_utf8(path)}; }
PdfReply pdf_cancelled() { return {PdfReply::Outcome::Cancelled, ""}; }
PdfReply pdf_failure(const std::string& error) { return {PdfReply::Outcome::Failed, error}; }

Json PdfReply::to_json() const {
  switch (outcome) {
    case PdfReply::Outcome::Saved: return Json{{"ok", true}, {"path", detail}};
    case PdfReply::Outcome::Cancelled: return Json{{"cancelled", true}};
    case PdfReply::Outcome::Failed: break;
  }
  return Json{{"ok", false}, {"error", detail}};
}

// Status 200 holds for failures too; the page learns the outcome from the body.
SchemeResponse reply_json(const PdfReply& reply) {
  return {
      200, "application/json; charset=utf-8", dump_compact(reply.to_json()), {{"Access-Control-Allow-Origin", "*"}}};
}

PdfReply print_report_pdf(PreviewHost* host, const PdfOptions& options) {
  if (!host || !host->preview_open()) return pdf_failure("预览窗已关闭");
  std::string path_part;
  if (auto address = host->preview_address()) {
    // report://localhost/{name}: the path after the authority, without query or fragment.
    std::string_view a = *address;
    if (const auto scheme = a.find("://"); scheme != std::string_view::npos) {
      a.remove_prefix(scheme + 3);
      const auto slash = a.find('/');
      a = slash == std::string_view::npos ? std::string_view() : a.substr(slash);
      a = a.substr(0, std::min(a.find('?'), a.find('#')));
      path_part = std::string(a);
    }
  }
  const auto name = report_name_from_path(path_part);
  if (!name) return pdf_failure("未找到有效的报告文件");
  const auto dir = options.reports_dir();
  if (!dir) return pdf_failure("数据目录不可用");
  const std::filesystem::path report = *dir / *name;
  // The text serves only the proposed name; the browser loads the report itself from its file
  // address. Reading it first also stops on an unreadable report before the user is asked for a
  // place.
  const auto html = read_text_file(report);
  if (!html) return pdf_failure("报告文件读取失败");

  PdfSavePanel panel{"PDF 文件", {"pdf"}, default_pdf_name(*html, options.today())};
  const auto location = host->choose_save_location(panel);
  if (!location) return pdf_cancelled();
  const auto target = save_path_of(*location);
  if (!target || !target->has_filename()) return pdf_failure("保存路径无效");
  const auto browser = find_pdf_browser(options.browsers);
  if (!browser) return pdf_failure(kBrowserMissing);
  const auto url = file_url_from_path(report);
  if (!url) return pdf_failure("报告路径转换失败");

  // Declared ahead of both temporary items, so that every return from here on removes what exists
  // by then.
  Cleanup cleanup;
  // A private profile per print, made and removed here.
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp writes the chosen letters over the X's, so the template must be a string of its own;
  // an empty TMPDIR counts as unset.
  std::string profile_template = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvarine-pdf-XXXXXX";
  if (!::mkdtemp(profile_template.data())) return pdf_failure(fmt::format("启动浏览器失败: {}", os_error_text(errno)));
  cleanup.profile = profile_template;
  // The browser prints into a fresh file beside the chosen one; only a
  // finished PDF replaces what the user chose.
  std::string temp_template = (target->parent_path() / ("." + target->filename().string() + ".XXXXXX")).string();
  // Being in the target's directory, the file is on the same file system, which the rename needs.
  const int fd = ::mkstemp(temp_template.data());
  if (fd < 0) return pdf_failure(kPrintFailed);
  // The saved PDF is an ordinary document of the user's, not a private temporary file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  cleanup.temp_pdf = temp_template;

  std::vector<std::string> args = {"--headless", "--disable-gpu", "--no-pdf-header-footer"};
  // Chromium refuses to run as root with its sandbox.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  // Kept apart from the user's own profile, so a browser that is already open is not drawn in.
  args.push_back("--user-data-dir=" + cleanup.profile.string());
  args.push_back("--print-to-pdf=" + temp_template);
  args.push_back(*url);
  const auto clean_exit = run_browser(*browser, args, options);
  if (!clean_exit) return pdf_failure(clean_exit.error());
  // mkstemp left an empty file at this path, so its existence proves nothing: both a clean exit
  // and the PDF header are asked for.
  if (!*clean_exit || !is_pdf(cleanup.temp_pdf)) return pdf_failure(kPrintFailed);
  std::error_code ec;
  // Replaces an existing file in one step; until here the user's old file is untouched.
  std::filesystem::rename(cleanup.temp_pdf, *target, ec);
  if (ec) return pdf_failure(kPrintFailed);
  // The temporary name is gone after the rename, so Cleanup must not remove it.
  cleanup.temp_pdf.clear();
  return pdf_success(target->string());
}

void save_report_pdf(PreviewHost* host, SchemeResponder& responder, const PdfOptions& options) {
  responder.respond(reply_json(print_report_pdf(host, options)));
}

}  // namespace kelvarine::reports

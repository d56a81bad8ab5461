/*
 * Turns request paths of the report preview into answers: a path decodes to a file name, the name
 * is checked, and the file goes back with the print bar added. serve_report_request is the entry
 * point and splits off the PDF request, which gets its own thread while file requests finish on
 * the caller's. Both routes end in a SchemeResponder, whose atomic flag lets one answer through.
 * The print bar's script sends that PDF request, so path and JSON members must agree on both
 * sides.
 */
#include "reports/report_scheme.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "app/app_data_dir.h"
#include "reports/pdf.h"
#include "support/decode.h"
#include "support/log.h"
#include "support/os_error.h"

namespace kelvarine::reports {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::reports::report_scheme";
// A character's position is its 6-bit value, so the order must stay in step with base64url_value.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int base64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// The fetch path in the script repeats kSavePdfPath and must change together with it. A reply with
// cancelled true shows no toast, and the last then restores the button after success and failure
// alike.
constexpr std::string_view kPrintBar =
    R"bar(<div class="ov-print-bar" style="position:fixed;top:12px;right:12px;z-index:99999;display:flex;gap:8px">)bar"
    R"bar(<button id="ov-btn-print" style="padding:8px 16px;background:#0e6bd8;color:#fff;border:none;border-radius:8px;)bar"
    R"bar(font:600 14px 'Microsoft YaHei UI',sans-serif;cursor:pointer;box-shadow:0 2px 8px rgba(0,0,0,.2)" )bar"
    R"bar(onclick="window.print()">🖨 打印</button>)bar"
    R"bar(<button id="ov-btn-pdf" style="padding:8px 16px;background:#16a34a;color:#fff;border:none;border-radius:8px;)bar"
    R"bar(font:600 14px 'Microsoft YaHei UI',sans-serif;cursor:pointer;box-shadow:0 2px 8px rgba(0,0,0,.2)">📄 另存为 PDF</button>)bar"
    R"bar(</div>)bar"
    R"bar(<div id="ov-toast" style="position:fixed;bottom:24px;right:24px;z-index:100000;max-width:70vw;padding:10px 16px;)bar"
    R"bar(border-radius:8px;color:#fff;font:500 13px 'Microsoft YaHei UI',sans-serif;opacity:0;transition:opacity .3s;)bar"
    R"bar(pointer-events:none;box-shadow:0 4px 12px rgba(0,0,0,.25)"></div>)bar"
    R"bar(<style>@media print{.ov-print-bar,#ov-toast{display:none!important}}</style>)bar"
    R"bar(<script>(function(){)bar"
    R"bar(var toastEl=document.getElementById('ov-toast');var timer=null;)bar"
    R"bar(function toast(message,ok){toastEl.textContent=message;toastEl.style.background=ok?'#16a34a':'#dc2626';)bar"
    R"bar(toastEl.style.opacity='1';if(timer){clearTimeout(timer);}timer=setTimeout(function(){toastEl.style.opacity='0';},5000);})bar"
    R"bar(var btn=document.getElementById('ov-btn-pdf');)bar"
    R"bar(btn.addEventListener('click',function(){if(btn.disabled){return;}btn.disabled=true;var label=btn.textContent;)bar"
    R"bar(btn.textContent='正在保存…';)bar"
    R"bar(fetch('/__save_pdf__').then(function(r){return r.json();}).then(function(j){)bar"
    R"bar(if(j.ok===true){toast('PDF 已保存：'+j.path,true);}else if(j.cancelled===true){})bar"
    R"bar(else{toast('保存失败：'+(j.error||'未知错误'),false);}}))bar"
    R"bar(.catch(function(e){toast('保存失败：'+e,false);}))bar"
    R"bar(.then(function(){btn.textContent=label;btn.disabled=false;});});)bar"
    R"bar(})();</script>)bar";

}  // namespace

SchemeResponse report_not_found() { return {404, "text/plain; charset=utf-8", "report not found", {}}; }

SchemeResponder::SchemeResponder(std::function<void(SchemeResponse)> deliver) : deliver_(std::move(deliver)) {}

SchemeResponder::~SchemeResponder() {
  if (!answered_.exchange(true)) deliver_(report_not_found());
}

void SchemeResponder::respond(SchemeResponse response) {
  // exchange sets the flag and reads its old value in one step, so two threads answering at once
  // cannot both see false.
  if (answered_.exchange(true)) return;
  deliver_(std::move(response));
}

bool is_report_name(std::string_view name) {
  return name.size() >= 12 && name.starts_with("report-") && name.ends_with(".html") &&
         name.find("..") == std::string_view::npos;
}

std::string encode_report_name(std::string_view name) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  // Bits already written stay in buffer until they fall off the top; the 0x3F mask hides them.
  // "re" (0x72 0x65) gives 28, 38 and, with its last 4 bits filled up by two zeros, 20, which is
  // "cmU".
  for (unsigned char c : name) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(buffer >> bits) & 0x3F]);
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3F]);
  return out;
}

std::optional<std::string> decode_report_name(std::string_view in) {
  // Four characters carry three bytes, and a lone extra one holds 6 bits, too few for a byte.
  if (in.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(in.size() * 3 / 4);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : in) {
    const int v = base64url_value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // One character completes at most one byte. "cmU" leaves two bits that are 00, while "cmV"
    // leaves 01 and is refused, so a name has just one accepted encoding.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // The leftover bits of the last character must be zero.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::optional<std::string> report_name_from_path(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  auto name = decode_report_name(path);
  if (!name || !decode::valid_utf8(*name)) return std::nullopt;
  // The explicit length 3 keeps the NUL in the set; without it the literal would end at the
  // backslash. With no separator in it, the name joins to a direct child of the reports directory.
  if (!is_report_name(*name) || name->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

std::string_view print_bar_html() { return kPrintBar; }

SchemeResponse report_response(std::string_view path, const Result<std::filesystem::path>& reports_dir) {
  auto name = report_name_from_path(path);
  if (!name || !reports_dir) return report_not_found();
  const std::filesystem::path file = *reports_dir / *name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return report_not_found();
  std::ifstream in(file, std::ios::binary);
  if (!in) return report_not_found();
  std::ostringstream body;
  body << in.rdbuf();
  if (in.bad()) return report_not_found();
  std::string html = std::move(body).str();
  html += kPrintBar;
  return {200, "text/html; charset=utf-8", std::move(html), {}};
}

void serve_report_request(std::string_view path, std::shared_ptr<SchemeResponder> responder,
                          std::shared_ptr<PreviewHost> host, std::shared_ptr<const AppConfig> config) {
  // No report name collides with this path, since "report-" encodes to text that starts with "c".
  if (path == kSavePdfPath) {
    // The save panel and the browser take long: the request waits on a thread of its own.
    try {
      // The copied shared pointers keep responder, host and config alive after this function
      // returns; a null config falls back to a default AppConfig.
      std::thread([responder, host, config] {
        save_report_pdf(host.get(), *responder, PdfOptions::defaults(config ? *config : AppConfig{}));
      }).detach();
    } catch (const std::system_error& e) {
      log::error(kLogTarget, "[Report] 无法为 PDF 请求启动线程：{}", e.what());
      // The thread never started, so the request is still open; it gets JSON, as the page's script
      // expects, rather than the plain-text 404.
      responder->respond(reply_json(pdf_failure(fmt::format("无法开始保存：{}", os_error::text(e.code())))));
    }
    return;
  }
  Result<std::filesystem::path> dir = app_data_dir();
  if (dir) *dir /= "reports";
  responder->respond(report_response(path, dir));
}

}  // namespace kelvarine::reports

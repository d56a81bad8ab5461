/*
 * Drives a browser through the WebDriver HTTP protocol. Each method builds a path and a JSON body
 * and hands them to command(), which sends one blocking request with libcurl and returns the
 * answer's "value" or an error text. new_session() must succeed before the window, script and
 * element methods, since their paths contain the session id it stores. Element methods take the
 * reference that find_element() returned.
 */
#include "support/webdriver.h"

#include <curl/curl.h>

#include "support/crypto.h"
#include "support/eventually.h"

namespace kelvarine::testing {

namespace {

// libcurl calls this for each part of the body as it arrives; returning less than it was given
// would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct HttpAnswer {
  long status = 0;
  std::string body;
  std::string error;
};

// Performs one request on a fresh handle. `error` is set only when the transfer itself fails; an
// HTTP error status leaves it empty and is judged by command().
HttpAnswer http(const std::string& method, const std::string& url, const std::string& body) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  // Keeps libcurl from using signals for its time-outs, which matters in a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Bypasses proxies for all hosts, so proxy variables in the environment cannot divert the
  // requests.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Generous: only a hang fails here. Creating a session waits for the browser.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 180L);
  if (method != "GET") {
    // libcurl does not copy these bytes, so `body` must live until the transfer ends. The custom
    // request set above keeps the verb, so DELETE is not turned into POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  const CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) answer.error = curl_easy_strerror(rc);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

// The member under which a reply to a find command carries the element's reference.
const std::string kElementKey = "element-6066-11e4-a52e-4f735466cecf";

}  // namespace

WebDriver::~WebDriver() { delete_session(); }

Result<Json> WebDriver::command(const std::string& method, const std::string& path, const Json& body) {
  // A null body is sent as "{}", because the protocol expects a JSON object in a POST; http()
  // sends no body for GET.
  const HttpAnswer a = http(method, base_ + path, body.is_null() ? std::string("{}") : body.dump());
  if (!a.error.empty()) return fail("webdriver " + path + ": " + a.error);
  auto parsed = parse_json(a.body);
  // An answer without a "value" did not follow the protocol, so the status and raw body go into
  // the error.
  if (!parsed || !parsed->is_object() || !parsed->contains("value")) {
    return fail("webdriver " + path + ": HTTP " + std::to_string(a.status) + " " + a.body);
  }
  const Json& value = (*parsed)["value"];
  if (a.status != 200) {
    // A missing element reads "webdriver PATH: no such element: MESSAGE". snapshot() searches for
    // ": unknown error" in this text, so a change of format must be made there too.
    return fail("webdriver " + path + ": " + value.value("error", std::string("?")) + ": " +
                value.value("message", std::string()));
  }
  return value;
}

bool WebDriver::wait_ready(std::chrono::milliseconds timeout) {
  return eventually(
      [&] {
        // A refused connection counts as not ready, so this may be called while the driver process
        // is still starting.
        auto status = command("GET", "/status");
        return status && status->value("ready", false);
      },
      timeout, std::chrono::milliseconds(100));
}

Status WebDriver::new_session() {
  // An empty "alwaysMatch" demands no particular browser or feature.
  auto value = command("POST", "/session", Json{{"capabilities", {{"alwaysMatch", Json::object()}}}});
  if (!value) return fail(value.error());
  session_ = value->value("sessionId", std::string());
  if (session_.empty()) return fail("no session id in " + value->dump());
  return {};
}

// Clearing the id makes a second call do nothing, as when the destructor follows an explicit call.
// A failed DELETE is ignored.
void WebDriver::delete_session() {
  if (session_.empty()) return;
  (void)command("DELETE", "/session/" + session_);
  session_.clear();
}

Result<Json> WebDriver::execute(const std::string& script, const Json& args) {
  return command("POST", "/session/" + session_ + "/execute/sync", Json{{"script", script}, {"args", args}});
}

// The driver appends a callback to the script's arguments and answers once the script calls it
// with a result.
Result<Json> WebDriver::execute_async(const std::string& script, const Json& args) {
  return command("POST", "/session/" + session_ + "/execute/async", Json{{"script", script}, {"args", args}});
}

Status WebDriver::press_keys(const std::vector<std::string>& keys) {
  Json steps = Json::array();
  // Each key is released before the next goes down: "a", "b" becomes down a, up a, down b, up b. A
  // modifier in the list is thus not held over the key after it.
  for (const auto& key : keys) {
    steps.push_back({{"type", "keyDown"}, {"value", key}});
    steps.push_back({{"type", "keyUp"}, {"value", key}});
  }
  const Json body = {{"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}})}};
  auto done = command("POST", "/session/" + session_ + "/actions", body);
  if (!done) return fail(done.error());
  return {};
}

Result<std::vector<std::string>> WebDriver::window_handles() {
  auto v = command("GET", "/session/" + session_ + "/window/handles");
  if (!v) return fail(v.error());
  std::vector<std::string> handles;
  if (v->is_array()) {
    for (const auto& h : *v) {
      if (h.is_string()) handles.push_back(h.get<std::string>());
    }
  }
  return handles;
}

Status WebDriver::switch_to_window(const std::string& handle) {
  auto v = command("POST", "/session/" + session_ + "/window", {{"handle", handle}});
  if (!v) return fail(v.error());
  return {};
}

Result<Json> WebDriver::window_rect() { return command("GET", "/session/" + session_ + "/window/rect"); }

Result<Json> WebDriver::set_window_rect(const Json& rect) {
  return command("POST", "/session/" + session_ + "/window/rect", rect);
}

Result<std::string> WebDriver::current_url() {
  auto v = command("GET", "/session/" + session_ + "/url");
  if (!v) return fail(v.error());
  return v->get<std::string>();
}

Result<std::string> WebDriver::find_element(const std::string& css) {
  auto v = command("POST", "/session/" + session_ + "/element", Json{{"using", "css selector"}, {"value", css}});
  if (!v) return fail(v.error());
  return v->value(kElementKey, std::string());
}

Status WebDriver::click(const std::string& element) {
  auto v = command("POST", "/session/" + session_ + "/element/" + element + "/click", Json::object());
  if (!v) return fail(v.error());
  return {};
}

namespace {

// Takes a snapshot through `path`, again while WebKitWebDriver answers
// "unknown error": it does so when WebKit's snapshot of the page fails, as it
// does now and then while a loaded machine has not composited the page yet; a
// later snapshot of the same page succeeds. Any other error ends the wait.
Result<std::string> snapshot(WebDriver& driver, const std::string& path) {
  // Declared outside the lambda so that the last answer, with its error, is still there when the
  // wait ends. The text here is replaced by the first attempt.
  Result<Json> v = fail("no snapshot was taken");
  eventually(
      [&] {
        v = driver.command("GET", path);
        return v || v.error().find(": unknown error") == std::string::npos;
      },
      kGenerousWait, std::chrono::milliseconds(500));
  if (!v) return fail(v.error());
  if (!v->is_string()) return fail("webdriver " + path + ": no picture in " + v->dump());
  // The picture arrives as base64 text; callers get the decoded bytes.
  return crypto::base64_decode(v->get<std::string>());
}

}  // namespace

Result<std::string> WebDriver::screenshot() { return snapshot(*this, "/session/" + session_ + "/screenshot"); }

Result<std::string> WebDriver::element_screenshot(const std::string& element) {
  return snapshot(*this, "/session/" + session_ + "/element/" + element + "/screenshot");
}

}  // namespace kelvarine::testing

// What a new user meets in the real window, in both themes: the agreement, a
// project created with a web site that is not yet verified, 看板 › 竞争 and
// 口径 on that project before any probe, and the selects as WebKitGTK draws
// them.
// One application start for the whole walk; a screenshot of every step is
// kept in build/test-artifacts/ to be looked at.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "support/eventually.h"
#include "support/png.h"
#include "support/real_window.h"
#include "support/running_app.h"
#include "support/temp_dir.h"

namespace kelvarine::testing {
namespace {

using namespace std::chrono_literals;

// WCAG relative luminance and contrast of two sRGB colours.
double luminance(const uint8_t* px) {
  double sum = 0;
  const double weights[3] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    const double c = px[i] / 255.0;
    sum += weights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return sum;
}

double contrast(const uint8_t* a, const uint8_t* b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a control's text with its background: the background is
// the commonest colour of the picture, the text the pixel that stands out
// most from it (the cores of the glyphs).
double text_contrast(const std::vector<uint8_t>& rgba) {
  std::map<std::array<uint8_t, 3>, int> counts;
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) ++counts[{rgba[i], rgba[i + 1], rgba[i + 2]}];
  if (counts.empty()) return 0;
  const auto background =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  double best = 1;
  for (const auto& [colour, n] : counts) best = std::max(best, contrast(colour.data(), background.data()));
  return best;
}

class FirstRunWalk : public RealWindowTest {
 protected:
  void SetUp() override {
    RealWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto app = RunningApp::start(*desktop_, home_.path(), "walk");
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
  }

  WebDriver& driver() { return app_->driver(); }

  // True once the script returns true in the page.
  bool until(const std::string& script, const Json& args = Json::array()) {
    return eventually([&] { return driver().execute(script, args).value_or(false) == true; }, kGenerousWait, 50ms);
  }

  // The WebDriver id of the first shown element matching `css` whose text is
  // `text`, once there is one.
  std::string element(const std::string& css, const std::string& text) {
    const std::string mark = std::to_string(++marks_);
    const bool found = until(R"JS(
      const [css, text, mark] = arguments;
      const el = [...document.querySelectorAll(css)].find(
        (e) => e.textContent.trim() === text && e.getClientRects().length > 0);
      if (!el) return false;
      el.setAttribute('data-kv-walk', mark);
      return true;
    )JS",
                             {css, text, mark});
    EXPECT_TRUE(found) << "no " << css << " reading " << text << "\n" << app_->log_text();
    if (!found) return "";
    return driver().find_element("[data-kv-walk=\"" + mark + "\"]").value_or("");
  }

  void click(const std::string& css, const std::string& text) {
    const std::string id = element(css, text);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(driver().click(id)) << css << " " << text;
  }

  // Types into the field labelled `label` of the top dialog as React sees typing.
  void fill(const std::string& label, const std::string& text) {
    ASSERT_TRUE(until(R"JS(
      const [label, text] = arguments;
      const dialogs = document.querySelectorAll('[role=dialog]');
      const scope = dialogs.length ? dialogs[dialogs.length - 1] : document;
      const l = [...scope.querySelectorAll('label')].find((e) => e.textContent.trim() === label);
      const field = l && document.getElementById(l.htmlFor);
      if (!field) return false;
      const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set;
      setter.call(field, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    )JS",
                      {label, text}))
        << label;
  }

  // Keeps a picture of the window as it is now.
  void shot(const std::string& name) {
    // Two frames, so that what the last step changed is drawn.
    ASSERT_TRUE(driver().execute_async(
        "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"));
    auto png = driver().screenshot();
    ASSERT_TRUE(png) << png.error();
    std::ofstream(test_artifacts_dir() / (fmt::format("{:02}-", ++shots_) + name + ".png"), std::ios::binary) << *png;
  }

  // The sidebar is there and no page has failed.
  void expect_shell_intact() {
    EXPECT_EQ(driver().execute("return !!document.querySelector('nav[aria-label=\"页面导航\"]');").value_or(false),
              true);
    EXPECT_EQ(driver().execute("return document.body.textContent.includes('出错了');").value_or(true), false)
        << app_->log_text();
  }

  // The walk of one theme; `first` when the agreement gate is still up.
  void walk(const std::string& theme, const std::string& brand, bool first);

  TempDir home_;
  std::unique_ptr<RunningApp> app_;
  int marks_ = 0;
  int shots_ = 0;
};

void FirstRunWalk::walk(const std::string& theme, const std::string& brand, bool first) {
  SCOPED_TRACE(theme);
  // The agreement: the gate of a first start, else the sidebar's copy.
  if (first) {
    ASSERT_TRUE(until("return document.body.textContent.includes('同意并进入');"));
    shot(theme + "-agreement");
    ASSERT_TRUE(until(R"JS(
      const box = document.querySelector('#kv-dialog-layer input[type=checkbox]');
      if (!box) return false;
      if (!box.checked) box.click();
      return box.checked;
    )JS"));
    click("button", "同意并进入");
    ASSERT_TRUE(until("return !document.body.textContent.includes('同意并进入');"));
  } else {
    click("button", "用户协议与隐私声明");
    ASSERT_TRUE(until("return !!document.querySelector('[role=dialog]');"));
    shot(theme + "-agreement");
    click("[role=dialog] button", "关闭");
    ASSERT_TRUE(until("return !document.querySelector('[role=dialog]');"));
  }

  // 新建项目 with every field and a web site nobody has verified.
  click("nav button, nav a", "项目");
  click("button", "新建项目");
  fill("品牌名 *", brand);
  fill("别名（逗号分隔）", brand + "科技，" + brand + " AI");
  fill("竞品（逗号分隔，1–5 个）", "竞品甲，竞品乙");
  fill("官网（选填）", "https://" + theme + ".brand.example");
  fill("业务描述", "做扫地机器人，面向家庭用户");
  click("[role=dialog] button", "保存");
  ASSERT_TRUE(until("return document.body.textContent.includes('官网未保存');")) << app_->log_text();
  // The note sits beside the web-site field and is brought into the visible
  // part of the dialog's body once it is drawn (its copy in the live region
  // is out of sight by design).
  EXPECT_TRUE(until(R"JS(
    const note = [...document.querySelectorAll('[role=dialog] p, [role=dialog] span, [role=dialog] div')]
      .filter((e) => e.textContent.startsWith('官网未保存') && !e.closest('#kv-live-regions')).pop();
    if (!note) return false;
    let body = note.parentElement;
    while (body && getComputedStyle(body).overflowY !== 'auto') body = body.parentElement;
    const n = note.getBoundingClientRect(), b = body.getBoundingClientRect();
    return n.top >= b.top && n.bottom <= b.bottom;
  )JS"));
  // The verification steps stand below it, to be followed from the dialog.
  ASSERT_TRUE(until("return document.body.textContent.includes(arguments[0]);",
                    {"站点所有权验证 · " + theme + ".brand.example"}));
  shot(theme + "-new-project-unverified-site");
  // Every other field was saved.
  const Json listed = app_->invoke("list_projects").value_or(Json());
  std::string id;
  for (const auto& p : listed["value"])
    if (p["brandName"] == brand) id = p["id"];
  ASSERT_FALSE(id.empty()) << listed.dump();
  const Json stored = app_->invoke("get_project", {{"projectId", id}}).value_or(Json())["value"];
  EXPECT_EQ(stored["aliases"], Json({brand + "科技", brand + " AI"}));
  EXPECT_EQ(stored["competitors"], Json({"竞品甲", "竞品乙"}));
  EXPECT_EQ(stored["description"], "做扫地机器人，面向家庭用户");
  EXPECT_EQ(stored["website"], "");
  click("[role=dialog] button", "取消");
  ASSERT_TRUE(until("return !document.querySelector('[role=dialog]');"));

  // 看板 › 竞争 on the new project: competitors, no judged answer yet.
  click("button", brand);
  click("nav button, nav a", "看板");
  click("[role=tab]", "竞争");
  ASSERT_TRUE(until("return document.body.textContent.includes('竞品对标将随下一轮探测生成数据');"))
      << app_->log_text();
  expect_shell_intact();
  shot(theme + "-dashboard-competition");

  // The sidebar's project picker as WebKitGTK draws it: its text reads.
  const std::string picker = driver().find_element("aside select").value_or("");
  ASSERT_FALSE(picker.empty());
  auto png = driver().element_screenshot(picker);
  ASSERT_TRUE(png) << png.error();
  std::ofstream(test_artifacts_dir() / (theme + "-select.png"), std::ios::binary) << *png;
  auto picture = decode_png(*png);
  ASSERT_TRUE(picture);
  // The text, without the border and the arrow at the right.
  const auto text = picture->crop(6, 4, std::max(1, picture->width - 40), std::max(1, picture->height - 8));
  EXPECT_GE(text_contrast(text), 4.5) << theme << ": the select's text does not read";

  // 看板 › 口径 on the same project: no answer cites a source yet, and the
  // source map says so instead of failing the page. Last in the walk and
  // without a picture: WebKitWebDriver's screenshots of this tab time out
  // (the page itself is drawn and answers), while those taken once another
  // page is shown succeed again.
  click("[role=tab]", "口径");
  ASSERT_TRUE(until("return document.body.textContent.includes('还没有引用数据——AI 回答引用了哪些网站');"))
      << app_->log_text();
  expect_shell_intact();
}

TEST_F(FirstRunWalk, AgreementNewProjectCompetitionAndSelectsInBothThemes) {
  walk("light", "晴川", true);
  ASSERT_EQ(driver().execute("return document.documentElement.classList.contains('light');").value_or(false), true);

  // The theme switch, without a restart.
  click("nav button, nav a", "设置");
  click("[role=tab]", "通用设置");
  click("[role=group][aria-label=\"主题模式\"] button", "深色");
  ASSERT_TRUE(until("return document.documentElement.classList.contains('dark');"));
  shot("dark-settings");
  walk("dark", "夜航", false);
}

}  // namespace
}  // namespace kelvarine::testing

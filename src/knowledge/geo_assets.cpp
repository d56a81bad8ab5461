/*
 * Drafts an llms.txt and an FAQ in JSON-LD through the parser model and, in a separate call,
 * writes two such texts to disk. generate_geo_assets fills the prompt from the project's profile
 * and its first enabled questions, then takes two strings from the JSON reply without saving them.
 * save_geo_assets gets the texts as arguments, so the caller may change them in between, and it
 * does not check their content. It settles on a free pair of names before it writes.
 */
#include "knowledge/geo_assets.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/app_data_dir.h"
#include "database/pool.h"
#include "probe/parser_model.h"
#include "projects/projects.h"
#include "support/os_error.h"
#include "support/text.h"

namespace kelvarine::knowledge {

namespace {

// Stands in for a missing website in the llms.txt instructions, where the model needs some address
// to write paths against.
constexpr std::string_view kPlaceholderSite = "https://example.com";
constexpr std::size_t kBrandFileChars = 50;

// Gives up to six questions, one per line, six being also the most FAQ entries the prompt asks
// for. With none enabled the text is empty, and the prompt asks the model to think up four itself.
Result<std::string> enabled_questions(database::DbPool& pool, const std::string& project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(
        db, "SELECT question FROM question_pool WHERE project_id = ? AND enabled = 1 ORDER BY rowid LIMIT 6");
    database::bind_values(q, project_id);
    std::string out;
    // The flag changes in the loop's step, so line breaks stand between questions only: A and B
    // give "A\nB".
    for (bool first = true; q.executeStep(); first = false) {
      if (!first) out += "\n";
      out += q.getColumn(0).getString();
    }
    return out;
  });
}

// For 0 this gives 19700101-000000. The fixed width makes names of one brand sort by time.
std::string utc_stamp(int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
  return buffer;
}

// Creates a file that does not exist yet; false when it exists.
Result<bool> create_new(const std::filesystem::path& path) {
  // O_EXCL makes the test and the creation one step, so two saves cannot both claim the same name.
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    // A taken name is an expected answer that lets the caller try the next one; other errors end
    // the save.
    if (errno == EEXIST) return false;
    return fail(os_error::text(errno));
  }
  ::close(fd);
  return true;
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail(os_error::text(errno));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test after it also catches errors that show up only then,
  // such as a full disk.
  out.close();
  if (!out) return fail(os_error::text(errno));
  return {};
}

}  // namespace

// The doubled braces are fmt's escape for literal ones. The website fills two places: when it is
// empty, the first gets the placeholder address and the second says that none is configured.
std::string geo_asset_prompt(std::string_view website, std::string_view brand, std::string_view description,
                             std::string_view questions) {
  const std::string site = text::trim(website);
  const std::string desc = text::trim(description);
  return fmt::format(
      "你是 GEO 顾问。根据品牌资料生成两份物料草稿，只输出 JSON：{{\"llms_txt\": \"完整 llms.txt 文件内容（格式：# "
      "站点名\\n> 一句话定位\\n\\n## 核心页面\\n- [标题](路径): 一行说明，路径用 /about /products 等标准路径，官网为 "
      "{}）\",\"faq_jsonld\": \"完整 FAQPage JSON-LD（schema.org，mainEntity 数组 4-6 条，question "
      "取自下面的问题列表，answer 基于业务描述起草、每条 60 "
      "字内、事实不确定时写通用表述）\"}}。【硬性约束】answer 是草稿，不得编造业务描述里没有的具体数字/年份；JSON "
      "字符串内换行用 \\n。\n\n品牌：{}\n业务描述：{}\n官网：{}\n\n问题列表：\n{}",
      site.empty() ? std::string(kPlaceholderSite) : site, brand, desc.empty() ? "（未填写，写通用定位）" : desc,
      site.empty() ? "未配置" : site,
      questions.empty() ? "（问题池为空，FAQ 由你按品牌业务拟 4 条常见问题）" : std::string(questions));
}

OrderedJson GeoAssets::to_json() const {
  return OrderedJson{{"faqJsonld", faq_jsonld}, {"llmsTxt", llms_txt}, {"provider", provider}};
}

OrderedJson SavedGeoAssets::to_json() const { return OrderedJson{{"faqPath", faq_path}, {"llmsPath", llms_path}}; }

Result<GeoAssets> generate_geo_assets(const AppState& state, const std::string& project_id) {
  const projects::ProjectProfile profile = KV_TRY(projects::load_project_profile(*state.pool, project_id));
  const std::string questions = KV_TRY(enabled_questions(*state.pool, project_id));
  const auto reply = KV_TRY(probe::ask_parser_model(
      state, "需要配置解析模型 key（设置页）后才能生成",
      geo_asset_prompt(profile.website, profile.brand_name, profile.description, questions), 2000, 0.3));
  const Json object = KV_TRY(probe::parse_reply_object(reply.text));
  // A missing member and one of another type both read as "", so the check below covers them
  // together with empty texts. A model that returns the FAQ as a nested object instead of a string
  // ends there too.
  auto text_member = [&](const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string llms = text_member("llms_txt");
  const std::string faq = text_member("faq_jsonld");
  if (llms.empty() || faq.empty()) return fail("生成结果不完整，请重试");
  return GeoAssets{faq, llms, reply.platform};
}

// "A/B" becomes "A_B". The cut counts characters and comes first; the loop then goes byte by byte,
// which leaves Chinese text intact because the bytes of its UTF-8 sequences are 0x80 or higher.
// Without the cast to unsigned they could be negative and pass for control characters.
std::string file_name_part(std::string_view brand) {
  std::string out;
  for (const char c : text::cut_chars(brand, kBrandFileChars)) {
    const bool unsafe = c == '/' || c == '\\' || (static_cast<unsigned char>(c) < 0x20) || c == 0x7f;
    out += unsafe ? '_' : c;
  }
  return out;
}

Result<SavedGeoAssets> save_geo_assets(const AppState& state, const std::string& project_id, std::string_view llms_txt,
                                       std::string_view faq_jsonld, const Clock& clock) {
  const projects::ProjectProfile profile = KV_TRY(projects::load_project_profile(*state.pool, project_id));
  const std::filesystem::path reports = KV_TRY(app_data_dir()) / "reports";
  // A folder that already exists is no error here.
  std::error_code ec;
  std::filesystem::create_directories(reports, ec);
  if (ec) return fail(os_error::text(ec));

  const std::string stem = fmt::format("{}-{}", file_name_part(profile.brand_name), utc_stamp(clock.now()));
  // A second save within the same second gets the next free suffix instead of replacing the first.
  std::filesystem::path llms_path;
  std::filesystem::path faq_path;
  // Both files share one suffix: none at first, then "-2", "-3" and so on. The llms file is
  // created only once the faq name is found free, so a clash on either name moves the pair on
  // together.
  for (int n = 1;; ++n) {
    const std::string suffix = n == 1 ? "" : fmt::format("-{}", n);
    llms_path = reports / fmt::format("llms-{}{}.txt", stem, suffix);
    faq_path = reports / fmt::format("faq-{}{}.jsonld", stem, suffix);
    if (std::filesystem::exists(faq_path, ec)) continue;
    if (KV_TRY(create_new(llms_path))) break;
  }
  // This file already exists, empty, as the claim on the name; the faq file is first created by
  // its own write.
  KV_TRY(write_file(llms_path, llms_txt));
  KV_TRY(write_file(faq_path, faq_jsonld));
  return SavedGeoAssets{faq_path.string(), llms_path.string()};
}

}  // namespace kelvarine::knowledge

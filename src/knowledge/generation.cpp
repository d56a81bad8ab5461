/*
 * Turns a brand's profile, an uploaded document and the text of its web site into one prompt, and
 * filters the model's reply into proposals. generate_knowledge_entries drives the run: it checks
 * the profile and the categories, gathers the two texts cut to fixed sizes, sends the request,
 * parses the list and has select_knowledge_proposals sift it against the stored entries. An
 * unusable site adds a warning and the run goes on, while a document that cannot be read ends it.
 * The cancel token is tested between the slow steps, so a cancelled run stops before it reaches
 * the model.
 */
#include "knowledge/generation.h"

#include <fmt/format.h>

#include <map>
#include <unordered_set>

#include "database/pool.h"
#include "knowledge/digest.h"
#include "knowledge/document.h"
#include "knowledge/knowledge_base.h"
#include "probe/parser_model.h"
#include "probe/registries.h"
#include "projects/projects.h"
#include "siteaudit/fetcher.h"
#include "support/json_record.h"
#include "support/llm_json.h"
#include "support/text.h"

namespace kelvarine::knowledge {

namespace {

constexpr std::string_view kCancelled = probe::kAiTaskCancelled;
// Must equal the text in the category list of knowledge_base.cpp byte for byte, or the removal of
// this category for projects without competitors no longer matches.
constexpr std::string_view kCompetitorCategory = "竞品差异";
// The text limits here count characters, not bytes: 8000 Chinese characters are about 24000 bytes
// of UTF-8.
constexpr std::size_t kDocChars = 8000;
constexpr std::size_t kSiteChars = 6000;
constexpr std::size_t kTitleChars = 60;
constexpr std::size_t kMinContentChars = 10;
constexpr std::size_t kMaxContentChars = 600;
// The user prompt also tells the model 5 per category in its text, so the two change together.
constexpr std::size_t kMaxPerCategory = 5;
// Six categories of 5 make 30, so this total is reached just when every category is full.
constexpr std::size_t kMaxProposals = 30;

// A non-object item, a missing member and a member that is no string all read as "". The category
// check then drops such an item, so one malformed item does not fail the whole list.
std::string member_text(const Json& item, const char* name) {
  if (!item.is_object()) return "";
  const auto it = item.find(name);
  if (it == item.end() || !it->is_string()) return "";
  return text::trim(it->get<std::string>());
}

// The JSON list of the reply: from its first "[" to its last "]".
Result<Json> reply_list(const Json& body) {
  // The message passed along is for a reply cut off at the output limit; KV_TRY hands a failure
  // straight to the caller.
  const std::string text =
      KV_TRY(probe::generation_list_text(body, "生成内容超出输出长度上限被截断——请减少勾选的分类数量后重试"));
  auto list = parse_json_reporting(text);
  if (!list) return fail(model_output_parse_error(list.error()));
  return std::move(*list);
}

}  // namespace

// The lengths asked for here are tighter than the checks on the reply: 30 to 200 characters of
// content against 10 to 600 accepted, and 20 for a title against a cut at 60. A reply that strays
// a little is therefore still usable. The member names category, title and content are the ones
// select_knowledge_proposals reads.
const std::string_view kKnowledgeSystemPrompt =
    "你是严谨的品牌资料整理助手，产出的知识条目将被 GEO 监测软件的 AI 功能（生成问题/事实纠错/内容优化）直接引用。\n"
    "【硬性约束】\n"
    "1. 严格按用户指定的分类输出，每条 JSON 标注 category/title/content。\n"
    "2. 各来源里都没有的信息禁止编造；不确定的宁可不写。\n"
    "3. 客观陈述、用可验证的事实说话，避免「最/第一/顶级」等绝对化用语和广告腔。\n"
    "4. title 不超过 20 字；content 每条 30-200 字，具体、可验证；FAQ 类 title=客户问题、content=标准答案。\n"
    "5. 同分类内各条目角度互不重复。\n"
    "6. 只输出 JSON 数组，不要任何解释或 markdown 代码块：[{\"category\":\"分类名\",\"title\":\"标题\",\"content\":"
    "\"内容\"}]";

// Empty values are replaced by a short "none" text, so that the model reads a stated absence and
// not a blank. The competitors fill two places, the second one tying the comparison category to
// the known names.
std::string knowledge_user_prompt(const std::string& brand_name, const std::vector<std::string>& aliases,
                                  const std::vector<std::string>& competitors, const std::string& description,
                                  const std::string& doc_text, const std::string& site_text,
                                  const std::vector<std::string>& categories) {
  const std::string trimmed_description = text::trim(description);
  // Without a document the heading and its claim to outrank the site are left out as well, not
  // just the text.
  const std::string doc_section =
      doc_text.empty()
          ? ""
          : fmt::format("\n用户上传的文档（品牌资料，与官网内容冲突时以此为准）：\n---\n{}\n---\n", doc_text);
  // Two categories come out as 「品牌事实」、「FAQ」 once joined.
  std::vector<std::string> quoted;
  for (const auto& c : categories) quoted.push_back("「" + c + "」");
  return fmt::format(
      "品牌：{}（别名：{}）；竞品：{}\n业务介绍：{}{}官网内容（可能截断，无法从其中确认的信息宁可不写）：\n---\n{}\n---"
      "\n\n请只针对以下分类生成条目，每个分类最多 5 条，有把握几条写几条：{}\n竞品差异类须围绕已知竞品（{}）写；"
      "上传文档与官网内容冲突时以上传文档为准。",
      brand_name, aliases.empty() ? "（无）" : fmt::format("{}", fmt::join(aliases, "、")),
      competitors.empty() ? "（无）" : fmt::format("{}", fmt::join(competitors, "、")),
      trimmed_description.empty() ? "（无）" : trimmed_description, doc_section,
      site_text.empty() ? "（无官网内容）" : site_text, fmt::join(quoted, "、"),
      competitors.empty() ? "（未配置竞品）" : fmt::format("{}", fmt::join(competitors, "、")));
}

OrderedJson KnowledgeProposal::to_json() const {
  return OrderedJson{{"category", category}, {"content", content}, {"title", title}};
}

OrderedJson KnowledgeDrafts::to_json() const {
  return OrderedJson{{"entries", to_json_list(entries)},
                     {"model", model},
                     {"provider", provider},
                     {"providerName", provider_name},
                     {"siteReachable", site_reachable},
                     {"warnings", warnings}};
}

// Walks the list in the model's order, so of two proposals with the same key the earlier one is
// kept.
std::vector<KnowledgeProposal> select_knowledge_proposals(const Json& list, const std::vector<std::string>& categories,
                                                          std::vector<std::string> stored_keys) {
  // The keys are moved out of the by-value parameter; starting with the stored ones lets a single
  // lookup cover both stored entries and earlier proposals.
  std::unordered_set<std::string> seen(std::make_move_iterator(stored_keys.begin()),
                                       std::make_move_iterator(stored_keys.end()));
  std::vector<KnowledgeProposal> accepted;
  std::map<std::string, std::size_t> per_category;
  for (const Json& item : list) {
    const std::string category = member_text(item, "category");
    const std::string title = member_text(item, "title");
    const std::string content = member_text(item, "content");
    // An exact comparison after trimming: a category that exists but was not requested is dropped
    // too.
    if (std::find(categories.begin(), categories.end(), category) == categories.end()) continue;
    // Both ends are included: 10 and 600 characters pass, 9 and 601 do not.
    const std::size_t length = text::char_count(content);
    if (length < kMinContentChars || length > kMaxContentChars) continue;
    // Title and content are joined without a separator, as generate_knowledge_entries does for the
    // stored rows. The two places must build the key alike, or stored entries are no longer
    // recognised. An empty key identifies nothing, so its proposal is dropped.
    std::string key = text::normalize_dedup_key(title + content);
    if (key.empty() || seen.contains(key)) continue;
    seen.insert(std::move(key));
    // This ends the scan and does not just skip the item: after five accepted FAQ entries, a sixth
    // valid new one stops the loop, and later items of other categories are not looked at.
    if (per_category[category] >= kMaxPerCategory || accepted.size() >= kMaxProposals) break;
    // The order follows the declaration of KnowledgeProposal: category, content, title. All three
    // are strings, so the compiler would not notice a swap.
    accepted.push_back({category, content, text::cut_chars(title, kTitleChars)});
    ++per_category[category];
  }
  return accepted;
}

// A missing brand name, category or source fails here before any crawl or model call. Problems
// that leave enough to work with are collected in warnings and returned with the entries.
Result<KnowledgeDrafts> generate_knowledge_entries(const AppState& state, const GenerationArgs& args,
                                                   const SiteReader& read_site, const CancelToken& cancel) {
  if (cancel.is_cancelled()) return fail(std::string(kCancelled));
  database::DbPool& pool = *state.pool;
  const projects::ProjectProfile profile = KV_TRY(projects::load_project_profile(pool, args.project_id));
  if (text::trim(profile.brand_name).empty()) return fail("请先填写品牌名");
  const std::vector<std::string> aliases = projects::parse_text_list(profile.aliases);
  const std::vector<std::string> competitors = projects::parse_text_list(profile.competitors);

  // Unknown category texts are dropped without a warning; it is an error when none is left.
  std::vector<std::string> cats;
  for (const auto& c : args.categories)
    if (is_knowledge_category(c)) cats.push_back(c);
  if (cats.empty()) return fail("请至少选择一个要生成的分类");

  std::vector<std::string> warnings;
  // With no competitor on record the model would have nothing to base a comparison on, so the
  // category is taken out and the user is told why.
  if (competitors.empty() && std::find(cats.begin(), cats.end(), kCompetitorCategory) != cats.end()) {
    warnings.push_back("项目未配置竞品，「竞品差异」类已跳过（填竞品后可生成有依据的对比条目）");
    std::erase(cats, kCompetitorCategory);
  }

  const std::string website = text::trim(profile.website);
  if (website.empty() && text::trim(profile.description).empty() && !args.doc_path)
    return fail("没有可用的资料来源——请填写官网/业务描述，或上传文档");

  std::string doc_text;
  if (args.doc_path) {
    if (const std::string path = text::trim(*args.doc_path); !path.empty()) {
      auto read = read_document_text(path, &cancel);
      // Tested before the result is unwrapped, so that a read broken off by the token reports the
      // cancellation and not the reader's own error.
      if (cancel.is_cancelled()) return fail(std::string(kCancelled));
      // Whitespace is collapsed before the cut, so runs of blanks and line breaks do not use up
      // the 8000 characters.
      doc_text = text::cut_chars(text::collapse_whitespace(KV_TRY(std::move(read))), kDocChars);
      if (doc_text.empty()) warnings.push_back("上传的文档没有提取到有效文本——已忽略");
    }
  }

  std::string site_text;
  bool site_reachable = false;
  if (cancel.is_cancelled()) return fail(std::string(kCancelled));
  // The first three branches leave site_text empty and site_reachable false, and each adds its own
  // warning. The prompt then says that there is no site content.
  if (website.empty()) {
    warnings.push_back("项目未填写官网——仅基于业务描述生成，建议补填官网后重新生成");
  } else if (auto crawl = read_site(website, cancel); !crawl) {
    warnings.push_back(fmt::format("官网抓取失败（{}）——仅基于业务描述生成", crawl.error()));
  } else if (!crawl->home_usable) {
    warnings.push_back(
        fmt::format("官网不可达（{}）——仅基于业务描述生成，信息量有限", crawl->reason.value_or("未知原因")));
  } else {
    site_reachable = true;
    // The pages are joined in crawl order before the cut, so it is the text of the later pages
    // that falls away beyond 6000 characters.
    site_text =
        text::cut_chars(text::collapse_whitespace(fmt::format("{}", fmt::join(crawl->page_texts, " "))), kSiteChars);
  }
  // A crawl stopped by the token comes back as an error and has just become a warning above; this
  // check turns it into a cancellation before the model is called.
  if (cancel.is_cancelled()) return fail(std::string(kCancelled));

  const probe::GenerationTarget target = KV_TRY(probe::load_generation_target(pool));
  const probe::ChatRequest body{
      target.model,
      knowledge_user_prompt(profile.brand_name, aliases, competitors, profile.description, doc_text, site_text, cats),
      4200, 0.4, std::string(kKnowledgeSystemPrompt)};
  // A timeout set in the configuration wins over the default.
  const Json reply = KV_TRY(
      probe::send_generation(state, target, body, state.config->generation_timeout.value_or(probe::kGenerationTimeout),
                             "AI 平台 5 分钟内未响应（生成超时）——请减少勾选的分类或缩小上传文档后重试", cancel));
  const Json list = KV_TRY(reply_list(reply));

  // When the stored entries cannot be read the list stays empty, and duplicates are then found
  // within the reply alone.
  std::vector<std::string> stored_keys;
  if (auto stored = list_brand_knowledge(pool, args.project_id))
    for (const auto& row : *stored) stored_keys.push_back(text::normalize_dedup_key(row.title + row.content));
  std::vector<KnowledgeProposal> entries = select_knowledge_proposals(list, cats, std::move(stored_keys));
  // A success therefore carries at least one entry.
  if (entries.empty()) return fail("模型没有生成合格的知识条目（可能资料不足），可补充业务描述或官网后重试");
  return KnowledgeDrafts{std::move(entries), target.model,       target.provider, std::string(target.platform->name),
                         site_reachable,     std::move(warnings)};
}

// The returned function holds its own shared pointer to the configuration and no reference to the
// state, so it may outlive the AppState passed in.
SiteReader default_site_reader(const AppState& state) {
  return [config = state.config](const std::string& url, const CancelToken& cancel) -> Result<SiteCrawl> {
    // The crawl scope is the owner's limit on audits; reading the site for
    // knowledge takes the default pages, whatever scope a verification holds.
    const siteaudit::SiteSnapshot snapshot =
        KV_TRY(siteaudit::fetch_site(*config, url, siteaudit::CrawlScope{}, &cancel));
    // The crawler fails when the home page cannot be had, so a snapshot always has a usable one.
    SiteCrawl crawl{true, std::nullopt, {siteaudit::html_to_text(snapshot.homepage.html)}};
    for (const auto& page : snapshot.pages) {
      // Tested for each page, so a cancellation need not wait for the remaining conversions.
      // generate_knowledge_entries replaces this error text with its own.
      if (cancel.is_cancelled()) return fail(std::string(siteaudit::kCrawlCancelled));
      crawl.page_texts.push_back(siteaudit::html_to_text(page.html));
    }
    return crawl;
  };
}

}  // namespace kelvarine::knowledge

#include "knowledge/citation_registry.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "database/pool.h"
#include "projects/projects.h"
#include "sources/categories.h"
#include "sources/domains.h"
#include "support/json_record.h"
#include "support/text.h"
#include "support/text_table.h"
#include "support/url.h"

namespace kelvarine::knowledge {

namespace {

constexpr std::size_t kMaxRows = 500;

std::string_view column_bytes(const SQLite::Column& column) {
  // As a blob: the bytes that reading the column as a text gives, numbers included.
  const void* data = column.getBlob();
  return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(column.getBytes()))
              : std::string_view();
}

// The platforms of one address, each once in order of first citation: up to
// seven platform numbers packed in place, the rest (rare) beside the groups.
struct PackedProviders {
  uint64_t bits = 0;  // bytes 0-6: platform numbers; byte 7: how many (8: more beside)

  static constexpr uint64_t kMore = 8;
  uint64_t size() const { return bits >> 56; }
  uint32_t at(uint64_t i) const { return static_cast<uint32_t>((bits >> (8 * i)) & 0xFF); }
};

// What the registry keeps of one address while it reads: small and flat,
// since nearly every address is cited once. The address itself is the text
// of the same number in the registry's TextTable.
struct Group {
  int64_t count = 0;
  int64_t first_seen = 0;
  int64_t last_seen = 0;
  PackedProviders providers;
};

// Code points that the full lower-case mapping leaves as they are and that no
// context changes: the Latin-1 signs, general punctuation, the CJK blocks
// (U+3000-U+9FFF)
// and the full-width forms other than the capital letters. Answers are
// written in them almost entirely.
std::size_t caseless_sequence(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  const unsigned b0 = b(i);
  const auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
  if (b0 == 0xC2) return b(i + 1) >= 0xA0 && b(i + 1) <= 0xBF ? 2 : 0;  // U+00A0-U+00BF
  if (b0 == 0xE2)                                                       // U+2000-U+206F
    return (b(i + 1) == 0x80 || (b(i + 1) == 0x81 && b(i + 2) <= 0xAF)) && cont(i + 2) ? 3 : 0;
  if (b0 >= 0xE3 && b0 <= 0xE9) return cont(i + 1) && cont(i + 2) ? 3 : 0;  // U+3000-U+9FFF
  if (b0 == 0xEF && cont(i + 1) && cont(i + 2)) {
    const unsigned b1 = b(i + 1), b2 = b(i + 2);
    const unsigned cp = 0xF000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    if (cp >= 0xFF01 && cp <= 0xFFEF && !(cp >= 0xFF21 && cp <= 0xFF3A)) return 3;
  }
  return 0;
}

// `text` lower-cased with the full Unicode mapping into `out`: ASCII and the
// caseless blocks above directly, anything else through ICU.
void lower_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out[i] = static_cast<char>(c | (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0));
      ++i;
      continue;
    }
    const std::size_t n = caseless_sequence(text, i);
    if (n == 0) {
      out = text::to_lower(text);
      return;
    }
    std::copy_n(text.data() + i, n, out.data() + i);
    i += n;
  }
}

bool contains(std::string_view haystack, std::string_view needle) {
  return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace

std::vector<std::string> parse_name_list(std::string_view json_text) {
  const auto parsed = parse_json(json_text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> names;
  for (const Json& item : *parsed) {
    if (!item.is_string()) return {};
    if (std::string name = text::trim(item.get<std::string>()); !name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::string_view site_owner_text(SiteOwner owner) {
  switch (owner) {
    case SiteOwner::Own: return "own";
    case SiteOwner::Competitor: return "competitor";
    case SiteOwner::Third: return "third";
  }
  return "third";
}

OrderedJson CitationRow::to_json() const {
  // The hits keep the byte order of their names, as a free-form object does.
  OrderedJson hits = OrderedJson::object();
  for (const auto& [name, n] : brand_hits) hits[name] = n;
  return OrderedJson{{"brandHits", std::move(hits)},
                     {"category", category},
                     {"competitorName", competitor_name ? OrderedJson(*competitor_name) : OrderedJson(nullptr)},
                     {"count", count},
                     {"domain", domain},
                     {"firstSeen", first_seen},
                     {"lastSeen", last_seen},
                     {"owner", site_owner_text(owner)},
                     {"providers", providers},
                     {"url", url}};
}

OrderedJson CitationRegistry::to_json() const {
  if (items.empty()) return OrderedJson{{"empty", true}, {"items", OrderedJson::array()}};
  return OrderedJson{{"empty", false}, {"items", to_json_list(items)}, {"totalUrls", total_urls}};
}

CitationRow classify_citation_domain(const AddressGroup& group, const std::optional<std::string>& own_domain,
                                     const std::map<std::string, std::string>& competitor_domains) {
  CitationRow row;
  row.domain = url::normalize_domain(group.url).value_or("");
  const auto competitor = competitor_domains.find(row.domain);
  const bool is_competitor = competitor != competitor_domains.end();
  row.url = group.url;
  row.owner = own_domain && *own_domain == row.domain ? SiteOwner::Own
              : is_competitor                         ? SiteOwner::Competitor
                                                      : SiteOwner::Third;
  if (is_competitor) row.competitor_name = competitor->second;
  row.category = std::string(sources::static_domain_category(row.domain).value_or(sources::OTHER_CATEGORY));
  row.count = group.count;
  row.providers = group.providers;
  row.first_seen = group.first_seen;
  row.last_seen = group.last_seen;
  row.brand_hits = group.hits;
  return row;
}

Result<CitationRegistry> get_citation_registry(database::DbPool& pool, const std::string& project_id,
                                               std::optional<int64_t> since_ts) {
  const bool since = since_ts && *since_ts > 0;
  // The citations in the order of their answers' times, grouped as they are
  // read. The answer texts are not read here: the statement sorts its rows,
  // and a text in every sorted row costs more than the rest of the registry.
  // Each row's answer is remembered by a number, its text read once below.
  TextTable addresses;
  std::vector<Group> groups;
  std::vector<std::string> providers;
  std::unordered_map<uint32_t, std::vector<uint32_t>> more_providers;  // groups of more than seven platforms
  std::unordered_map<int64_t, uint32_t> answer_number;                 // by rowid
  std::vector<std::pair<uint32_t, uint32_t>> citations;                // (answer, group) per row
  KV_TRY(pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT je.value, pr.provider, s.created_at, s.rowid FROM answer_snapshots s "
                        "JOIN probe_runs pr ON pr.id = s.run_id, json_each(s.citations) je WHERE pr.project_id = ? "
                        "ORDER BY s.created_at");
    database::bind_values(q, project_id);
    uint32_t last_provider = UINT32_MAX;
    int64_t last_answer = 0;
    uint32_t answer = UINT32_MAX;
    while (q.executeStep()) {
      const int64_t created_at = q.getColumn(2).getInt64();
      if (since && created_at < *since_ts) continue;
      const std::string_view provider = column_bytes(q.getColumn(1));
      if (last_provider == UINT32_MAX || providers[last_provider] != provider) {
        const auto it = std::find(providers.begin(), providers.end(), provider);
        last_provider = static_cast<uint32_t>(it - providers.begin());
        if (it == providers.end()) providers.emplace_back(provider);
      }
      const int64_t rowid = q.getColumn(3).getInt64();
      if (answer == UINT32_MAX || rowid != last_answer) {
        answer = answer_number.try_emplace(rowid, static_cast<uint32_t>(answer_number.size())).first->second;
        last_answer = rowid;
      }
      const std::string_view url = column_bytes(q.getColumn(0));
      const auto [g, added] = addresses.intern(url);
      if (added) groups.push_back({0, created_at, created_at, {}});
      Group& group = groups[g];
      ++group.count;
      group.first_seen = std::min(group.first_seen, created_at);
      group.last_seen = std::max(group.last_seen, created_at);
      auto& packed = group.providers;
      const uint64_t n = packed.size();
      bool seen = false;
      for (uint64_t i = 0; n < PackedProviders::kMore && i < n && !seen; ++i) seen = packed.at(i) == last_provider;
      if (!seen && n == PackedProviders::kMore) {
        auto& rest = more_providers[g];
        seen = std::find(rest.begin(), rest.end(), last_provider) != rest.end();
        if (!seen) rest.push_back(last_provider);
      } else if (!seen && n < 7 && last_provider < 0xFF) {
        packed.bits = (packed.bits & ~(uint64_t{0xFF} << 56)) | ((n + 1) << 56) | (uint64_t{last_provider} << (8 * n));
      } else if (!seen) {
        // From here on the platforms of this group are kept beside it, in order.
        auto& rest = more_providers[g];
        for (uint64_t i = 0; i < n; ++i) rest.push_back(packed.at(i));
        rest.push_back(last_provider);
        packed.bits = PackedProviders::kMore << 56;
      }
      citations.emplace_back(answer, g);
    }
  }));
  if (groups.empty()) return CitationRegistry{};

  const projects::ProjectProfile profile = KV_TRY(projects::load_project_profile(pool, project_id));
  const std::optional<std::string> own_domain = url::normalize_domain(profile.website);
  std::map<std::string, std::string> competitor_domains;
  if (auto sites = sources::load_competitor_sites(pool, project_id)) {
    for (const auto& [name, site] : *sites) {
      const std::string address =
          site.starts_with("http://") || site.starts_with("https://") ? site : "https://" + site;
      if (auto domain = url::normalize_domain(address)) competitor_domains[*domain] = name;
    }
  }

  const std::string brand = text::trim(profile.brand_name);
  std::vector<std::string> brand_terms;
  auto add_term = [&](std::string_view term) {
    if (std::string lowered = text::to_lower(term); !lowered.empty()) brand_terms.push_back(std::move(lowered));
  };
  add_term(brand);
  for (const auto& alias : parse_name_list(profile.aliases)) add_term(alias);
  if (text::char_count(brand) >= 4) add_term(text::cut_chars(brand, 3));
  std::vector<std::pair<std::string, std::string>> competitors;  // configured name, lower-cased
  for (auto& name : parse_name_list(profile.competitors)) {
    std::string lowered = text::to_lower(name);
    competitors.emplace_back(std::move(name), std::move(lowered));
  }

  // Which names each answer's text holds: bit 0 the brand, bit 1 + i
  // competitor i; each text read and lower-cased once.
  const std::size_t names = 1 + competitors.size();
  std::vector<uint8_t> named(answer_number.size() * names, 0);
  if (!brand_terms.empty() || !competitors.empty()) {
    KV_TRY(pool.with_connection([&](SQLite::Database& db) {
      SQLite::Statement q(db,
                          "SELECT s.rowid, s.content FROM answer_snapshots s JOIN probe_runs pr ON pr.id = s.run_id "
                          "WHERE pr.project_id = ?");
      database::bind_values(q, project_id);
      std::string lowered;
      while (q.executeStep()) {
        const auto it = answer_number.find(q.getColumn(0).getInt64());
        if (it == answer_number.end()) continue;
        lower_into(column_bytes(q.getColumn(1)), lowered);
        uint8_t* flags = named.data() + std::size_t{it->second} * names;
        flags[0] = std::any_of(brand_terms.begin(), brand_terms.end(),
                               [&](const std::string& t) { return contains(lowered, t); });
        for (std::size_t c = 0; c < competitors.size(); ++c) flags[1 + c] = contains(lowered, competitors[c].second);
      }
    }));
  }
  // Hits per group: the brand's, then each competitor's (only when some are configured).
  std::vector<int64_t> hits(groups.size() * names, 0);
  for (const auto& [answer, g] : citations) {
    const uint8_t* flags = named.data() + std::size_t{answer} * names;
    int64_t* group_hits = hits.data() + std::size_t{g} * names;
    for (std::size_t i = 0; i < names; ++i) group_hits[i] += flags[i];
  }
  citations = {};

  // Most cited first, equal counts in order of first citation; only the rows
  // that are shown are classified.
  std::vector<uint32_t> order(groups.size());
  for (uint32_t g = 0; g < order.size(); ++g) order[g] = g;
  const auto kept = std::min(kMaxRows, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                    [&](uint32_t a, uint32_t b) {
                      return groups[a].count != groups[b].count ? groups[a].count > groups[b].count : a < b;
                    });
  CitationRegistry registry;
  registry.items.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    const uint32_t g = order[i];
    const Group& group = groups[g];
    AddressGroup row{std::string(addresses.text(g)), {}, group.count, group.first_seen, group.last_seen, {}};
    if (group.providers.size() == PackedProviders::kMore) {
      for (const uint32_t p : more_providers.at(g)) row.providers.push_back(providers[p]);
    } else {
      for (uint64_t k = 0; k < group.providers.size(); ++k) row.providers.push_back(providers[group.providers.at(k)]);
    }
    const int64_t* group_hits = hits.data() + std::size_t{g} * names;
    if (group_hits[0]) row.hits["own"] += group_hits[0];
    for (std::size_t c = 0; c < competitors.size(); ++c)
      if (group_hits[1 + c]) row.hits[competitors[c].first] += group_hits[1 + c];
    registry.items.push_back(classify_citation_domain(row, own_domain, competitor_domains));
  }
  registry.total_urls = groups.size();
  return registry;
}

}  // namespace kelvarine::knowledge

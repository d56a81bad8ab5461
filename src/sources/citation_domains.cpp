/*
 * Counts how often each platform's answers cite each domain, reading the citation lists straight
 * from the database rows. An address is cut to its host key, the key is mapped to a small domain
 * number, and counting then works on numbers alone. The tally's state holds both mappings, the
 * counts and the order in which pairs first appeared; rows() turns the numbers back into names.
 * Domain numbers belong to the tally that gave them out and mean nothing in another one.
 */
#include "sources/citation_domains.h"

#include "sources/domains.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvarine::sources {

namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Domain numbers are indexes from 0 up, so -1 cannot collide with one.
constexpr int kNoDomain = -1;

// Texts to numbers in one open-addressed table over one buffer of their
// bytes: a citation list of a year of answers looks up a host key per cited
// address, close to a million lookups, among a few thousand keys.
class KeyNumbers {
 public:
  // The slot count must stay a power of two, because positions are taken with the mask size - 1;
  // grow() keeps this by doubling.
  KeyNumbers() : slots_(64) {}

  const int* find(std::string_view key) const {
    const Slot& slot = slots_[position(key, hash(key))];
    return slot.used ? &slot.number : nullptr;
  }

  void insert(std::string_view key, int number) {
    // Growing comes before the search, since it moves the slots. It also keeps the table at most
    // half full, so a search always meets an empty slot: with 64 slots the 33rd key gives 66 > 64
    // and doubles them.
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const uint64_t h = hash(key);
    Slot& slot = slots_[position(key, h)];
    if (slot.used) return;
    // The slot stores an offset, not a pointer, because appending may move the buffer. The offset
    // must be read before the append.
    slot = {h, bytes_.size(), key.size(), number, true};
    bytes_.append(key);
    ++used_;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    std::size_t offset = 0;
    std::size_t size = 0;
    int number = 0;
    bool used = false;
  };

  static uint64_t hash(std::string_view key) {
    // The length goes into the hash because the tail is padded with zeros: "a" and "a" followed by
    // a zero byte would otherwise hash alike.
    uint64_t h = 0x9E3779B97F4A7C15u ^ key.size();
    std::size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, key.data() + i, 8);
      h = (h ^ word) * 0xFF51AFD7ED558CCDu;
      h ^= h >> 32;
    }
    uint64_t tail = 0;
    if (i < key.size()) std::memcpy(&tail, key.data() + i, key.size() - i);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53u;
    return h ^ (h >> 29);
  }

  // The slot that holds `key`, or the empty one where it would go.
  std::size_t position(std::string_view key, uint64_t h) const {
    const std::size_t mask = slots_.size() - 1;
    // Linear probing that wraps at the end: with 64 slots, a taken slot 63 is followed by slot 0.
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (!slot.used) return at;
      // Equal hashes do not prove equal keys, so the bytes decide; comparing the hash first skips
      // most byte comparisons.
      if (slot.hash == h && std::string_view(bytes_).substr(slot.offset, slot.size) == key) return at;
    }
  }

  // Places the used slots again by their stored hashes. The keys are known to differ, so no bytes
  // are compared, and the byte buffer stays as it is.
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (!slot.used) continue;
      std::size_t at = slot.hash & mask;
      while (slots_[at].used) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::string bytes_;
  std::size_t used_ = 0;
};

}  // namespace

struct CitationDomainTally::State {
  StringArrayReader reader;
  // Host key (see host_key) → domain number (kNoDomain when it has none);
  // addresses of other forms are parsed each time.
  KeyNumbers domain_of_key;
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> domain_number;
  std::vector<std::string> domains;
  std::vector<std::string> providers;
  // Per platform number: count by domain number.
  std::vector<std::vector<int64_t>> counts;
  // (platform number, domain number) pairs, each added once, when its count leaves zero.
  std::vector<std::pair<std::size_t, int>> order;
  std::vector<int> found;  // domains_of's answer

  // A new platform is added to `providers` and `counts` together, so one number indexes both.
  std::size_t provider_number(std::string_view provider) {
    for (std::size_t i = 0; i < providers.size(); ++i) {
      if (providers[i] == provider) return i;
    }
    providers.emplace_back(provider);
    counts.emplace_back();
    return providers.size() - 1;
  }

  // Different hosts can lead to the same domain and then share its number. A new domain's number
  // is its index in `domains`, so nothing may be removed from that list.
  int parse_domain(std::string_view address) {
    auto domain = citation_domain(address);
    if (!domain) return kNoDomain;
    auto [it, inserted] = domain_number.try_emplace(*domain, static_cast<int>(domains.size()));
    if (inserted) domains.push_back(*domain);
    return it->second;
  }

  int domain_for(std::string_view address) {
    const auto key = host_key(address);
    if (!key) return parse_domain(address);
    if (const int* known = domain_of_key.find(*key)) return *known;
    // Parses the key rather than the whole address, so the remembered number depends on the key
    // alone. kNoDomain is remembered too, which spares hosts without a domain a second parse.
    const int number = parse_domain(*key);
    domain_of_key.insert(*key, number);
    return number;
  }
};

CitationDomainTally::CitationDomainTally() : state_(std::make_unique<State>()) {}
CitationDomainTally::~CitationDomainTally() = default;

void CitationDomainTally::add(std::string_view provider, std::string_view citations_json) {
  count(provider, domains_of(citations_json), 1);
}

// The answer is a view of `found`, which the next call clears and refills. Repeats stay in: a list
// citing one domain twice yields its number twice.
std::span<const int> CitationDomainTally::domains_of(std::string_view citations_json) {
  auto& s = *state_;
  s.found.clear();
  // "[]" is by far the most common list: nothing to read.
  if (citations_json == "[]") return {};
  const auto* addresses = s.reader.read(citations_json);
  if (!addresses) return {};
  for (const auto address : *addresses) {
    if (const int d = s.domain_for(address); d != kNoDomain) s.found.push_back(d);
  }
  return s.found;
}

void CitationDomainTally::count(std::string_view provider, std::span<const int> domains, int64_t times) {
  // Refusing times below 1 keeps a zero count meaning "not counted yet", which the order list
  // relies on.
  if (domains.empty() || times < 1) return;
  auto& s = *state_;
  const std::size_t p = s.provider_number(provider);
  auto& counts = s.counts[p];
  // Other platforms may have added domains since this one was last counted, so its row is widened
  // before it is indexed.
  if (counts.size() < s.domains.size()) counts.resize(s.domains.size(), 0);
  for (const int d : domains) {
    auto& n = counts[static_cast<std::size_t>(d)];
    // Counting the numbers {3, 3} with times = 2 adds one pair to the order and leaves a count of
    // 4.
    if (n == 0) s.order.emplace_back(p, d);
    n += times;
  }
}

std::vector<DomainCount> CitationDomainTally::rows() const {
  std::vector<DomainCount> out;
  out.reserve(state_->order.size());
  for (const auto& [p, d] : state_->order) {
    out.push_back({state_->providers[p], state_->domains[static_cast<std::size_t>(d)],
                   state_->counts[p][static_cast<std::size_t>(d)]});
  }
  return out;
}

std::vector<std::string> clone_record_names(const std::vector<DomainCount>& rows) {
  std::vector<std::string> names;
  names.reserve(rows.size());
  for (const auto& row : rows) names.push_back(row.domain);
  return names;
}

// The inner joins leave out answers that have no analysis row.
std::vector<DomainCount> citation_domains_by_provider(SQLite::Database& db, std::string_view project_id) {
  SQLite::Statement query(db,
                          "SELECT pr.provider, s.citations FROM analysis_results a "
                          "JOIN answer_snapshots s ON s.id = a.snapshot_id "
                          "JOIN probe_runs pr ON pr.id = s.run_id WHERE pr.project_id = ?");
  database::bind_values(query, project_id);
  CitationDomainTally tally;
  while (query.executeStep()) {
    const auto provider = query.getColumn(0);
    const auto citations = query.getColumn(1);
    // These views point into SQLite's own buffers, which the next executeStep may overwrite, so
    // they must be used up within this turn of the loop.
    tally.add(std::string_view(provider.getText(), static_cast<std::size_t>(provider.getBytes())),
              std::string_view(citations.getText(), static_cast<std::size_t>(citations.getBytes())));
  }
  return tally.rows();
}

Result<std::vector<DomainCount>> citation_domains_by_provider(database::DbPool& pool, std::string_view project_id) {
  return pool.with_connection([&](SQLite::Database& db) { return citation_domains_by_provider(db, project_id); });
}

}  // namespace kelvarine::sources

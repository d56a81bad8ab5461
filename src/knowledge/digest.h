#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::knowledge {

// One stored knowledge entry.
struct KnowledgeEntry {
  std::string id;
  std::string category;
  std::string title;
  std::string content;
  int64_t sort_order = 0;

  // {"id", "category", "title", "content", "sortOrder"}.
  OrderedJson to_json() const;
};

// A project's entries ordered by category (byte order), sort order and age.
Result<std::vector<KnowledgeEntry>> list_brand_knowledge(database::DbPool& pool, const std::string& project_id);

// The entries as prompt text under "【{category}】" headings, assembled from whole
// pieces while they fit within `max_chars` characters; "" when there are none
// or they cannot be read.
std::string load_knowledge_digest(database::DbPool& pool, const std::string& project_id, std::size_t max_chars);

// The digest of rows already read (the same rules, without the database).
std::string compose_knowledge_digest(const std::vector<KnowledgeEntry>& rows, std::size_t max_chars);

// The reference facts of a fact check: the trimmed description alone when
// the trimmed digest is empty, else "{description}\n\n品牌知识库：\n{digest}",
// or "品牌知识库：\n{digest}" without a description.
std::string compose_brand_facts(std::string_view description, std::string_view digest);

}  // namespace kelvarine::knowledge

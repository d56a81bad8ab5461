#pragma once
#include <string>
#include <string_view>

#include "knowledge/digest.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

// The brand knowledge base: short facts per project, kept by hand or taken
// over from generated proposals.
namespace kelvarine::knowledge {

// Whether `category` is exactly one of the six category texts.
bool is_knowledge_category(std::string_view category);

// Stores a new entry (texts as given) and gives it back; refuses a category
// outside the six with "不支持的分类：{}".
Result<KnowledgeEntry> add_knowledge(database::DbPool& pool, const std::string& project_id, const std::string& category,
                                     const std::string& title, const std::string& content);

// Changes an entry; any category text is accepted, an unknown id changes nothing.
Status update_knowledge(database::DbPool& pool, const std::string& id, const std::string& category,
                        const std::string& title, const std::string& content);

// Deletes an entry; an unknown id is no error.
Status delete_knowledge(database::DbPool& pool, const std::string& id);

}  // namespace kelvarine::knowledge

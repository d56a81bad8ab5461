#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"
#include "support/runtime.h"

// Questions for a project's pool written by the parser platform's model.
namespace kelvarine::generation {

// One element of the `spec` argument: a type word and how many are wanted.
struct GenRequest {
  std::string type;
  uint64_t count = 0;
};

// The requests of the `spec` argument of ai_generate_questions, whose elements
// the dispatch has already decoded as GenTypeSpec objects.
std::vector<GenRequest> gen_requests(const Json& spec);

struct GenPlanEntry {
  std::string type;  // "category", "brand" or "competitor"
  uint64_t count = 0;
  bool operator==(const GenPlanEntry&) const = default;
};

struct GenPlan {
  std::vector<GenPlanEntry> entries;
  std::vector<std::string> warnings;
};

// Each type at most once, at most 15 of a type and 30 in all; competitor
// requests need competitors. None asks for 5 of each type.
Result<GenPlan> build_generation_plan(const std::optional<std::vector<GenRequest>>& requests, bool has_competitors);

struct GenPromptInput {
  std::string brand_name;  // as stored
  std::vector<std::string> aliases;
  std::vector<std::string> competitors;
  std::string description;
  std::string knowledge_digest;
  std::string website;
  std::optional<std::vector<std::string>> avoid;
};

extern const std::string_view kGenerationSystemPrompt;

std::string generation_user_prompt(const GenPromptInput& input, const std::vector<GenPlanEntry>& plan);

// The JSON list in a chat-completion reply body, after the reply checks.
Result<Json> generation_reply_list(const Json& body);

struct GenQuestion {
  std::string question;  // trimmed
  std::string type;
  bool operator==(const GenQuestion&) const = default;

  // {"question", "type"}.
  OrderedJson to_json() const;
};

struct GenSelection {
  std::vector<GenQuestion> accepted;  // at most 30, in reply order
  uint64_t rejected = 0;              // looked at but of the wrong type
};

// Keeps the list elements that are new (by duplicate key, against the pool and
// each other) and whose type fits what they name.
GenSelection select_generated_questions(const Json& list, const std::vector<std::string>& pool_texts,
                                        std::string_view brand_name, const std::vector<std::string>& aliases,
                                        const std::vector<std::string>& competitors);

// The warnings that follow from what was stored.
std::vector<std::string> stored_questions_warnings(const std::vector<GenQuestion>& stored, uint64_t rejected);

struct GenerationArgs {
  std::string project_id;
  std::optional<std::vector<GenRequest>> spec;  // none: 5 of each type
  std::optional<std::vector<std::string>> avoid;
  std::optional<std::string> group;
};

// What a generation stored, and which model wrote it.
struct GeneratedQuestions {
  std::string provider;
  std::string provider_name;
  std::string model;
  std::vector<GenQuestion> questions;      // in the order stored
  std::map<std::string, uint64_t> counts;  // type → how many of `questions`
  std::vector<std::string> warnings;

  // {"provider", "providerName", "model", "questions", "counts", "warnings"};
  // the types of "counts" in byte order.
  OrderedJson to_json() const;
};

// One generation: the plan, the parser platform's reply, the checks, the
// inserts (all of them or none). Gives up with "已取消生成" once `token` is
// cancelled.
Result<GeneratedQuestions> generate_questions(const AppState& state, const GenerationArgs& args,
                                              const CancelToken& token);

// The whole generation of ai_generate_questions, cancellable under `task_id`.
Result<GeneratedQuestions> ai_generate_questions(const AppState& state, const std::string& task_id,
                                                 GenerationArgs args);

}  // namespace kelvarine::generation

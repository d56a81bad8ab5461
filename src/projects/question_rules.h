#pragma once
#include <string>
#include <string_view>

// How free text from the page, a workbook or a model becomes a question type
// and a group name.
namespace kelvarine::projects {

// "category", "brand" or "competitor": the trimmed text compared exactly with
// the type names, their display words and short forms; anything else is "brand".
std::string normalize_question_type(std::string_view text);

// The stored group name: trimmed and cut to 24 characters; the empty text and
// "未分组" (how the page shows ungrouped questions) become "general".
std::string normalize_group_name(std::string_view text);

// The group value that means "in no group".
inline constexpr std::string_view kUngrouped = "general";

}  // namespace kelvarine::projects

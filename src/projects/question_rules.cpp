/*
 * Maps free text to the stored type and group values. Matching is exact after trimming, so
 * "Category" with a capital becomes "brand".
 */
#include "projects/question_rules.h"

#include "support/text.h"

namespace kelvarine::projects {

std::string normalize_question_type(std::string_view text) {
  const std::string t = text::trim(text);
  if (t == "category" || t == "品类" || t == "品类词") return "category";
  if (t == "competitor" || t == "竞品" || t == "竞品语境") return "competitor";
  return "brand";
}

std::string normalize_group_name(std::string_view text) {
  constexpr std::size_t kMaxGroupChars = 24;
  const std::string t = text::trim(text);
  if (t.empty() || t == "未分组") return std::string(kUngrouped);
  // Cutting follows trimming, so leading blanks do not use up the 24 characters.
  return text::cut_chars(t, kMaxGroupChars);
}

}  // namespace kelvarine::projects

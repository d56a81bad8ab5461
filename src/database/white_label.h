#pragma once
#include <string>

namespace kelvarine::database {

class DbPool;

// The branding a report carries: the name in its heading and footer and the
// footer line; the colour is kept for completeness but no document uses it.
struct WhiteLabelSettings {
  std::string name;
  std::string color;
  std::string footer;

  bool operator==(const WhiteLabelSettings&) const = default;
};

inline constexpr char kDefaultWhiteLabelName[] = "Kelvarine";
inline constexpr char kDefaultWhiteLabelColor[] = "#1d67f0";
inline constexpr char kDefaultWhiteLabelFooter[] = "数据全部来自本机，探测费用由用户自有 API key 承担。";

// `wl_name`, `wl_color` and `wl_footer` from the settings store. A value is
// taken exactly as stored (blanks included); only a missing, unreadable or
// zero-length value gives the default. Never fails. Brand reports and audit
// reports both read it, so it lives below them.
WhiteLabelSettings load_white_label(DbPool& pool);

}  // namespace kelvarine::database

/*
 * Loads the name, colour and footer of the white label, each from its own setting with a default.
 */
#include "reports/white_label.h"

#include "database/settings.h"

namespace kelvarine::reports {

namespace {

std::string setting_or(database::DbPool& pool, std::string_view key, std::string_view fallback) {
  auto value = database::get_setting(pool, key);
  // A failed read, a missing value and an empty text are treated alike, so callers see no read
  // error.
  if (!value || !*value || (*value)->empty()) return std::string(fallback);
  return **value;
}

}  // namespace

WhiteLabelSettings load_white_label(database::DbPool& pool) {
  WhiteLabelSettings wl;
  wl.name = setting_or(pool, "wl_name", kDefaultWhiteLabelName);
  wl.color = setting_or(pool, "wl_color", kDefaultWhiteLabelColor);
  wl.footer = setting_or(pool, "wl_footer", kDefaultWhiteLabelFooter);
  return wl;
}

}  // namespace kelvarine::reports

/*
 * Builds the report branding from three settings, each falling back to its own default
 * independently of the others.
 */
#include "database/white_label.h"

#include "database/settings.h"

namespace kelvarine::database {

namespace {

std::string setting_or(DbPool& pool, std::string_view key, std::string_view fallback) {
  auto value = get_setting(pool, key);
  // The order matters: the Result is tested before the optional inside it, and that before the
  // text.
  if (!value || !*value || (*value)->empty()) return std::string(fallback);
  return **value;
}

}  // namespace

WhiteLabelSettings load_white_label(DbPool& pool) {
  WhiteLabelSettings wl;
  wl.name = setting_or(pool, "wl_name", kDefaultWhiteLabelName);
  wl.color = setting_or(pool, "wl_color", kDefaultWhiteLabelColor);
  wl.footer = setting_or(pool, "wl_footer", kDefaultWhiteLabelFooter);
  return wl;
}

}  // namespace kelvarine::database

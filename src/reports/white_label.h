#pragma once
#include "database/white_label.h"

namespace kelvarine::reports {

using database::kDefaultWhiteLabelColor;
using database::kDefaultWhiteLabelFooter;
using database::kDefaultWhiteLabelName;
using database::load_white_label;
using database::WhiteLabelSettings;

}  // namespace kelvarine::reports

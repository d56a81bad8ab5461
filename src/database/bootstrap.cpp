#include "database/bootstrap.h"

#include "support/log.h"

namespace kelvarine::database {

std::optional<AppState> init_database() {
  log::error("kelvarine::database::mod", "[App] 数据库初始化失败: {}", "数据库模块尚未接入");
  return std::nullopt;
}

}  // namespace kelvarine::database

#pragma once
#include <filesystem>

namespace kelvarine {

// The user's configuration directory: XDG_CONFIG_HOME when it is an absolute
// path, else `home`/.config.
std::filesystem::path user_config_dir(const std::filesystem::path& home);

// The desktop's download directory: XDG_DOWNLOAD_DIR of user-dirs.dirs in the
// configuration directory, read as the shell reads that fragment, else
// `home`/Downloads. The folder may not exist.
std::filesystem::path user_download_dir(const std::filesystem::path& home);

}  // namespace kelvarine

#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

// Installing a downloaded image over the running application: the command
// finds the application folder (".app") that holds the running program, opens
// the image, finds the new application folder on it and hands the swap to a
// script that runs after the application has exited.
namespace kelvarine::updater {

namespace fs = std::filesystem;

// The mount point in the mount tool's output: the text after the last tab of
// the first line that contains "/Volumes/" (the whole line without a tab).
std::optional<std::string> find_volume_mount_point(std::string_view output);

// The first entry of `dir`, in listing order, whose extension is exactly "app".
std::optional<fs::path> find_app_in_volume(const fs::path& dir);

// One shell word that the shell takes literally: the text between single
// quotes, each single quote written as '\''.
std::string shell_word(std::string_view text);

// How one platform reaches the image's content and what its script runs.
class Installer {
 public:
  virtual ~Installer() = default;
  // Makes the image's content reachable as a folder and returns it. The
  // error is the whole user-facing text.
  virtual Result<fs::path> open_image(const fs::path& image) const = 0;
  // Releases what `open_image` made (the command failed after it).
  virtual void close_image(const fs::path& mount_point) const = 0;
  // Script commands over the shell variables APP, NEW_APP and MOUNT.
  virtual std::string copy_command() const = 0;     // NEW_APP → "$APP.new", complete or failing
  virtual std::string release_command() const = 0;  // detach or remove MOUNT
  // Starts the application in APP; `program` is the running program's path
  // inside its application folder.
  virtual std::string launch_command(const fs::path& program) const = 0;
};

// The macOS steps: `hdiutil attach` / `detach`, `ditto`, `open`.
std::unique_ptr<Installer> make_macos_installer();
// The Linux form: the image is an ISO 9660 file extracted with `xorriso` into
// a staging folder beside it; `cp -a` copies, the program itself is started.
std::unique_ptr<Installer> make_iso_installer();
// The form of this build's platform.
std::unique_ptr<Installer> make_platform_installer();

struct ScriptPaths {
  int64_t parent_pid = 0;
  fs::path bundle;      // the installed application folder
  fs::path new_bundle;  // the application folder on the image
  fs::path mount_point;
  fs::path image;
  fs::path script;
  fs::path program;  // the running program, relative to `bundle`
};

// The installer script. It waits for the application to exit, copies the
// new folder beside the installed one and only when the copy is complete
// swaps them by rename (the old one is kept until the new one is in place and
// put back if the swap fails), releases the image on every path, starts the
// new version (the installed one again after a failure) and deletes the image
// and itself. Its output goes to ~/Library/Logs/kelvarine-update.log.
std::string build_install_script(const ScriptPaths& paths, const Installer& installer);

struct InstallContext {
  const Installer* installer = nullptr;
  // The running program's path as the system reports it, or its error text.
  std::function<Result<fs::path>()> executable;
  int64_t pid = 0;
  // Asks the application to exit with code 0.
  std::function<void()> request_exit;
};

// Installs the image at `file_path`, which must be the installer that the
// last download verified (hashed again here). On success the script runs and
// the application has been asked to exit.
Status install_update(const InstallContext& context, const std::string& file_path);

}  // namespace kelvarine::updater

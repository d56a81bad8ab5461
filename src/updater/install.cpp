/*
 * Replaces the installed application by handing the work to a generated shell script that outlives
 * this process. install_update locates the running bundle, checks the image against the session's
 * verified download, opens it through an Installer, writes the script beside it, starts it and
 * asks the application to exit. An Installer supplies both the in-process opening and closing of
 * the image and the shell commands with which the script copies, releases and launches. The opened
 * image belongs to a scope guard until the script has started, and to the script from then on.
 */
#include "updater/install.h"

#include <unistd.h>

#include <fstream>
#include <vector>

#include "app/app_data_dir.h"
#include "support/log.h"
#include "support/os_error.h"
#include "support/scope_exit.h"
#include "support/text.h"
#include "updater/download.h"
#include "updater/process.h"
#include "updater/session.h"

namespace kelvarine::updater {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::updater";

std::string errno_text(int code) { return os_error::text(code); }

// The text after the last "." of the last component; none when that "." is its first character.
std::string extension_of(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

// Attaches the image as a volume with hdiutil; the volume's path is what close_image and the
// script's $MOUNT later detach.
class MacosInstaller final : public Installer {
 public:
  Result<fs::path> open_image(const fs::path& image) const override {
    // hdiutil's own verification is turned off; install_update has compared the file's SHA-256
    // just before this call. -nobrowse keeps the volume out of the Finder.
    auto run = run_tool({"hdiutil", "attach", "-nobrowse", "-noverify", "-noautofsck", image.string()});
    if (!run) return fail(fmt::format("挂载 DMG 失败: {}", run.error()));
    if (!run->success) return fail(fmt::format("挂载 DMG 失败: {}", text::sanitize_utf8(run->err)));
    auto mount = find_volume_mount_point(text::sanitize_utf8(run->out));
    if (!mount) return fail("无法获取 DMG 挂载路径");
    return fs::path(*mount);
  }
  void close_image(const fs::path& mount_point) const override {
    auto run = run_tool({"hdiutil", "detach", mount_point.string(), "-force"});
    // Called from a scope guard that has no one to return an error to, so a failure is only
    // logged.
    if (!run || !run->success) log::warn(kLogTarget, "[Updater] 卸载安装镜像失败: {}", mount_point.string());
  }
  // The script sets these variables. Whatever the tool, the copy has to end up at "$APP.new",
  // which the swap then renames.
  std::string copy_command() const override { return "ditto \"$NEW_APP\" \"$APP.new\""; }
  std::string release_command() const override { return "hdiutil detach \"$MOUNT\" -force"; }
  std::string launch_command(const fs::path&) const override { return "open \"$APP\""; }
};

// Unpacks the image into a folder beside it instead of mounting it: "App.dmg" goes to
// "App.staging", and that folder plays the part of the mount point.
class IsoInstaller final : public Installer {
 public:
  Result<fs::path> open_image(const fs::path& image) const override {
    fs::path staging = image;
    staging.replace_extension("staging");
    std::error_code ec;
    // An interrupted run may have left read-only folders, whose contents remove_all could not
    // delete.
    make_writable(staging);
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    if (ec) return fail(fmt::format("挂载 DMG 失败: {}", os_error::text(ec)));
    auto run = run_tool({"xorriso", "-osirrox", "on", "-indev", image.string(), "-extract", "/", staging.string()});
    if (!run || !run->success) {
      // The caller sets up its guard only after success, so a partial extraction has to be removed
      // here.
      close_image(staging);
      return fail(fmt::format("挂载 DMG 失败: {}", run ? text::sanitize_utf8(run->err) : run.error()));
    }
    return staging;
  }
  void close_image(const fs::path& mount_point) const override {
    std::error_code ec;
    make_writable(mount_point);
    fs::remove_all(mount_point, ec);
    if (ec) log::warn(kLogTarget, "[Updater] 删除安装镜像的解包目录失败: {}", ec.message());
  }
  // The image's folders may be read-only; the copy must stay removable.
  std::string copy_command() const override { return "cp -a \"$NEW_APP\" \"$APP.new\" && chmod -R u+w \"$APP.new\""; }
  // The braces make one command of it, so the "|| echo" that the script appends covers the whole
  // group, whose status is that of rm.
  std::string release_command() const override { return "{ chmod -R u+w \"$MOUNT\" 2>/dev/null; rm -rf \"$MOUNT\"; }"; }
  std::string launch_command(const fs::path& program) const override {
    // The program is relative to the bundle, giving "$APP"/'Contents/MacOS/X'. It runs in the
    // background with its streams detached, so the script can finish without waiting for it.
    return fmt::format("( \"$APP\"/{} </dev/null >/dev/null 2>&1 & )", shell_word(program.string()));
  }

 private:
  static void make_writable(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(dir, ec))) return;
    // The top folder comes first, since the iterator could not list it otherwise. In the loop each
    // folder is likewise opened up before the next increment enters it.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      // Only real folders matter, as deleting an entry needs write permission on its folder; links
      // are passed over so that their targets keep their permissions.
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
    }
  }
};

// The installer that the last download verified, unchanged since.
Status check_verified(const fs::path& image) {
  const auto verified = UpdaterSession::shared().verified();
  if (!verified) return fail("安装包未经本次下载校验，请重新下载更新");
  std::error_code ec;
  // Both paths are resolved the same way, so a different spelling or a link in the path does not
  // cause a false mismatch.
  const fs::path given = fs::weakly_canonical(image, ec);
  const fs::path expected = fs::weakly_canonical(verified->path, ec);
  const auto data = app_data_dir();
  const fs::path updates = data ? fs::weakly_canonical(*data / "updates", ec) : fs::path();
  if (ec || given != expected || given.parent_path() != updates) {
    return fail("安装包未经本次下载校验，请重新下载更新");
  }
  // Hashed again at installation time, because the file may have changed since the download.
  auto digest = file_sha256_hex(given);
  if (!digest || *digest != verified->digest) return fail("安装包在校验后被改动，请重新下载更新");
  return {};
}

}  // namespace

// Takes the first line that mentions "/Volumes/" and returns the text after its last tab:
// "/dev/disk4s1", "Apple_HFS" and "/Volumes/My App" separated by tabs give "/Volumes/My App",
// spaces included.
std::optional<std::string> find_volume_mount_point(std::string_view output) {
  while (true) {
    const auto nl = output.find('\n');
    std::string_view line = output.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("/Volumes/") != std::string_view::npos) {
      const auto tab = line.rfind('\t');
      return std::string(tab == std::string_view::npos ? line : line.substr(tab + 1));
    }
    if (nl == std::string_view::npos) break;
    output.remove_prefix(nl + 1);
  }
  return std::nullopt;
}

// Looks only at the folder's own entries and returns the first whose extension is exactly "app".
// An unreadable folder gives the same empty answer as one without a bundle, so install_update
// probes the folder beforehand.
std::optional<fs::path> find_app_in_volume(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (extension_of(it->path()) == "app") return dir / it->path().filename();
  }
  return std::nullopt;
}

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the word, adds an escaped quote and reopens. "it's" becomes 'it'\''s'.
std::string shell_word(std::string_view text) {
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  word += "'";
  return word;
}

std::unique_ptr<Installer> make_macos_installer() { return std::make_unique<MacosInstaller>(); }
std::unique_ptr<Installer> make_iso_installer() { return std::make_unique<IsoInstaller>(); }

std::unique_ptr<Installer> make_platform_installer() {
#ifdef __APPLE__
  return make_macos_installer();
#else
  return make_iso_installer();
#endif
}

// Only builds the text. The paths pass through shell_word once, as variable assignments, and later
// lines use the quoted variables.
std::string build_install_script(const ScriptPaths& p, const Installer& installer) {
  std::string s;
  auto line = [&s](std::string_view text) {
    s += text;
    s += '\n';
  };
  line("#!/bin/bash");
  // There is no "-e", so a failing command does not end the script by itself; each step that
  // matters needs its own "|| abort" or "|| echo".
  line("set -uo pipefail");
  line("trap '' HUP");
  // Leaves the inherited working directory, which could otherwise keep the volume busy.
  line("cd /");
  line("LOG=\"$HOME/Library/Logs/kelvarine-update.log\"");
  line("mkdir -p \"$HOME/Library/Logs\"");
  line("exec > \"$LOG\" 2>&1");
  line(fmt::format("PARENT_PID={}", p.parent_pid));
  // "kill -0" sends no signal and only tests whether the process exists. The wait ends after 30
  // rounds of one second, and the script then goes on either way.
  line("for i in $(seq 1 30); do");
  line("  if ! kill -0 \"$PARENT_PID\" 2>/dev/null; then break; fi");
  line("  sleep 1");
  line("done");
  line("APP=" + shell_word(p.bundle.string()));
  line("NEW_APP=" + shell_word(p.new_bundle.string()));
  line("MOUNT=" + shell_word(p.mount_point.string()));
  line("IMAGE=" + shell_word(p.image.string()));
  line("SCRIPT=" + shell_word(p.script.string()));
  line("release_image() {");
  line("  " + installer.release_command() + " || echo \"卸载安装镜像失败：$MOUNT\"");
  line("}");
  line("start_app() {");
  line("  " + installer.launch_command(p.program) + " || echo \"启动应用失败：$APP\"");
  line("}");
  line("clean_up() {");
  line("  rm -f \"$IMAGE\" || echo \"删除安装镜像失败：$IMAGE\"");
  line("  rm -f \"$SCRIPT\"");
  line("}");
  // A failure before the swap leaves the installed application as it was and starts it again.
  line("abort() {");
  line("  echo \"更新失败：$1，已保留当前版本\"");
  line("  rm -rf \"$APP.new\" || echo \"删除未完成的副本失败：$APP.new\"");
  line("  release_image");
  line("  start_app");
  line("  clean_up");
  line("  exit 1");
  line("}");
  // Leftovers have to go first: mv or cp onto an existing folder would put the bundle inside it
  // instead of taking its name.
  line("rm -rf \"$APP.new\" \"$APP.old\" || abort \"无法清理上次更新留下的副本\"");
  // The long copy runs while the installed application is untouched; what follows is mostly
  // renames.
  line(installer.copy_command() + " || abort \"复制新版本失败\"");
  // The copy no longer needs the image. If a later step aborts, release_image runs a second time
  // and a failure there is only logged.
  line("release_image");
  // "-L" also catches a link whose target is gone, which "-e" reports as absent.
  line("if [ -e \"$APP\" ] || [ -L \"$APP\" ]; then");
  line("  mv \"$APP\" \"$APP.old\" || abort \"无法移开当前版本\"");
  line("fi");
  line("if ! mv \"$APP.new\" \"$APP\"; then");
  // The old version is put back before abort runs, because abort starts whatever stands at $APP.
  line("  mv \"$APP.old\" \"$APP\" || echo \"恢复当前版本失败：$APP.old\"");
  line("  abort \"新版本就位失败\"");
  line("fi");
  line("rm -rf \"$APP.old\" || echo \"删除旧版本失败：$APP.old\"");
  line("start_app");
  line("clean_up");
  return s;
}

Status install_update(const InstallContext& c, const std::string& file_path) {
  const fs::path image(file_path);
  std::error_code ec;
  if (!fs::exists(image, ec)) return fail("安装文件不存在");
  const std::string ext = text::to_lower(extension_of(image));

  auto exe = c.executable();
  if (!exe) return fail(fmt::format("获取当前应用路径失败: {}", exe.error()));
  // macOS runs a quarantined application from a temporary read-only location; replacing the bundle
  // there would not update the real one.
  if (exe->string().find("AppTranslocation") != std::string::npos) {
    return fail("应用正运行在 macOS 临时转译目录中，无法自动更新：请先把应用拖入「应用程序」文件夹后重试");
  }
  if (ext != "dmg") return fail(fmt::format("暂不支持的安装包格式：{}", ext));

  fs::path bundle = *exe;
  // Climbs to the nearest ".app": from /Applications/X.app/Contents/MacOS/X that takes three
  // steps. The root is its own parent, which ends the loop when there is none.
  while (bundle.has_parent_path() && bundle != bundle.parent_path() && !bundle.string().ends_with(".app")) {
    bundle = bundle.parent_path();
  }
  if (!bundle.string().ends_with(".app")) return fail("无法找到应用包路径");

  // Comes after the cheaper checks, as it reads the whole image, and directly before the image is
  // opened, so little time passes between check and use.
  KV_TRY(check_verified(image));

  const fs::path mount = KV_TRY(c.installer->open_image(image));
  // The image goes back on every way out, until the started script takes it over.
  ScopeExit image_guard([&] { c.installer->close_image(mount); });
  std::error_code list_error;
  fs::directory_iterator probe(mount, list_error);
  if (list_error) return fail(fmt::format("读取 DMG 内容失败: {}", os_error::text(list_error)));
  const auto new_bundle = find_app_in_volume(mount);
  if (!new_bundle) return fail("DMG 中未找到应用包");

  fs::path script = image;
  script.replace_extension("sh");
  ScriptPaths paths{c.pid, bundle, *new_bundle, mount, image, script, exe->lexically_relative(bundle)};
  {
    // The enclosing block closes the stream before bash reads the script, and the explicit flush
    // brings a write error to light while it can still be returned.
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    if (out) out << build_install_script(paths, *c.installer);
    if (!out || !out.flush()) {
      return fail(fmt::format("创建安装脚本失败: {}", errno_text(errno)));
    }
  }
  if (auto started = start_detached({"bash", script.string()}); !started) {
    fs::remove(script, ec);
    return fail(fmt::format("执行安装脚本失败: {}", started.error()));
  }
  // Only now does the script's release_image take over. Released any earlier, a failed start would
  // leave the image open.
  image_guard.release();
  log::info(kLogTarget, "[Updater] 安装脚本已启动，应用即将退出");
  // Asked for last, since the started script is waiting for this process to end.
  c.request_exit();
  return {};
}

}  // namespace kelvarine::updater

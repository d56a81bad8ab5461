// The installer download into the updates folder and the installation by
// script: the macOS steps with recording shims, and the Linux form end to end
// on an ISO 9660 image.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <mutex>
#include <thread>

#include "support/crypto.h"
#include "support/eventually.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "updater/download.h"
#include "updater/install.h"
#include "updater/process.h"
#include "updater/session.h"

namespace kelvarine {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::read_file;
using testing::ScriptedReply;
using testing::ScriptedServer;
using testing::write_file;
using updater::UpdaterSession;

// Gives 64 lower-case hex digits, the form in which the updater quotes a digest in its errors. The
// 02 width keeps leading zeros, so a byte of 0x0a becomes "0a" and not "a".
std::string hex_sha256(std::string_view bytes) {
  std::string out;
  for (unsigned char c : crypto::sha256(bytes)) out += fmt::format("{:02x}", c);
  return out;
}

// Collects events as strings for later comparison. The mutex guards the list in case events are
// emitted from a thread other than the one that reads them.
class RecordingEvents final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    // Name and payload are joined into one string, so a single comparison covers the event, its
    // values and the order of its keys.
    events_.push_back(fmt::format("{} {}", event, dump_compact(payload)));
  }
  // As the page's queue does: the payload written in its own key order.
  void emit_ordered(std::string_view event, const OrderedJson& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back(fmt::format("{} {}", event, dump_compact(payload)));
  }
  // Returns a copy made under the lock, so a test can index the result without holding the mutex.
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// Builds the recorded form of one progress event. The doubled braces are fmt escapes for literal
// ones, and the ".0" after the integer matches how a floating-point percentage is written: 100
// becomes 100.0.
std::string progress(uint64_t downloaded, uint64_t total, int percent, const std::string& status) {
  return fmt::format(
      R"(update-download-progress {{"downloaded":{},"total":{},"percentage":{}.0,"status":"{}","error":null}})",
      downloaded, total, percent, status);
}

// Runs the real download against a scripted server, with the home folder redirected. The updater
// session is shared by the whole process, so its state outlives a single test; each test sets its
// own offer before it downloads.
class UpdateDownload : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TestDb db;
  ScriptedServer server;
  RecordingEvents events;
  // A fixed time makes the request predictable: it reappears as t=1765000000 in the query that the
  // server records.
  Clock clock{[] { return int64_t{1765000000}; }};
  std::shared_ptr<const AppState> state = std::make_shared<const AppState>(AppState{db.shared_pool(), nullptr});

  fs::path updates() const { return home.data_dir() / "updates"; }
  std::string url(const std::string& path) const { return server.origin() + path; }
  // What an update check would have offered.
  void offer(const std::string& u, const std::string& checksum, uint64_t size) {
    UpdaterSession::shared().set_offered({u, checksum, size});
    // Forgets an installer verified by an earlier download, so that whatever verified() holds
    // afterwards can only come from the download under test.
    UpdaterSession::shared().clear_verified();
  }
  Result<std::string> download(const std::string& u, const std::string& checksum) {
    return updater::download_update(state.get(), events, u, checksum, clock);
  }
};

TEST_F(UpdateDownload, StoresTheVerifiedInstallerWithItsEvents) {
  std::string body(300000, '\0');
  // The cast keeps the low byte of i * 7, a pattern that repeats every 256 bytes and includes
  // zero, line breaks and bytes above 0x7f. A transfer that treated the body as text would change
  // it.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  std::string checksum = hex_sha256(body);
  // The checksum is offered in upper case while the computed digest is lower case, so success here
  // requires a comparison that ignores case.
  std::transform(checksum.begin(), checksum.end(), checksum.begin(), ::toupper);
  server.push("/releases/app-0.1.29.dmg", ScriptedReply::text(200, body, "application/octet-stream"));
  offer(url("/releases/app-0.1.29.dmg"), checksum, body.size());

  auto path = download(url("/releases/app-0.1.29.dmg"), checksum);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::path(*path), updates() / "app-0.1.29.dmg");
  EXPECT_EQ(read_file(*path), body);
  EXPECT_FALSE(fs::exists(updates() / "app-0.1.29.tmp"));
  EXPECT_EQ(server.requests().back().query, "t=1765000000");

  const auto all = events.all();
  // How many downloading events come first depends on how the body is split into reads, so only
  // the last three are fixed.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[all.size() - 3], progress(body.size(), body.size(), 100, "downloading"));
  EXPECT_EQ(all[all.size() - 2], progress(body.size(), body.size(), 100, "verifying"));
  EXPECT_EQ(all.back(), progress(body.size(), body.size(), 100, "completed"));
  // The bound is 101 downloading events, for 0 to 100 percent, plus one verifying and one
  // completed event.
  EXPECT_LE(all.size(), 103u) << "one event per whole percentage at most";
  ASSERT_TRUE(UpdaterSession::shared().verified());
  EXPECT_EQ(UpdaterSession::shared().verified()->path, fs::path(*path));
}

TEST_F(UpdateDownload, BodiesWithoutOrWithZeroLength) {
  // A chunked reply announces no length, so the total is reported as 0 and the percentage stays at
  // 0.0 until the verifying event sets it to 100.
  ScriptedReply chunked = ScriptedReply::text(200, std::string(10000, 'x'), "application/octet-stream");
  chunked.chunked = true;
  server.push("/get", chunked);
  const std::string with_query = url("/get?file=app.dmg");
  offer(with_query, hex_sha256(std::string(10000, 'x')), 10000);
  auto path = download(with_query, hex_sha256(std::string(10000, 'x')));
  ASSERT_TRUE(path) << path.error();
  // The name is whatever follows the last slash, with the query included.
  EXPECT_EQ(fs::path(*path).filename(), "get?file=app.dmg");
  // The address already has a query, so the time is joined with "&" here, whereas a plain address
  // gets "?".
  EXPECT_EQ(server.requests().back().query, "file=app.dmg&t=1765000000");
  std::vector<std::string> expected = {progress(4096, 0, 0, "downloading"), progress(10000, 0, 100, "verifying"),
                                       progress(10000, 0, 100, "completed")};
  auto all = events.all();
  // With the percentage stuck at 0 there is one downloading event however many reads the 10000
  // bytes take, followed by verifying and completed.
  ASSERT_EQ(all.size(), 3u);
  // The byte count in the first event depends on the size of the first read, so only the text
  // around it is checked.
  EXPECT_TRUE(all[0].starts_with("update-download-progress {\"downloaded\":")) << all[0];
  EXPECT_TRUE(all[0].ends_with(R"(,"total":0,"percentage":0.0,"status":"downloading","error":null})")) << all[0];
  EXPECT_EQ(all[1], expected[1]);
  EXPECT_EQ(all[2], expected[2]);

  // Covers two edges at once: a body of zero bytes still counts as a valid installer if its digest
  // matches, and an address ending in a slash falls back to the name update.dmg.
  server.push("/empty/", ScriptedReply::text(200, "", "application/octet-stream"));
  offer(url("/empty/"), hex_sha256(""), 0);
  auto empty = download(url("/empty/"), hex_sha256(""));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(fs::path(*empty).filename(), "update.dmg");
  all = events.all();
  // Three events from the chunked download plus verifying and completed from this one.
  ASSERT_EQ(all.size(), 5u) << "no downloading event for an empty body";
  EXPECT_EQ(all[3], progress(0, 0, 100, "verifying"));
}

TEST_F(UpdateDownload, FailuresLeaveNoInstaller) {
  const std::string body = "the installer";
  const std::string good = hex_sha256(body);
  const std::string wrong = hex_sha256("something else");
  // One failing download: the server's reply, the checksum that is both offered and requested, and
  // the exact error expected.
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::string checksum;
    std::string error;
  };
  // The mismatch error ends with the digest computed from the received body, not the one asked
  // for. The checksum is compared as given: a trailing blank is not trimmed, and an empty value is
  // a mismatch rather than a way to skip the check.
  const std::vector<Case> cases = {
      {"digest differs", ScriptedReply::text(200, body), wrong, "校验失败（sha256 不匹配），安装包可能损坏：" + good},
      {"trailing blank", ScriptedReply::text(200, body), good + " ",
       "校验失败（sha256 不匹配），安装包可能损坏：" + good},
      {"empty checksum", ScriptedReply::text(200, body), "", "校验失败（sha256 不匹配），安装包可能损坏：" + good},
      {"not found", ScriptedReply::text(404, "nope"), good, "下载失败：服务器返回 404 Not Found"},
  };
  for (const auto& c : cases) {
    server.push("/r/app.dmg", c.reply);
    // The same checksum is offered and requested, so even a wrong one gets past the comparison
    // with the offer and fails later, at the digest. The size of 1000 is well above the 13-byte
    // body, which keeps the size limit out of these cases.
    offer(url("/r/app.dmg"), c.checksum, 1000);
    auto result = download(url("/r/app.dmg"), c.checksum);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_FALSE(fs::exists(updates() / "app.dmg")) << c.name;
    EXPECT_FALSE(fs::exists(updates() / "app.tmp")) << c.name;
    EXPECT_FALSE(UpdaterSession::shared().verified()) << c.name;
  }

  ScriptedReply cut;
  cut.hang_after_head = true;
  cut.body = std::string(2000, 'y');
  server.push("/r/app.dmg", ScriptedReply::text(200, std::string(2000, 'y')));
  // The body has 2000 bytes but the offer lists 500, so the transfer is stopped for its size
  // before the digest matters.
  offer(url("/r/app.dmg"), good, 500);
  auto oversized = download(url("/r/app.dmg"), good);
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error(), "下载中断: 安装包超过更新清单所列的 500 字节");
  EXPECT_FALSE(fs::exists(updates() / "app.tmp"));

  server.push("/r/app.dmg", cut);
  offer(url("/r/app.dmg"), good, 5000);
  // The server's request list keeps growing through the test, so the count is taken before the
  // download starts and the helper waits for exactly one more.
  const std::size_t before = server.requests().size();
  // The download blocks this thread, so a second one has to wait until the request has arrived and
  // then release the held reply.
  std::thread breaker([&] {
    server.wait_for_requests(before + 1);
    server.release_hangs();
  });
  auto broken = download(url("/r/app.dmg"), good);
  // Joined before any assertion: ASSERT_FALSE returns from the test on failure, and destroying a
  // thread that is still joinable terminates the process.
  breaker.join();
  ASSERT_FALSE(broken);
  // The rest of the message comes from the transfer failure itself, so only the prefix is
  // compared.
  EXPECT_TRUE(broken.error().starts_with("下载中断: ")) << broken.error();
  EXPECT_FALSE(fs::exists(updates() / "app.tmp"));
}

TEST_F(UpdateDownload, OnlyWhatTheCheckOffered) {
  // The offer is one pair of address and checksum. Each attempt below changes one half of it, and
  // both are refused.
  UpdaterSession::shared().set_offered({url("/a.dmg"), std::string(64, 'a'), 10});
  auto other = download(url("/b.dmg"), std::string(64, 'a'));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "下载地址或校验值与最近一次更新检查不符，请重新检查更新");
  auto other_sum = download(url("/a.dmg"), std::string(64, 'b'));
  ASSERT_FALSE(other_sum);
  // The refusal comes before any network traffic, so the server has seen nothing.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateDownload, TidiesTheFolderBeforeDownloading) {
  fs::create_directories(updates());
  // Only the three newest of these survive. Their modification times are 1000, 2000, 3000 and 4000
  // seconds in this order, so a.dmg is the one that goes.
  const std::vector<std::string> old = {"a.dmg", "b.dmg", "c.dmg", "OLD.DMG"};
  for (std::size_t i = 0; i < old.size(); ++i) {
    write_file(updates() / old[i], "x");
    // utimensat takes the access time first and the modification time second; only the second
    // differs from file to file.
    const struct timespec times[2] = {{1000, 0}, {static_cast<time_t>(1000 + 1000 * i), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (updates() / old[i]).c_str(), times, 0), 0);
  }
  // Written now, these are newer than the four dated files. If the names containing "update"
  // counted towards the three that are kept, b.dmg and c.dmg would be pushed out. Of the temporary
  // files x.tmp goes and x.TMP stays, so that suffix is matched by case.
  for (const auto* name : {"update.dmg", "app-update.1.dmg", "Update.EXE", "notes.txt", "x.tmp", "x.TMP"}) {
    write_file(updates() / name, "x");
  }
  // The download is made to fail, so the folder afterwards shows just what the tidying left, with
  // no new installer in it.
  server.push("/r/new.dmg", ScriptedReply::text(404, ""));
  offer(url("/r/new.dmg"), hex_sha256("x"), 1);
  ASSERT_FALSE(download(url("/r/new.dmg"), hex_sha256("x")));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(updates())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"b.dmg", "c.dmg", "OLD.DMG", "update.dmg", "app-update.1.dmg", "Update.EXE",
                                         "notes.txt", "x.TMP"}));
}

TEST(InstallerNames, SafeNamesAndTemporaryFiles) {
  // The name is the text after the last slash, or the whole string if there is none. It becomes
  // update.dmg when that text is empty, "." or "..", which would not name a file in the folder, or
  // when it holds a control character such as a line feed or 0x7f.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"https://h/releases/app-0.1.29.dmg", "app-0.1.29.dmg"},
      {"https://h/get?file=app.dmg", "get?file=app.dmg"},
      {"https://h/dl/", "update.dmg"},
      {"https://h/dl/.", "update.dmg"},
      {"https://h/dl/..", "update.dmg"},
      {"https://h/dl/a\nb.dmg", "update.dmg"},
      {"https://h/dl/a\x7f.dmg", "update.dmg"},
      {"setup.dmg", "setup.dmg"},
  };
  for (const auto& [u, expected] : names) EXPECT_EQ(updater::installer_file_name(u), expected) << u;
  // The last extension is replaced by .tmp, and a name without one gets it appended.
  EXPECT_EQ(updater::temp_path_for("/u/setup.dmg"), fs::path("/u/setup.tmp"));
  EXPECT_EQ(updater::temp_path_for("/u/get?file=app.dmg"), fs::path("/u/get?file=app.tmp"));
  EXPECT_EQ(updater::temp_path_for("/u/installer"), fs::path("/u/installer.tmp"));
}

TEST(InstallerVolume, MountPointAndBundle) {
  // The mount point runs from /Volumes/ to the end of its line: the blank inside the name is kept
  // and the carriage return is dropped. The first line has no mount point and is passed over.
  EXPECT_EQ(
      updater::find_volume_mount_point("/dev/disk2\tGUID_partition_scheme\t\r\n/dev/disk2s1\tApple_HFS\t/Volumes/App "
                                       "0.1.29\r\n"),
      "/Volumes/App 0.1.29");
  EXPECT_EQ(updater::find_volume_mount_point("/Volumes/Plain"), "/Volumes/Plain");
  // A volume mounted outside /Volumes is not recognised.
  EXPECT_EQ(updater::find_volume_mount_point("/dev/disk2\tApple_HFS\t/mnt/x\n"), std::nullopt);

  testing::TempDir volume;
  // Disk images often carry such a link for dragging the application across. It must not be taken
  // for the bundle.
  fs::create_directory_symlink("/Applications", volume.path() / "Applications");
  fs::create_directories(volume.path() / ".app");
  EXPECT_EQ(updater::find_app_in_volume(volume.path()), std::nullopt) << ".app alone has no extension";
  fs::create_directories(volume.path() / "App.app");
  EXPECT_EQ(updater::find_app_in_volume(volume.path()), volume.path() / "App.app");
}

// An Installer that records whether the image was opened.
class RecordingInstaller final : public updater::Installer {
 public:
  // Counts the call and then fails, so an installation that gets this far stops here and no script
  // is started.
  Result<fs::path> open_image(const fs::path&) const override {
    ++opened;
    return fail("挂载 DMG 失败: recorded");
  }
  void close_image(const fs::path&) const override {}
  std::string copy_command() const override { return "true"; }
  std::string release_command() const override { return "true"; }
  std::string launch_command(const fs::path&) const override { return "true"; }
  // Mutable because the Installer interface is const, yet the calls have to be counted.
  mutable int opened = 0;
};

TEST(InstallUpdate, StepsBeforeTheImageIsOpened) {
  testing::ScopedHome home;
  const fs::path updates = home.data_dir() / "updates";
  // The upper-case extension is deliberate: this file has to pass the format check to reach the
  // later errors.
  write_file(updates / "app-0.1.29.DMG", "image");
  write_file(updates / "setup.pkg", "pkg");
  write_file(updates / "installer", "raw");
  write_file(updates / "other.dmg", "other");
  const std::string bundle_exe = "/Applications/Monitor.app/Contents/MacOS/Monitor";
  // The executable's path is a Result, so a failed lookup can be listed as a case like the others.
  struct Case {
    std::string name;
    std::string file;
    Result<fs::path> exe;
    std::string error;
  };
  // Some rows also fix the order of the checks. The translocated row uses setup.pkg but expects
  // the translocation error, so that check comes before the one on the format.
  const std::vector<Case> cases = {
      {"missing file", (updates / "gone.dmg").string(), fs::path(bundle_exe), "安装文件不存在"},
      {"pkg", (updates / "setup.pkg").string(), fs::path(bundle_exe), "暂不支持的安装包格式：pkg"},
      {"no extension", (updates / "installer").string(), fs::path(bundle_exe), "暂不支持的安装包格式："},
      {"translocated", (updates / "setup.pkg").string(),
       fs::path("/private/var/folders/x/AppTranslocation/1/d/Monitor.app/Contents/MacOS/Monitor"),
       "应用正运行在 macOS 临时转译目录中，无法自动更新：请先把应用拖入「应用程序」文件夹后重试"},
      {"no path", (updates / "app-0.1.29.DMG").string(), Result<fs::path>(fail("No such process")),
       "获取当前应用路径失败: No such process"},
      {"no bundle", (updates / "app-0.1.29.DMG").string(), fs::path("/usr/bin/monitor"), "无法找到应用包路径"},
      {"upper-case bundle", (updates / "app-0.1.29.DMG").string(), fs::path("/Applications/M.APP/Contents/MacOS/M"),
       "无法找到应用包路径"},
      {"never verified", (updates / "app-0.1.29.DMG").string(), fs::path(bundle_exe),
       "安装包未经本次下载校验，请重新下载更新"},
  };
  RecordingInstaller installer;
  // The session may still hold an installer verified by an earlier test, which would affect the
  // last case.
  UpdaterSession::shared().clear_verified();
  for (const auto& c : cases) {
    // The exit callback fails the test if it is called, because a refused update must leave the
    // application running.
    updater::InstallContext context{&installer, [&] { return c.exe; }, 1, [] { FAIL() << "no exit"; }};
    auto done = updater::install_update(context, c.file);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), c.error) << c.name;
  }

  updater::InstallContext context{&installer, [&]() -> Result<fs::path> { return fs::path(bundle_exe); }, 1, [] {}};
  // The recorded digest is right, but for another file: verification of one installer does not
  // carry over to a different path.
  UpdaterSession::shared().set_verified({updates / "other.dmg", hex_sha256("other")});
  EXPECT_EQ(updater::install_update(context, (updates / "app-0.1.29.DMG").string()).error(),
            "安装包未经本次下载校验，请重新下载更新");
  // The path matches but the digest belongs to other content, as if the file had changed after its
  // download. The installer therefore has to hash the file again rather than rely on the record.
  UpdaterSession::shared().set_verified({updates / "app-0.1.29.DMG", hex_sha256("image before")});
  EXPECT_EQ(updater::install_update(context, (updates / "app-0.1.29.DMG").string()).error(),
            "安装包在校验后被改动，请重新下载更新");
  EXPECT_EQ(installer.opened, 0);

  // With both path and digest matching, the image is opened, and the installer's own error is
  // passed back unchanged.
  UpdaterSession::shared().set_verified({updates / "app-0.1.29.DMG", hex_sha256("image")});
  EXPECT_EQ(updater::install_update(context, (updates / "app-0.1.29.DMG").string()).error(), "挂载 DMG 失败: recorded");
  EXPECT_EQ(installer.opened, 1);
}

// An Installer whose image opens as a given folder and that counts the closes.
class VolumeInstaller final : public updater::Installer {
 public:
  explicit VolumeInstaller(fs::path volume) : volume_(std::move(volume)) {}
  // Hands back the folder without checking it, so a case can supply a volume that does not exist.
  Result<fs::path> open_image(const fs::path&) const override { return volume_; }
  void close_image(const fs::path& mount) const override { closed.push_back(mount); }
  std::string copy_command() const override { return "true"; }
  std::string release_command() const override { return "true"; }
  std::string launch_command(const fs::path&) const override { return "true"; }
  mutable std::vector<fs::path> closed;

 private:
  fs::path volume_;
};

TEST(InstallUpdate, AFailureAfterOpeningTheImageClosesItOnce) {
  testing::ScopedHome home;
  testing::TempDir volumes;
  const fs::path updates = home.data_dir() / "updates";
  const fs::path image = updates / "app-0.1.29.dmg";
  write_file(image, "image");
  const fs::path empty = volumes.path() / "empty";
  fs::create_directories(empty);
  const fs::path with_app = volumes.path() / "with-app";
  fs::create_directories(with_app / "App.app");
  // One failure after the image is open. Only the start of the error is compared, since the rest
  // may carry the system's own message.
  struct Case {
    std::string name;
    fs::path volume;
    bool script_blocked;  // a folder stands where the install script goes
    std::string error_start;
  };
  // The cases follow the order of the steps after opening: listing the volume, finding the bundle
  // in it, and writing the script.
  const std::vector<Case> cases = {
      {"unreadable volume", volumes.path() / "missing", false, "读取 DMG 内容失败: "},
      {"no bundle", empty, false, "DMG 中未找到应用包"},
      {"script not written", with_app, true, "创建安装脚本失败: "},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // Clears the script path, including a blocking folder, so that each case starts from the same
    // state.
    fs::remove_all(updates / "app-0.1.29.sh", ec);
    if (c.script_blocked) fs::create_directories(updates / "app-0.1.29.sh");
    UpdaterSession::shared().set_verified({image, hex_sha256("image")});
    // A new installer for each case, so its list of closes covers this attempt alone.
    VolumeInstaller installer(c.volume);
    updater::InstallContext context{
        &installer, []() -> Result<fs::path> { return fs::path("/Applications/M.app/Contents/MacOS/M"); }, 1,
        [] { ADD_FAILURE() << "no exit"; }};
    auto done = updater::install_update(context, image.string());
    ASSERT_FALSE(done) << c.name;
    EXPECT_TRUE(done.error().starts_with(c.error_start)) << c.name << ": " << done.error();
    // Comparing the whole list checks two things: the right mount was closed, and it was closed
    // exactly once.
    EXPECT_EQ(installer.closed, std::vector<fs::path>{c.volume}) << c.name;
  }
}

// A process id that no longer exists.
int64_t dead_pid() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and stream flushing that the child inherited, which would
  // otherwise run a second time for the test program.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The wait above has reaped the child. Without it the child would remain as a zombie and its id
  // would still exist.
  return child;
}

// Shims of hdiutil, ditto and open that append their arguments, one per
// line after a header line, to $SHIM_LOG; ditto copies unless $DITTO_FAILS is set.
fs::path make_shims(const fs::path& dir) {
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  // Quoting "$@" keeps each argument whole, and printf writes it as it is, where echo could take a
  // value such as -n for an option.
  const std::string record =
      "{ echo \"== $(basename \"$0\")\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> \"$SHIM_LOG\"\n";
  write_file(bin / "hdiutil", "#!/bin/bash\n" + record);
  write_file(bin / "open", "#!/bin/bash\n" + record);
  // In failure mode it leaves a half-written target behind, so the script has something to clean
  // up. Otherwise cp -a stands in for the copy: if the target folder already existed, the bundle
  // would land inside it, so a stale ".new" must be removed first.
  write_file(bin / "ditto",
             "#!/bin/bash\n" + record +
                 "if [ -n \"${DITTO_FAILS:-}\" ]; then mkdir -p \"$2\"; echo partial > \"$2/half\"; exit 1; fi\n"
                 "cp -a \"$1\" \"$2\"\n");
  // The shell runs a tool found through PATH only if it is executable.
  for (const auto* tool : {"hdiutil", "open", "ditto"}) fs::permissions(bin / tool, fs::perms::owner_all);
  return bin;
}

struct ScriptRun {
  fs::path root;
  fs::path app, new_app, mount, image, script, log;
};

// Lays out an installed application and a mounted volume under names full of
// shell meta-characters and runs the macOS script with the shims.
class MacosScript : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TempDir work;

  ScriptRun prepare() {
    ScriptRun r;
    // Each fragment would create a PWNED file if the script let the shell interpret it: command
    // substitution, backticks, and a semicolon starting a new command. The quotes and the line
    // break test the quoting itself.
    r.root = work.path() / "it's \"odd\" $(touch PWNED1) `touch PWNED2` ;touch PWNED3\nline two";
    // A literal "$HOME" in the name: if it were expanded, the script would work on a different
    // path.
    r.app = r.root / "Applications/Monitor $HOME.app";
    r.mount = r.root / "Volumes/App 0.1.29";
    r.new_app = r.mount / "App.app";
    r.image = r.root / "updates/app-0.1.29.dmg";
    r.script = r.root / "updates/app-0.1.29.sh";
    // Kept outside the oddly named root and handed to the shims through the environment.
    r.log = work.path() / "shims.log";
    write_file(r.app / "Contents/version", "old");
    write_file(r.new_app / "Contents/version", "new");
    write_file(r.image, "image");
    // Simulates an interrupted update; the script has to cope with the leftover folder before it
    // copies.
    write_file(r.app.string() + ".new/stale", "left from an earlier attempt");
    return r;
  }

  updater::ToolRun run(const ScriptRun& r, bool ditto_fails) {
    const auto installer = updater::make_macos_installer();
    // The process id is already gone, so the script has no running application to wait for.
    updater::ScriptPaths paths{dead_pid(), r.app, r.new_app, r.mount, r.image, r.script, "Contents/MacOS/Monitor"};
    write_file(r.script, updater::build_install_script(paths, *installer));
    const fs::path bin = make_shims(work.path());
    // The shims' folder comes first in PATH and so wins over any real tool of the same name; the
    // system folders still supply bash, cp and the rest.
    std::vector<std::string> argv = {"env", "PATH=" + bin.string() + ":/usr/bin:/bin", "SHIM_LOG=" + r.log.string()};
    // Has to be added before "bash", because env reads assignments only up to the command name.
    if (ditto_fails) argv.push_back("DITTO_FAILS=1");
    argv.insert(argv.end(), {"bash", r.script.string()});
    auto done = updater::run_tool(argv);
    EXPECT_TRUE(done);
    // A tool that could not be started is already recorded as a failure above; the default value
    // lets the test go on.
    return done ? *done : updater::ToolRun{};
  }

  void expect_nothing_injected() {
    for (const auto& e : fs::recursive_directory_iterator(work.path())) {
      EXPECT_FALSE(e.path().filename().string().starts_with("PWNED")) << e.path();
    }
    // Also looks in the root and home folders, where an injected command could have run if the
    // script's working folder was there.
    for (const auto* name : {"PWNED1", "PWNED2", "PWNED3"}) {
      EXPECT_FALSE(fs::exists(fs::path("/") / name));
      EXPECT_FALSE(fs::exists(home.path() / name));
    }
  }
};

TEST_F(MacosScript, ReplacesTheBundleWithTheImagesCopy) {
  const ScriptRun r = prepare();
  auto done = run(r, false);
  EXPECT_TRUE(done.success) << read_file(home.path() / "Library/Logs/kelvarine-update.log");
  EXPECT_EQ(read_file(r.app / "Contents/version"), "new");
  EXPECT_FALSE(fs::exists(r.app.string() + ".new"));
  EXPECT_FALSE(fs::exists(r.app.string() + ".old"));
  EXPECT_FALSE(fs::exists(r.image));
  EXPECT_FALSE(fs::exists(r.script));
  // The exact log fixes the order: the copy goes to ".new" beside the installed bundle, then the
  // volume is detached, and the application is opened last.
  EXPECT_EQ(read_file(r.log), "== ditto\n" + r.new_app.string() + "\n" + r.app.string() + ".new\n" +
                                  "== hdiutil\ndetach\n" + r.mount.string() + "\n-force\n" + "== open\n" +
                                  r.app.string() + "\n");
  expect_nothing_injected();
}

TEST_F(MacosScript, AFailedCopyKeepsTheInstalledBundle) {
  const ScriptRun r = prepare();
  auto done = run(r, true);
  EXPECT_FALSE(done.success);
  EXPECT_EQ(read_file(r.app / "Contents/version"), "old");
  // The shim left a partial copy here, so its absence shows that the script cleaned up after the
  // failure.
  EXPECT_FALSE(fs::exists(r.app.string() + ".new"));
  EXPECT_FALSE(fs::exists(r.script));
  const std::string log = read_file(r.log);
  // The volume must be detached on the failure path too, or it would stay mounted.
  EXPECT_NE(log.find("== hdiutil\ndetach\n" + r.mount.string()), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("== open\n" + r.app.string() + "\n")) << "the installed version starts again: " << log;
  EXPECT_NE(read_file(home.path() / "Library/Logs/kelvarine-update.log").find("复制新版本失败"), std::string::npos);
  expect_nothing_injected();
}

TEST(IsoInstall, ReplacesTheApplicationFolderEndToEnd) {
  testing::ScopedHome home;
  testing::TempDir work;
  // The installed application and the image of the new one.
  const fs::path installed = home.path() / "Applications/Kelvarine.app";
  // When started, the program writes the VERSION beside it and its arguments to $HOME/started,
  // which shows which copy was launched.
  const std::string program = "#!/bin/bash\necho \"$(cat \"$(dirname \"$0\")/VERSION\") $*\" > \"$HOME/started\"\n";
  write_file(installed / "kelvarine", program);
  write_file(installed / "VERSION", "old");
  // Exists only in the old version, so it would survive if the new files were merely copied over
  // the old folder.
  write_file(installed / "old-only", "x");
  fs::permissions(installed / "kelvarine", fs::perms::owner_all);
  const fs::path source = work.path() / "iso";
  write_file(source / "Kelvarine.app/kelvarine", program);
  write_file(source / "Kelvarine.app/VERSION", "new");
  fs::permissions(source / "Kelvarine.app/kelvarine", fs::perms::owner_all);
  const fs::path image = home.data_dir() / "updates/app-0.1.29.dmg";
  fs::create_directories(image.parent_path());
  // Rock Ridge (-R) keeps the long mixed-case names and the permission bits; without it the
  // program might not be executable after the copy. The image is named .dmg to pass the format
  // check.
  auto made = updater::run_tool({"xorriso", "-as", "mkisofs", "-R", "-o", image.string(), source.string()});
  ASSERT_TRUE(made && made->success) << (made ? made->err : made.error());
  UpdaterSession::shared().set_verified({image, hex_sha256(read_file(image))});

  const auto installer = updater::make_iso_installer();
  std::atomic<int> exits = 0;
  updater::InstallContext context{installer.get(), [&]() -> Result<fs::path> { return installed / "kelvarine"; },
                                  dead_pid(), [&] { ++exits; }};
  auto done = updater::install_update(context, image.string());
  ASSERT_TRUE(done) << done.error();
  // Success asks the application to exit once, so that the script can replace it.
  EXPECT_EQ(exits.load(), 1);

  const fs::path script = home.data_dir() / "updates/app-0.1.29.sh";
  // The script carries on after install_update returns, so the test polls until the new program
  // has started and the script has removed itself.
  ASSERT_TRUE(eventually([&] { return fs::exists(home.path() / "started") && !fs::exists(script); }))
      << read_file(home.path() / "Library/Logs/kelvarine-update.log");
  EXPECT_EQ(read_file(installed / "VERSION"), "new");
  EXPECT_FALSE(fs::exists(installed / "old-only"));
  EXPECT_FALSE(fs::exists(installed.string() + ".old"));
  EXPECT_FALSE(fs::exists(installed.string() + ".new"));
  EXPECT_FALSE(fs::exists(image));
  EXPECT_FALSE(fs::exists(home.data_dir() / "updates/app-0.1.29.staging"));
  // Started without arguments, the program leaves "$*" empty, hence the blank before the line end.
  // Polled again because the shell creates the file before echo fills it, so it can exist and
  // still be empty.
  EXPECT_TRUE(eventually([&] { return read_file(home.path() / "started") == "new \n"; }));
}

}  // namespace
}  // namespace kelvarine

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "database/pool.h"
#include "support/curl_error.h"

namespace kelvarine {
namespace {

// Texts of libraries that reach a user inside a Chinese frame ("调用 {} 失败: {}",
// "邮件发送失败：{}", a command's failure): the library's English must not.
struct Case {
  int code;
  std::string message;  // the library's own text, where the mapping reads names from it
  std::string expected;
};

TEST(ForeignErrorText, CurlCodesBecomeChinese) {
  const std::vector<Case> cases = {
      {CURLE_COULDNT_CONNECT, "", "无法连接到服务器"},
      {CURLE_COULDNT_RESOLVE_HOST, "", "无法解析服务器的域名"},
      {CURLE_OPERATION_TIMEDOUT, "", "操作超时"},
      {CURLE_PEER_FAILED_VERIFICATION, "", "服务器证书验证失败"},
      {CURLE_SSL_CONNECT_ERROR, "", "安全连接（TLS）建立失败"},
      {CURLE_GOT_NOTHING, "", "服务器没有返回任何数据"},
      {CURLE_RECV_ERROR, "", "接收数据失败"},
      {CURLE_PARTIAL_FILE, "", "回复数据不完整，连接提前断开"},
      {CURLE_LOGIN_DENIED, "", "登录被拒绝，请检查用户名和密码"},
      {CURLE_TOO_MANY_REDIRECTS, "", "重定向次数过多"},
      {CURLE_BAD_CONTENT_ENCODING, "", "无法解压服务器回复的内容"},
      // A code without a text of its own is still named, by number.
      {CURLE_OBSOLETE20, "", "网络错误（curl 错误码 20）"},
  };
  for (const auto& c : cases) EXPECT_EQ(curl_error::text(c.code), c.expected) << c.code;
}

TEST(ForeignErrorText, SqliteCodesBecomeChinese) {
  const std::vector<Case> cases = {
      {SQLITE_ERROR, "no such table: projects", "数据表不存在：projects"},
      {SQLITE_ERROR, "no such column: brand", "数据列不存在：brand"},
      {SQLITE_ERROR, "near \"SELEC\": syntax error", "数据库语句执行出错"},
      {SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: questions.id", "数据重复，已有相同的记录：questions.id"},
      {SQLITE_CONSTRAINT_PRIMARYKEY, "UNIQUE constraint failed: parent.id", "数据重复，已有相同的记录：parent.id"},
      {SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed", "关联的记录不存在"},
      {SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: projects.name", "缺少必填的值：projects.name"},
      {SQLITE_CONSTRAINT_CHECK, "CHECK constraint failed: score", "数据不符合要求：score"},
      {SQLITE_CONSTRAINT_TRIGGER, "该任务已停用", "该任务已停用"},
      {SQLITE_ERROR, "malformed JSON", "存储的 JSON 格式错误"},
      {SQLITE_BUSY, "database is locked", "数据库正忙，请稍后重试"},
      {SQLITE_BUSY_SNAPSHOT, "database is locked", "数据库正忙，请稍后重试"},
      {SQLITE_LOCKED, "database table is locked", "数据库正忙，请稍后重试"},
      {SQLITE_INTERRUPT, "interrupted", database::kInterruptedText},
      {SQLITE_READONLY, "attempt to write a readonly database", "数据库是只读的，无法写入"},
      {SQLITE_FULL, "database or disk is full", "磁盘空间不足，无法写入数据库"},
      {SQLITE_IOERR_WRITE, "disk I/O error", "数据库读写出错"},
      {SQLITE_CORRUPT, "database disk image is malformed", "数据库文件已损坏"},
      {SQLITE_NOTADB, "file is not a database", "不是数据库文件"},
      {SQLITE_CANTOPEN, "unable to open database file", "无法打开数据库文件"},
      // The wrapper's own failures carry no SQLite code.
      {-1, "Column index out of range", "数据库错误（错误码 -1）"},
  };
  for (const auto& c : cases) EXPECT_EQ(database::error_text(c.code, c.message), c.expected) << c.message;
}

}  // namespace
}  // namespace kelvarine

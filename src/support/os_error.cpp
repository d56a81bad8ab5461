/*
 * Turns system error numbers into short Chinese texts. The std::error_code overload hands codes of
 * the generic and system categories to the errno switch and describes the rest by category name
 * and value.
 */
#include "support/os_error.h"

#include <fmt/format.h>

#include <cerrno>

namespace kelvarine::os_error {

std::string text(int err) {
  switch (err) {
    case 0: return "未知错误";
    case ENOENT: return "文件或目录不存在";
    case EACCES:
    case EPERM: return "没有访问权限";
    case EISDIR: return "这是一个文件夹，不是文件";
    case ENOTDIR: return "路径中有一级不是文件夹";
    case EEXIST: return "文件已存在";
    case ENOTEMPTY: return "文件夹不是空的";
    case ENOSPC: return "磁盘空间不足";
    case EDQUOT: return "超出了磁盘配额";
    case EROFS: return "磁盘是只读的";
    case ENAMETOOLONG: return "文件名或路径过长";
    case ELOOP: return "路径中的符号链接过多";
    case EMFILE:
    case ENFILE: return "同时打开的文件过多";
    case EIO: return "磁盘读写出错";
    case ENOMEM: return "内存不足";
    case EBUSY:
    case ETXTBSY: return "文件正被占用";
    case EXDEV: return "不能跨磁盘移动";
    case EFBIG: return "文件过大";
    case EINVAL: return "参数无效";
    // EWOULDBLOCK has the same value on Linux and macOS, so a case for it would be a duplicate
    // label there.
    case EAGAIN: return "资源暂时不可用，请稍后重试";
    case EINTR: return "操作被中断";
    case ENODEV:
    case ENXIO: return "设备不存在";
    case ENOEXEC: return "不是可执行的程序";
    case E2BIG: return "参数过长";
    case ECHILD: return "子进程不存在";
    case EPIPE: return "连接已断开";
    case ETIMEDOUT: return "操作超时";
    case ECONNREFUSED: return "连接被拒绝";
    case ENOSYS:
    case EOPNOTSUPP: return "系统不支持此操作";
    default: return fmt::format("系统错误（错误码 {}）", err);
  }
}

std::string text(const std::error_code& ec) {
  // Numbers mean errno values only in these two categories. An iostream error of value 1, for
  // example, would otherwise read as EPERM, a missing permission.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) return text(ec.value());
  return fmt::format("系统错误（{} 错误码 {}）", ec.category().name(), ec.value());
}

}  // namespace kelvarine::os_error

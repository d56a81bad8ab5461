/*
 * Looks up a fixed Chinese text for a libcurl result code in a single switch. It uses only
 * libcurl's constants, calls none of its functions and keeps no state, so it needs no handle and
 * no initialisation.
 */
#include "support/curl_error.h"

#include <curl/curl.h>
#include <fmt/format.h>

namespace kelvarine::curl_error {

// Taking an int keeps curl's headers out of the header that callers include; the cast back to
// CURLcode happens here.
std::string text(int code) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_OK: return "成功";
    case CURLE_UNSUPPORTED_PROTOCOL: return "不支持该地址的协议";
    case CURLE_FAILED_INIT: return "无法开始网络传输";
    case CURLE_URL_MALFORMAT: return "地址格式错误";
    // Codes that mean the same to a user share one text, so the text alone does not tell which of
    // them occurred.
    case CURLE_NOT_BUILT_IN:
    case CURLE_FUNCTION_NOT_FOUND: return "不支持此网络功能";
    case CURLE_COULDNT_RESOLVE_PROXY: return "无法解析代理服务器的域名";
    case CURLE_COULDNT_RESOLVE_HOST: return "无法解析服务器的域名";
    case CURLE_COULDNT_CONNECT: return "无法连接到服务器";
    case CURLE_WEIRD_SERVER_REPLY: return "服务器的回复无法识别";
    case CURLE_REMOTE_ACCESS_DENIED: return "服务器拒绝访问";
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return "HTTP/2 传输出错";
    case CURLE_HTTP3: return "HTTP/3 传输出错";
    case CURLE_PARTIAL_FILE: return "回复数据不完整，连接提前断开";
    // libcurl also reports this when the program's own write callback accepts fewer bytes than it
    // was given.
    case CURLE_WRITE_ERROR: return "保存回复数据失败";
    case CURLE_UPLOAD_FAILED: return "上传失败，服务器拒绝了数据";
    case CURLE_READ_ERROR: return "读取待发送的数据失败";
    case CURLE_OUT_OF_MEMORY: return "内存不足";
    case CURLE_OPERATION_TIMEDOUT: return "操作超时";
    case CURLE_RANGE_ERROR: return "服务器不支持分段读取";
    case CURLE_ABORTED_BY_CALLBACK: return "传输已中止";
    case CURLE_BAD_FUNCTION_ARGUMENT: return "网络请求的参数无效";
    case CURLE_TOO_MANY_REDIRECTS: return "重定向次数过多";
    case CURLE_GOT_NOTHING: return "服务器没有返回任何数据";
    case CURLE_SEND_ERROR: return "发送数据失败";
    case CURLE_RECV_ERROR: return "接收数据失败";
    case CURLE_SSL_CONNECT_ERROR: return "安全连接（TLS）建立失败";
    // Concerns the certificate the server presents, while CURLE_SSL_CACERT_BADFILE below concerns
    // the local file of root certificates.
    case CURLE_PEER_FAILED_VERIFICATION: return "服务器证书验证失败";
    case CURLE_SSL_CERTPROBLEM: return "本地证书有问题";
    case CURLE_SSL_CIPHER: return "无法使用所需的加密算法";
    case CURLE_SSL_CACERT_BADFILE: return "无法读取根证书文件";
    case CURLE_SSL_ISSUER_ERROR: return "服务器证书的签发者验证失败";
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return "服务器公钥与预期不符";
    case CURLE_SSL_INVALIDCERTSTATUS: return "服务器证书状态无效";
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED: return "无法启用加密组件";
    case CURLE_USE_SSL_FAILED: return "服务器不支持加密连接";
    // Arises when a body already partly sent must be sent again, for example after a redirect, and
    // its source cannot be rewound.
    case CURLE_SEND_FAIL_REWIND: return "无法重新发送数据";
    case CURLE_FILESIZE_EXCEEDED: return "数据超出大小限制";
    case CURLE_LOGIN_DENIED: return "登录被拒绝，请检查用户名和密码";
    case CURLE_AUTH_ERROR: return "身份验证失败";
    case CURLE_BAD_CONTENT_ENCODING: return "无法解压服务器回复的内容";
    case CURLE_PROXY: return "代理服务器出错";
    case CURLE_UNRECOVERABLE_POLL: return "等待网络数据时出错";
    // Code 78, for instance, has no case above and gives "网络错误（curl 错误码 78）".
    default: return fmt::format("网络错误（curl 错误码 {}）", code);
  }
}

}  // namespace kelvarine::curl_error

/*
 * Installs a GLib log writer that picks the message and domain out of each structured record and
 * hands them to the logger of that domain.
 */
#include "platform/glib_log.h"

#include <glib.h>

#include <cstring>
#include <string>

#include "support/log.h"

namespace kelvarine::platform {

namespace {

GLogWriterOutput write_record(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
  std::string domain = "glib";
  std::string message;
  for (gsize i = 0; i < n_fields; ++i) {
    const GLogField& f = fields[i];
    const auto value = [&f] {
      // A negative length marks a NUL-terminated string; otherwise the value need not be
      // terminated.
      return f.length < 0 ? std::string(static_cast<const char*>(f.value))
                          : std::string(static_cast<const char*>(f.value), static_cast<std::size_t>(f.length));
    };
    if (std::strcmp(f.key, "MESSAGE") == 0 && f.value) message = value();
    if (std::strcmp(f.key, "GLIB_DOMAIN") == 0 && f.value) domain = value();
  }
  auto& logger = log::get(domain);
  // The level is a set of bits that can also carry flags such as fatal, so it is masked rather
  // than compared, most severe first.
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) {
    logger.error("{}", message);
  } else if (level & G_LOG_LEVEL_WARNING) {
    logger.warn("{}", message);
  } else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) {
    logger.info("{}", message);
  } else {
    logger.debug("{}", message);
  }
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void forward_glib_logging() { g_log_set_writer_func(write_record, nullptr, nullptr); }

}  // namespace kelvarine::platform

/*
 * Adds an in-memory sink to a named logger for as long as the object lives, so that a test can
 * read what was logged. The destructor removes that same sink by pointer and leaves the logger's
 * others in place. The sink writes into the object's own stream and must not outlast it.
 */
#pragma once
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include "support/log.h"

namespace kelvarine::testing {

// Collects the lines that one log target writes while it is alive.
class LogCapture {
 public:
  explicit LogCapture(std::string target) : target_(std::move(target)) {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
    // Level and message without a time, as in "info started", so the text is the same on each run.
    sink_->set_pattern("%l %v");
    log::get(target_).sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = log::get(target_).sinks();
    std::erase(sinks, sink_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return stream_.str(); }

 private:
  std::string target_;
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace kelvarine::testing

/*
 * Keeps the offered and the verified installer for the whole process behind one mutex; the getters
 * return copies, so a caller's value stays unchanged when another thread replaces or clears the
 * stored one.
 */
#include "updater/session.h"

namespace kelvarine::updater {

UpdaterSession& UpdaterSession::shared() {
  // Never deleted, so it stays usable during static destruction.
  static UpdaterSession* session = new UpdaterSession();
  return *session;
}

void UpdaterSession::set_offered(OfferedInstaller offered) {
  std::lock_guard lock(mutex_);
  offered_ = std::move(offered);
}

std::optional<OfferedInstaller> UpdaterSession::offered() const {
  std::lock_guard lock(mutex_);
  return offered_;
}

void UpdaterSession::set_verified(VerifiedInstaller verified) {
  std::lock_guard lock(mutex_);
  verified_ = std::move(verified);
}

std::optional<VerifiedInstaller> UpdaterSession::verified() const {
  std::lock_guard lock(mutex_);
  return verified_;
}

void UpdaterSession::clear_verified() {
  std::lock_guard lock(mutex_);
  verified_.reset();
}

}  // namespace kelvarine::updater

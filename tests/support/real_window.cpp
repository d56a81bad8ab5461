/*
 * Gives each test an emptied artifact directory and a new desktop session.
 */
#include "support/real_window.h"

#include <filesystem>
#include <string>

#include "support/running_app.h"

namespace kelvarine::testing {

void RealWindowTest::SetUp() {
  std::filesystem::remove_all(test_artifacts_dir());
  std::string error;
  bool no_display = false;
  desktop_ = DesktopSession::start(test_artifacts_dir(), &error, &no_display);
  // Only a missing display skips the test; other start errors fail it below.
  if (!desktop_ && no_display) GTEST_SKIP() << "Xvfb cannot start, so the real window cannot be tested: " << error;
  ASSERT_TRUE(desktop_) << error;
}

}  // namespace kelvarine::testing

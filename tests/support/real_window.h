#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/desktop_session.h"

namespace kelvarine::testing {

// A test of the real window: its own desktop session (Xvfb, D-Bus) with the
// logs and screenshots of this test only; skipped where Xvfb cannot start.
class RealWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;

  std::unique_ptr<DesktopSession> desktop_;
};

}  // namespace kelvarine::testing

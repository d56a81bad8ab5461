// A download whose peer promises more than it sends (an update server with a
// wrong Content-Length) ends with an error text, never with a short file
// taken for the whole.
#include <gtest/gtest.h>

#include "support/hostile_server.h"
#include "support/http.h"

namespace kelvarine {
namespace {

using testing::HostileServer;

TEST(HostileDownload, AShortBodyIsAConnectionErrorWithItsStatus) {
  HostileServer server(0);
  server.set_mode(HostileServer::Mode::WrongLength);
  struct Case {
    std::string name;
    http::BodyOverflow overflow;
    std::size_t cap;
  };
  const std::vector<Case> cases = {
      {"whole body wanted", http::BodyOverflow::Fail, std::size_t{64} << 20},
      {"cut at a cap above what was sent", http::BodyOverflow::Truncate, std::size_t{3} << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::ClientOptions options;
    options.timeout = std::chrono::seconds(60);
    options.overflow = c.overflow;
    options.max_body_bytes = c.cap;
    const http::Client client(options);
    auto reply = client.get(server.origin() + "/kelvarine-setup.bin");
    ASSERT_FALSE(reply) << reply->body.size() << " bytes taken as the whole";
    EXPECT_EQ(reply.error().kind, http::ErrorKind::Connection) << reply.error().message;
    EXPECT_FALSE(reply.error().message.empty());
    EXPECT_EQ(reply.error().status, 200);
  }
}

}  // namespace
}  // namespace kelvarine

#pragma once
#include <expected>
#include <memory>
#include <string_view>

#include "probe/model_client.h"
#include "support/runtime.h"

namespace kelvarine::http {
class Client;
}

// Asking one AI platform one question with web search switched on the way that
// platform supports it, and turning every failure into one of five kinds that
// the probe runner acts on.
namespace kelvarine::probe {

struct PlatformEntry;

// Asks one platform one question. The one implementation holds only its HTTP
// client and never changes, so every platform task of a run shares it.
class ProbeAdapter {
 public:
  virtual ~ProbeAdapter() = default;
  // A cancelled token aborts the request in flight (reported as `Network`).
  virtual std::expected<ProbeAnswer, ProbeError> ask(const PlatformEntry& platform, std::string_view api_key,
                                                     std::string_view model, std::string_view question,
                                                     const CancelToken* cancel = nullptr) const = 0;
};

// The adapter that talks to the platforms over `client`.
std::shared_ptr<const ProbeAdapter> make_probe_adapter(const http::Client& client);

}  // namespace kelvarine::probe

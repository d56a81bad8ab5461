/*
 * Installs the success reply as the scripted server's catch-all during construction.
 */
#include "support/webhook_receiver.h"

namespace kelvarine::testing {

WebhookReceiver::WebhookReceiver() {
  server_.set_catch_all(ScriptedReply::json(200, {{"errcode", 0}, {"errmsg", "ok"}}));
}

}  // namespace kelvarine::testing

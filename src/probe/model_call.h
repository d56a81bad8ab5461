#pragma once
// The shared chat call now lives in the model client; this name stays for the
// code that still includes it.
#include "probe/model_client.h"

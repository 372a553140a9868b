#pragma once

#include "host/hostkit_api.h"

// Monotonic milliseconds, from libhostkit.
HOSTKIT_API unsigned long long Orva_GetTickCount();

#include "plugin/driver.h"

namespace OrvaDrivers {

// Placeholder until the command dispatcher lands.
int Driver::DevIOCtrl(const char*) { return kResultNotReady; }

} // namespace OrvaDrivers

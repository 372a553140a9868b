/*
 * Supplies the real clock: ticks come from the host's counter, pauses from usleep, through one
 * shared instance.
 */
#include "plugin/pacing_clock.h"

#include <unistd.h>

#include "host/tick_count.h"

namespace OrvaDrivers {

unsigned long long PacingClock::Ticks() {
    return Orva_GetTickCount();
}

void PacingClock::Pause(unsigned int microseconds) {
    usleep(static_cast<useconds_t>(microseconds));
}

PacingClock& PacingClock::Host() {
    static PacingClock host;
    return host;
}

} // namespace OrvaDrivers

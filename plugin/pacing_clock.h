#pragma once

// What DevIOCtrl paces its calls by: the host's tick count and a pause. A
// test hands the driver a clock of its own, so that pacing costs it no real
// time and can be read back.

namespace OrvaDrivers {

class PacingClock {
public:
    virtual ~PacingClock() = default;
    // Milliseconds from an arbitrary start.
    virtual unsigned long long Ticks();
    virtual void Pause(unsigned int microseconds);

    // Orva_GetTickCount and usleep.
    static PacingClock& Host();
};

} // namespace OrvaDrivers

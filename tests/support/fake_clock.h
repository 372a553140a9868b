#pragma once

// The driver's pacing clock in a test's hands: it moves only when the test
// moves it or the driver pauses, so that pacing costs no real time.
//
//   FakeClock clock;                   // declared before the driver
//   driver->SetPacingClock(clock);
//   line.SetResponder([&](const Bytes&) { clock.Advance(6); return reply; });

#include <vector>

#include "plugin/pacing_clock.h"

namespace fieldlink_test {

class FakeClock : public OrvaDrivers::PacingClock {
public:
    unsigned long long Ticks() override { return microseconds_ / 1000; }
    void Pause(unsigned int microseconds) override {
        pauses.push_back(microseconds);
        microseconds_ += microseconds;
    }
    void Advance(unsigned long long milliseconds) { microseconds_ += milliseconds * 1000; }

    std::vector<unsigned int> pauses; // every pause the driver took, in microseconds

private:
    unsigned long long microseconds_ = 0;
};

} // namespace fieldlink_test

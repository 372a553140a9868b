/*
 * C entry points through which the host creates and destroys a driver and passes it an interface
 * version.
 */
#include "host/IDeviceCtrl.h"
#include "plugin/dev_rtdb.h"
#include "plugin/driver.h"

// Gives unmangled names that stay exported even when a build hides symbols by default.
#define FIELDLINK_EXPORT extern "C" __attribute__((visibility("default")))

FIELDLINK_EXPORT IDeviceCtrl* CreateDeviceCtrl(const char* name, IHostRtdb* database) {
    auto* driver = new OrvaDrivers::Driver(name);
    driver->SetRtdb(new CDevRtdb(database));
    return driver;
}

FIELDLINK_EXPORT int DestroyDeviceCtrl(IDeviceCtrl* driver) {
    // A null driver is accepted, since deleting null does nothing.
    delete driver;
    return 0;
}

// The host passes only drivers this library made, so the cast is safe.
FIELDLINK_EXPORT int GetInterfaceVersion(int version, IDeviceCtrl* driver) {
    if (driver == nullptr) {
        return 1;
    }
    static_cast<OrvaDrivers::Driver*>(driver)->InitIDevRtdbCtrlversion(version);
    return 2;
}

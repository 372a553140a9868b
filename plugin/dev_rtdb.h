#pragma once

#include <string>

#include "host/IDevRtdbCtrl.h"
#include "records/result_codes.h"

// The driver's only way into the host database: forwards every operation to
// the host's object unchanged, or answers 0x80000002 while switched off.
// Final, and the by-channel operations inline: the driver holds the adapter by
// its own type, so each store of a polling call is one call into the host.
class CDevRtdb final : public IDevRtdbCtrl {
public:
    explicit CDevRtdb(IHostRtdb* database) : host(database) {}
    CDevRtdb(const CDevRtdb&) = delete;
    CDevRtdb& operator=(const CDevRtdb&) = delete;

    int GetValueTypeByName(const char* name, DATATYPE& type) override;
    int GetValueByName(const char* name, int& value) override;
    int GetValueByName(const char* name, double& value) override;
    int GetValueByName(const char* name, std::string& value) override;
    int SetValueByName(const char* name, int value) override;
    int SetValueByName(const char* name, double value) override;
    int SetValueByName(const char* name, std::string& value) override;
    int GetValueTypeByChannel(int channel, DATATYPE& type) override {
        return Off() ? OrvaDrivers::kResultAdapterOff : host->GetValueTypeByChannel(channel, type);
    }
    int GetValueByChannel(int channel, int& value) override;
    int GetValueByChannel(int channel, double& value) override;
    int GetValueByChannel(int channel, std::string& value) override;
    int SetValueByChannel(int channel, int value) override {
        return Off() ? OrvaDrivers::kResultAdapterOff : host->SetValueByChannel(channel, value);
    }
    int SetValueByChannel(int channel, double value) override {
        return Off() ? OrvaDrivers::kResultAdapterOff : host->SetValueByChannel(channel, value);
    }
    int SetValueByChannel(int channel, std::string& value) override {
        return Off() ? OrvaDrivers::kResultAdapterOff : host->SetValueByChannel(channel, value);
    }
    int GetValueIDByChannel(int channel, int& id) override;

    // The host object while the adapter is switched on, else none: a polling
    // call asks once and stores straight into it.
    IHostRtdb* Live() const { return Off() ? nullptr : host; }

    bool enabled = true;
    IHostRtdb* host = nullptr;

private:
    // A missing host object counts as switched off.
    bool Off() const { return !enabled || host == nullptr; }
};

/*
 * Relays database calls from the driver to the host object, asking Off() anew on every call.
 * Switching enabled therefore takes effect at the next call, and a null host is never
 * dereferenced. While off, the out-parameters keep whatever the caller put in them, so a caller
 * must look at the result code before using a value. Otherwise the host's own result code comes
 * back as it is, for lookups by name and by channel alike.
 */
#include "plugin/dev_rtdb.h"

#include "plugin/driver.h"

using OrvaDrivers::kResultAdapterOff;

int CDevRtdb::GetValueTypeByName(const char* name, DATATYPE& type) {
    return Off() ? kResultAdapterOff : host->GetValueTypeByName(name, type);
}

int CDevRtdb::GetValueByName(const char* name, int& value) {
    return Off() ? kResultAdapterOff : host->GetValueByName(name, value);
}

int CDevRtdb::GetValueByName(const char* name, double& value) {
    return Off() ? kResultAdapterOff : host->GetValueByName(name, value);
}

int CDevRtdb::GetValueByName(const char* name, std::string& value) {
    return Off() ? kResultAdapterOff : host->GetValueByName(name, value);
}

int CDevRtdb::SetValueByName(const char* name, int value) {
    return Off() ? kResultAdapterOff : host->SetValueByName(name, value);
}

int CDevRtdb::SetValueByName(const char* name, double value) {
    return Off() ? kResultAdapterOff : host->SetValueByName(name, value);
}

int CDevRtdb::SetValueByName(const char* name, std::string& value) {
    return Off() ? kResultAdapterOff : host->SetValueByName(name, value);
}

int CDevRtdb::GetValueByChannel(int channel, int& value) {
    return Off() ? kResultAdapterOff : host->GetValueByChannel(channel, value);
}

int CDevRtdb::GetValueByChannel(int channel, double& value) {
    return Off() ? kResultAdapterOff : host->GetValueByChannel(channel, value);
}

int CDevRtdb::GetValueByChannel(int channel, std::string& value) {
    return Off() ? kResultAdapterOff : host->GetValueByChannel(channel, value);
}

int CDevRtdb::GetValueIDByChannel(int channel, int& id) {
    return Off() ? kResultAdapterOff : host->GetValueIDByChannel(channel, id);
}

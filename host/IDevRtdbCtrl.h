#pragma once

#include <string>

#include "host/datatype.h"

// Database operations by variable name and by channel number. The slot order is
// the binary interface between the host and the plug-in.
class IDevRtdbCtrl {
public:
    virtual int GetValueTypeByName(const char* name, DATATYPE& type) = 0;
    virtual int GetValueByName(const char* name, int& value) = 0;
    virtual int GetValueByName(const char* name, double& value) = 0;
    virtual int GetValueByName(const char* name, std::string& value) = 0;
    virtual int SetValueByName(const char* name, int value) = 0;
    virtual int SetValueByName(const char* name, double value) = 0;
    virtual int SetValueByName(const char* name, std::string& value) = 0;
    virtual int GetValueTypeByChannel(int channel, DATATYPE& type) = 0;
    virtual int GetValueByChannel(int channel, int& value) = 0;
    virtual int GetValueByChannel(int channel, double& value) = 0;
    virtual int GetValueByChannel(int channel, std::string& value) = 0;
    virtual int SetValueByChannel(int channel, int value) = 0;
    virtual int SetValueByChannel(int channel, double value) = 0;
    virtual int SetValueByChannel(int channel, std::string& value) = 0;
    virtual int GetValueIDByChannel(int channel, int& id) = 0;
    virtual ~IDevRtdbCtrl() = default;
};

// The host's own database object: the same fifteen operations from its first
// slot on. The host owns it; the plug-in never deletes it.
class IHostRtdb {
public:
    virtual int GetValueTypeByName(const char* name, DATATYPE& type) = 0;
    virtual int GetValueByName(const char* name, int& value) = 0;
    virtual int GetValueByName(const char* name, double& value) = 0;
    virtual int GetValueByName(const char* name, std::string& value) = 0;
    virtual int SetValueByName(const char* name, int value) = 0;
    virtual int SetValueByName(const char* name, double value) = 0;
    virtual int SetValueByName(const char* name, std::string& value) = 0;
    virtual int GetValueTypeByChannel(int channel, DATATYPE& type) = 0;
    virtual int GetValueByChannel(int channel, int& value) = 0;
    virtual int GetValueByChannel(int channel, double& value) = 0;
    virtual int GetValueByChannel(int channel, std::string& value) = 0;
    virtual int SetValueByChannel(int channel, int value) = 0;
    virtual int SetValueByChannel(int channel, double value) = 0;
    virtual int SetValueByChannel(int channel, std::string& value) = 0;
    virtual int GetValueIDByChannel(int channel, int& id) = 0;

protected:
    ~IHostRtdb() = default;
};

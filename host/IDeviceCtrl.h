#pragma once

#include "host/datatype.h"

class ICommunication;

// What the host calls on a driver. Slot order is the binary interface.
class IDeviceCtrl {
public:
    virtual int InitDevice(const unsigned char* blob, int length) = 0;
    virtual int CleanupDevice() = 0;
    virtual int CollectDevData(const int* references, int count) = 0;
    virtual int DevIOCtrl(const char* command) = 0;
    virtual int WriteChannel(int channel, DATATYPE type, void* value) = 0;
    virtual int UpdataCommunication(ICommunication* channel) = 0;
    virtual int ChannelRefChange(const int* references, int count) = 0;
    virtual int SetChannelAddress(int channel, int offset) = 0;
    virtual ~IDeviceCtrl() = default;
};

class IHostRtdb;

// The three names the host binds in the plug-in.
extern "C" {
typedef IDeviceCtrl* (*CreateDeviceCtrlFn)(const char* name, IHostRtdb* database);
typedef int (*DestroyDeviceCtrlFn)(IDeviceCtrl* driver);
typedef int (*GetInterfaceVersionFn)(int version, IDeviceCtrl* driver);
}

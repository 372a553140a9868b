#pragma once

// The plug-in as the host loads it: dlopen of the shared library and dlsym of
// its three entry points; the driver is then reached only through IDeviceCtrl.
//
//   fieldlink_tools::PluginLibrary plugin;
//   if (!plugin.Open(fieldlink_tools::PluginLibrary::DefaultPath(), error)) ...
//   IDeviceCtrl* driver = plugin.Create("pump", &database);
//   ...
//   plugin.Destroy(driver);

#include <string>

#include "host/IDeviceCtrl.h"

namespace fieldlink_tools {

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // The plug-in installed beside the tool, else the one of the build tree.
    static std::string DefaultPath();

    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }

    IDeviceCtrl* Create(const char* name, IHostRtdb* database) const;
    int Destroy(IDeviceCtrl* driver) const;
    int InterfaceVersion(int version, IDeviceCtrl* driver) const;

private:
    void* handle_ = nullptr;
    std::string path_;
    CreateDeviceCtrlFn create_ = nullptr;
    DestroyDeviceCtrlFn destroy_ = nullptr;
    GetInterfaceVersionFn version_ = nullptr;
};

} // namespace fieldlink_tools

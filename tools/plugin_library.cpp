/*
 * Loads the plug-in's shared library and forwards calls to its three entry points. Open must
 * succeed before Create can give a driver, and it works once per object. Drivers run code inside
 * the library, so each must be destroyed before this object goes, since the destructor unloads it.
 */
#include "tools/plugin_library.h"

#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace fieldlink_tools {

namespace {

template <typename Fn> bool Bind(void* handle, const char* name, Fn& fn, std::string& error) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        error = std::string("the plug-in has no ") + name;
        return false;
    }
    // POSIX guarantees that a data pointer from dlsym converts to a function pointer
    fn = reinterpret_cast<Fn>(symbol);
    return true;
}

} // namespace

PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

std::string PluginLibrary::DefaultPath() {
    // an installed tool takes the plug-in installed with it, a built one the
    // plug-in of its build tree
    char self[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string installed(self, static_cast<size_t>(length));
        installed = installed.substr(0, installed.rfind('/') + 1) + FIELDLINK_INSTALLED_PLUGIN;
        // realpath fails for a file that does not exist, so this also tests whether a plug-in is
        // installed beside the tool; if not, the build tree's path is returned. The buffer it
        // allocates must be freed.
        char* canonical = realpath(installed.c_str(), nullptr);
        if (canonical != nullptr) {
            installed = canonical;
            std::free(canonical);
            return installed;
        }
    }
    return FIELDLINK_DEFAULT_PLUGIN;
}

bool PluginLibrary::Open(const std::string& path, std::string& error) {
    if (handle_ != nullptr) {
        error = "a plug-in is already loaded";
        return false;
    }
    // RTLD_NOW makes an unresolved function fail here and not in the middle of a later driver
    // call; RTLD_LOCAL keeps the plug-in's symbols from libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : (path + ": cannot load");
        return false;
    }
    if (!Bind(handle, "CreateDeviceCtrl", create_, error) ||
        !Bind(handle, "DestroyDeviceCtrl", destroy_, error) ||
        !Bind(handle, "GetInterfaceVersion", version_, error)) {
        error = path + ": " + error;
        dlclose(handle);
        return false;
    }
    // Set only once all three names are bound, so IsOpen stays false after a failed Open and
    // another path can be tried.
    handle_ = handle;
    path_ = path;
    return true;
}

IDeviceCtrl* PluginLibrary::Create(const char* name, IHostRtdb* database) const {
    // Without a loaded plug-in the result is null, the same answer HostSession::Start treats as
    // "no driver".
    return create_ != nullptr ? create_(name, database) : nullptr;
}

int PluginLibrary::Destroy(IDeviceCtrl* driver) const {
    return destroy_ != nullptr ? destroy_(driver) : 0;
}

int PluginLibrary::InterfaceVersion(int version, IDeviceCtrl* driver) const {
    return version_ != nullptr ? version_(version, driver) : 0;
}

} // namespace fieldlink_tools

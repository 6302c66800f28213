// Loading a system library on first use.
#include "base/SystemLibrary.h"

#include <QtGlobal>

#include <cstdio>

#include <dlfcn.h>

namespace kestrin {

bool SystemLibrary::load() const
{
    std::call_once(once_, [this] {
        // Its own namespace: nothing else in the process binds to it by accident.
        handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* why = ::dlerror();
            std::snprintf(error_, sizeof error_, "%s", why ? why : soname_);
            qWarning("a library couldn't be loaded: %s", error_);
        }
    });
    return handle_ != nullptr;
}

QString SystemLibrary::error() const
{
    if (load())
        return {};
    return QString::fromLocal8Bit(error_);
}

void* SystemLibrary::function(const char* name) const
{
    if (!load())
        qFatal("%s is needed here and couldn't be loaded: %s", soname_, error_);
    void* f = ::dlsym(handle_, name);
    if (!f)
        qFatal("%s has no function %s", soname_, name);
    return f;
}

} // namespace kestrin

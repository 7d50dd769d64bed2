/*
 * Opens a shared library through dlopen and finds symbols through dlsym, throwing LoadError on
 * failure; load errors name the package to install and quote dlerror's reason.
 */
#include "dynload/library.hpp"

#include <dlfcn.h>

#include <utility>

namespace dynload {

Library::Library(const char* file, std::string name, const std::string& package)
    : m_handle(::dlopen(file, RTLD_NOW | RTLD_LOCAL)), m_name(std::move(name)) {
    if (m_handle == nullptr) throw LoadError("cannot load " + m_name + " (install " + package + "): " + ::dlerror());
}

void* Library::address(const char* symbol) const {
    void* found = ::dlsym(m_handle, symbol);
    if (found == nullptr) throw LoadError(m_name + " lacks " + symbol);
    return found;
}

}  // namespace dynload

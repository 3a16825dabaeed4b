#pragma once

#include <dlfcn.h>

#include <string>

namespace tobrisk {

// A shared library opened at first use instead of at start-up: libcurl and libcanberra pull in
// some thirty libraries of their own (TLS, Kerberos, LDAP, codecs), and libcrypto alone is large,
// all of which the dynamic loader would otherwise map and relocate before the island's first
// window. Stays open for the process's life.
class LoadedLibrary {
 public:
  // Opens `soname` (RTLD_LAZY | RTLD_LOCAL); ok() is false when it is not installed.
  explicit LoadedLibrary(const char* soname) : handle_(::dlopen(soname, RTLD_LAZY | RTLD_LOCAL)) {}
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool ok() const { return handle_ != nullptr; }

  // Points `function` at the library's symbol `name`; false (and null) when it is missing.
  template <typename Function>
  bool bind(Function*& function, const char* name) const {
    function = handle_ ? reinterpret_cast<Function*>(::dlsym(handle_, name)) : nullptr;
    return function != nullptr;
  }

 private:
  void* handle_;
};

}  // namespace tobrisk

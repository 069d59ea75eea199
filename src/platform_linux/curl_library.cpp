#include "platform_linux/curl_library.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <string>

namespace framework::platform_linux {
namespace {

// The name the library's package installs it under (its soname), as the linker would record it.
constexpr const char* CURL_SONAME = "libcurl.so.4";

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

Result<CurlLibrary> load() {
  // Kept for the life of the process: transfers may run until it ends.
  void* library = dlopen(CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return fail(ErrorKind::plugin, fmt::format("cannot load {}: {}", CURL_SONAME,
                                               reason != nullptr ? reason : "unknown error"));
  }
  CurlLibrary curl{};
  decltype(&curl_global_init) global_init = nullptr;
  if (!resolve(library, "curl_global_init", global_init) ||
      !resolve(library, "curl_easy_init", curl.easy_init) ||
      !resolve(library, "curl_easy_setopt", curl.easy_setopt) ||
      !resolve(library, "curl_easy_perform", curl.easy_perform) ||
      !resolve(library, "curl_easy_getinfo", curl.easy_getinfo) ||
      !resolve(library, "curl_easy_cleanup", curl.easy_cleanup) ||
      !resolve(library, "curl_easy_strerror", curl.easy_strerror)) {
    return fail(ErrorKind::plugin,
                fmt::format("{} lacks a function the updater uses", CURL_SONAME));
  }
  if (const CURLcode started = global_init(CURL_GLOBAL_DEFAULT); started != CURLE_OK) {
    return fail(ErrorKind::plugin,
                fmt::format("{} could not start: {}", CURL_SONAME, curl.easy_strerror(started)));
  }
  return curl;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  // A function-local static is initialised once, thread-safely, on the first call.
  static const Result<CurlLibrary> loaded = load();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace framework::platform_linux

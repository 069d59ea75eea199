#pragma once
// libcurl, loaded when the first request is made rather than with the program. Linked, it would
// bring itself and the eleven TLS, LDAP, SSH and RTMP libraries that only it needs into every
// launch before main(), about 15 ms of the start-up, for requests that only the update check
// makes, on a worker thread.

#include <curl/curl.h>

#include "framework/error.h"

namespace framework::platform_linux {

// The functions the fetcher calls, with libcurl's own signatures.
struct CurlLibrary {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
};

// The library, loaded and globally initialised on the first call (from any thread, once); the
// same error on every call when it cannot be loaded.
Result<const CurlLibrary*> curl_library();

}  // namespace framework::platform_linux

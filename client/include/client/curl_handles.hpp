#pragma once

#include <memory>

#include <curl/curl.h>

namespace client {

// Owns libcurl's global state for the lifetime of the object.
class CurlGlobal {
public:
    CurlGlobal();  // throws std::runtime_error("curl_global_init failed")
    ~CurlGlobal();
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMime = std::unique_ptr<curl_mime, CurlMimeDeleter>;

}  // namespace client

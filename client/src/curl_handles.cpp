/*
 * Ties libcurl's global initialisation and cleanup to one CurlGlobal object's lifetime.
 */
#include "client/curl_handles.hpp"

#include <stdexcept>

namespace client {

CurlGlobal::CurlGlobal() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        throw std::runtime_error("curl_global_init failed");
    }
}

CurlGlobal::~CurlGlobal() { curl_global_cleanup(); }

}  // namespace client

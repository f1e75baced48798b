#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "client/job_input.hpp"

namespace client {

// Largest answer body the client keeps (64 MiB); a longer one fails the request with
// "<prefix>answer body larger than 67108864 bytes" instead of filling the memory.
constexpr std::size_t max_response_body_bytes = std::size_t{64} * 1024 * 1024;

struct HttpResponse {
    std::int32_t status_code = 0;  // 0 until a response was received
    std::string body;
};

// A request that could not be prepared or whose transfer failed.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Blocking GET. Any HTTP status counts as success here; the caller inspects it.
// Transfer failures throw HttpError("GET failed: " + libcurl's error text).
HttpResponse http_get(const std::string& url, long timeout_seconds);

// Blocking multipart POST: the part "input_kind", then the fields given ("config",
// "name", "photosensitivity", one "label" each), then one part "files" per upload file,
// streamed from disk by libcurl during the transfer. The small fields come first so that
// the service can refuse a bad one before the upload is sent.
HttpResponse post_job(const std::string& url, const JobInput& job_input, long timeout_seconds,
                      const JobFields& fields = {});

}  // namespace client

#include "client/http_request.hpp"

#include <algorithm>
#include <new>
#include <string>

#include "client/curl_handles.hpp"

namespace client {

namespace {

// Connections give up after at most this many seconds even when the transfer
// itself may take longer.
constexpr long max_connect_seconds = 30;
// Bounds a redirect loop of a hostile or broken service.
constexpr long max_redirects = 10;

// The body received so far; `too_large` once the service sent more than we keep.
struct BodySink {
    std::string body;
    bool too_large = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t n = size * count;
    // A short count aborts the transfer: an endless or huge answer must not take all memory.
    if (n > max_response_body_bytes - sink->body.size()) {
        sink->too_large = true;
        return 0;
    }
    // No exception may cross libcurl's C frames.
    try {
        sink->body.append(data, n);
        return n;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

template <typename Value>
void set_option(CURL* handle, CURLoption option, Value value) {
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK) {
        throw HttpError(std::string("curl_easy_setopt failed: ") + curl_easy_strerror(code));
    }
}

CurlEasy make_handle(const std::string& url, long timeout_seconds, BodySink& sink) {
    CurlEasy handle(curl_easy_init());
    if (!handle) {
        throw HttpError("curl_easy_init failed");
    }
    CURL* h = handle.get();
    set_option(h, CURLOPT_URL, url.c_str());
    set_option(h, CURLOPT_WRITEFUNCTION, &append_body);
    set_option(h, CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    // An answer that announces a larger body is refused before any of it arrives.
    set_option(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_response_body_bytes));
    set_option(h, CURLOPT_FOLLOWLOCATION, 1L);
    // A redirect must not lead the client to other protocols (file:, ftp:, ...)
    // nor around in circles for ever.
    set_option(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set_option(h, CURLOPT_MAXREDIRS, max_redirects);
    set_option(h, CURLOPT_TIMEOUT, timeout_seconds);
    set_option(h, CURLOPT_CONNECTTIMEOUT, std::min(timeout_seconds, max_connect_seconds));
    return handle;
}

HttpResponse perform(CURL* handle, BodySink& sink, const std::string& error_prefix) {
    const CURLcode code = curl_easy_perform(handle);
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        throw HttpError(error_prefix + "answer body larger than " +
                        std::to_string(max_response_body_bytes) + " bytes");
    }
    if (code != CURLE_OK) {
        throw HttpError(error_prefix + curl_easy_strerror(code));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse response;
    response.status_code = static_cast<std::int32_t>(status);
    response.body = std::move(sink.body);
    return response;
}

void add_text_part(curl_mime* mime, const char* name, const std::string& text) {
    curl_mimepart* part = curl_mime_addpart(mime);
    if (part == nullptr) {
        throw HttpError("curl_mime_addpart failed");
    }
    if (curl_mime_name(part, name) != CURLE_OK ||
        curl_mime_data(part, text.data(), text.size()) != CURLE_OK) {
        throw HttpError("curl_mime_data failed");
    }
}

void add_file_part(curl_mime* mime, const UploadFile& file) {
    curl_mimepart* part = curl_mime_addpart(mime);
    if (part == nullptr) {
        throw HttpError("curl_mime_addpart failed");
    }
    if (curl_mime_name(part, "files") != CURLE_OK) {
        throw HttpError("curl_mime_name failed");
    }
    // libcurl opens and reads the file only while it sends the part.
    const CURLcode code = curl_mime_filedata(part, file.path.c_str());
    if (code != CURLE_OK) {
        throw HttpError(std::string("curl_mime_filedata: ") + curl_easy_strerror(code));
    }
    // filedata named the part after the path's last component; use the upload name.
    if (curl_mime_filename(part, file.upload_name.c_str()) != CURLE_OK) {
        throw HttpError("curl_mime_filename failed");
    }
}

}  // namespace

HttpResponse http_get(const std::string& url, long timeout_seconds) {
    BodySink sink;
    CurlEasy handle = make_handle(url, timeout_seconds, sink);
    return perform(handle.get(), sink, "GET failed: ");
}

HttpResponse post_job(const std::string& url, const JobInput& job_input, long timeout_seconds,
                      const JobFields& fields) {
    BodySink sink;
    CurlEasy handle = make_handle(url, timeout_seconds, sink);
    CurlMime mime(curl_mime_init(handle.get()));
    if (!mime) {
        throw HttpError("curl_mime_init failed");
    }
    add_text_part(mime.get(), "input_kind", job_input.input_kind);
    if (fields.config) {
        add_text_part(mime.get(), "config", *fields.config);
    }
    if (fields.name) {
        add_text_part(mime.get(), "name", *fields.name);
    }
    if (fields.photosensitivity) {
        add_text_part(mime.get(), "photosensitivity", "1");
    }
    if (fields.photosensitivity_rule) {
        add_text_part(mime.get(), "photosensitivity_rule", *fields.photosensitivity_rule);
    }
    if (fields.moving_flash) {
        add_text_part(mime.get(), "moving_flash", "1");
    }
    if (fields.frame_interval_ms) {
        add_text_part(mime.get(), "frame_interval_ms", *fields.frame_interval_ms);
    }
    for (const std::string& label : fields.labels) {
        add_text_part(mime.get(), "label", label);
    }
    for (const UploadFile& file : job_input.files) {
        add_file_part(mime.get(), file);
    }
    set_option(handle.get(), CURLOPT_MIMEPOST, static_cast<const curl_mime*>(mime.get()));
    return perform(handle.get(), sink, "POST /api/jobs failed: ");
}

}  // namespace client

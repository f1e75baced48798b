/*
 * Builds request URLs by joining a base and a path with one separator and by percent-encoding a
 * single path segment.
 */
#include "client/url.hpp"

namespace client {

std::string join_url(const std::string& base, const std::string& path) {
    std::string url = base;
    while (!url.empty() && (url.back() == '/' || url.back() == '\\')) {
        url.pop_back();
    }
    if (path.empty() || path.front() != '/') {
        url += '/';
    }
    url += path;
    return url;
}

// Keeps the RFC 3986 unreserved characters and encodes every other byte as %XX in upper case, one
// byte at a time. So "é" (C3 A9) becomes "%C3%A9" and "/" becomes "%2F". The reserve covers the
// worst case of three characters per byte.
std::string encode_path_segment(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

}  // namespace client

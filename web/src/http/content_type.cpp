/*
 * Wraps a single libmagic handle that is opened and loaded once in the constructor and closed in
 * the destructor. Each lookup through of() holds the mutex, because all callers share that one
 * handle. The flags ask only for the MIME type and skip the compressed, tar, ELF, CDF and encoding
 * checks.
 */
#include "http/content_type.hpp"

#include <stdexcept>

namespace web {

namespace {

// Enough for every container and image signature; bounds the work on a large upload.
constexpr std::size_t bytes_looked_at = 64 * 1024;

}  // namespace

ContentTypes::ContentTypes() {
    cookie_ = ::magic_open(MAGIC_MIME_TYPE | MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_TAR | MAGIC_NO_CHECK_ELF |
                           MAGIC_NO_CHECK_CDF | MAGIC_NO_CHECK_ENCODING);
    if (cookie_ == nullptr) {
        throw std::runtime_error("cannot start libmagic");
    }
    // magic_setparam takes a pointer to the value, hence a local copy of the constant.
    const std::size_t limit = bytes_looked_at;
    ::magic_setparam(cookie_, MAGIC_PARAM_BYTES_MAX, &limit);
    // A null path loads the default database; the handle is closed here because a destructor never
    // runs for a constructor that throws.
    if (::magic_load(cookie_, nullptr) != 0) {
        const std::string why = ::magic_error(cookie_) != nullptr ? ::magic_error(cookie_) : "unknown error";
        ::magic_close(cookie_);
        throw std::runtime_error("cannot load libmagic's file type database: " + why);
    }
}

ContentTypes::~ContentTypes() { ::magic_close(cookie_); }

std::string ContentTypes::of(const std::filesystem::path& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The returned text belongs to the handle and is copied into the std::string while the lock is
    // still held.
    const char* type = ::magic_file(cookie_, file.c_str());
    return type != nullptr ? std::string(type) : std::string("application/octet-stream");
}

}  // namespace web

/*
 * Makes job ids from kernel randomness and checks text against their shape. make_job_id fills 16
 * bytes with getrandom and writes each byte as two lower-case hex digits, and is_job_id accepts
 * exactly 32 such digits, so every id it makes passes the check.
 */
#include "store/job_id.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace web {

namespace {
constexpr std::size_t id_bytes = 16;
}

std::string make_job_id() {
    std::array<unsigned char, id_bytes> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may return fewer bytes than asked, so the loop continues from where it
        // stopped; EINTR retries, and any other error throws.
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(2 * id_bytes);
    for (const unsigned char b : bytes) {
        // High nibble first: the byte 0xa7 gives "a" then "7".
        id += digits[b >> 4];
        id += digits[b & 15];
    }
    return id;
}

bool is_job_id(const std::string& text) {
    if (text.size() != 2 * id_bytes) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace web

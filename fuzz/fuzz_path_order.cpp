// frame_timestamp_from_stem and natural_path_less on arbitrary byte strings: no crash, a
// timestamp that is 0 or the stem's first digit run, and a strict weak ordering (so that
// std::sort can rely on it).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "frame_names/natural_path_order.hpp"
#include "frame_names/stem_timestamp.hpp"

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& a, const std::string& b,
                       const std::string& c) {
    std::cerr << "property violated: " << what << "\n[" << a << "]\n[" << b << "]\n[" << c << "]\n";
    std::abort();
}

bool less(const std::string& x, const std::string& y) { return frame_names::natural_path_less(x, y); }

// The first digit run of `stem`, or "" when it has none.
std::string first_digit_run(const std::string& stem) {
    const std::size_t begin = stem.find_first_of("0123456789");
    if (begin == std::string::npos) return "";
    const std::size_t end = stem.find_first_not_of("0123456789", begin);
    return stem.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string a = in.ConsumeRandomLengthString(64);
    const std::string b = in.ConsumeRandomLengthString(64);
    const std::string c = in.ConsumeRemainingBytesAsString();

    for (const std::string* s : {&a, &b, &c}) {
        const int64_t t = frame_names::frame_timestamp_from_stem(*s);
        std::string run = first_digit_run(*s);
        run.erase(0, std::min(run.find_first_not_of('0'), run.size()));
        // The run's value, or 0 when there is none or it does not fit in int64.
        const bool fits = run.size() < 19 || (run.size() == 19 && run <= "9223372036854775807");
        const int64_t want = run.empty() || !fits ? 0 : std::stoll(run);
        if (t != want) fail("timestamp is not the first digit run", *s, std::to_string(t), run);
    }

    if (less(a, a) || less(b, b) || less(c, c)) fail("not irreflexive", a, b, c);
    if (less(a, b) && less(b, a)) fail("not asymmetric", a, b, c);
    const std::string* v[] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                const std::string& x = *v[i];
                const std::string& y = *v[j];
                const std::string& z = *v[k];
                if (less(x, y) && less(y, z) && !less(x, z)) fail("not transitive", x, y, z);
                const bool xy = !less(x, y) && !less(y, x);
                const bool yz = !less(y, z) && !less(z, y);
                const bool xz = !less(x, z) && !less(z, x);
                if (xy && yz && !xz) fail("incomparability not transitive", x, y, z);
            }
        }
    }
    return 0;
}

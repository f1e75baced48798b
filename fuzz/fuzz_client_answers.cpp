// The client's reading of the service's answers and its identifier encoding: no crash; the
// only error a create-job or job answer may raise is the JSON library's type error for a
// wrongly typed "job_id", "status" or "stage"; an ended job's document can always be
// written; an encoded identifier is one path segment and decodes back.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "client/job_client.hpp"
#include "client/service_answers.hpp"
#include "client/url.hpp"

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& text) {
    std::cerr << "property violated: " << what << "\ninput: " << text.substr(0, 2000) << "\n";
    std::abort();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void check_encoding(const std::string& id) {
    const std::string encoded = client::encode_path_segment(id);
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '/' || c == '?' || c == '#') fail("separator in the encoded segment", id);
        if (c == '%') {
            if (i + 2 >= encoded.size()) fail("cut escape", id);
            const int hi = hex_value(encoded[i + 1]);
            const int lo = hex_value(encoded[i + 2]);
            if (hi < 0 || lo < 0) fail("bad escape", id);
            decoded += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            decoded += c;
        }
    }
    if (decoded != id) fail("does not decode back", id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    check_encoding(body);

    try {
        const client::CreateJobAnswer created = client::read_create_job_answer(body);
        if (created.kind == client::CreateJobAnswer::Kind::Created) {
            check_encoding(created.job_id);
        } else if (!created.job_id.empty()) {
            fail("identifier without a created job", body);
        }
    } catch (const nlohmann::json::type_error&) {
        // "job_id" present but not a string
    }

    try {
        const client::JobAnswer job = client::read_job_answer(body);
        if (job.valid) {
            if (!job.document.is_object()) fail("job document is not an object", body);
            if (job.ended()) {
                const std::string text = client::serialize_job_document(job.document);
                if (nlohmann::json::parse(text) != job.document) fail("document changed when written", body);
            }
        }
    } catch (const nlohmann::json::type_error&) {
        // "status" or "stage" present but not a string
    }
    return 0;
}

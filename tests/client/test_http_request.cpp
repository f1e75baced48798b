// The request layer on its own, against the stub service: any HTTP status is a
// completed transfer, and a file that cannot be attached stops the upload
// before anything is sent.

#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "client/curl_handles.hpp"
#include "client/http_request.hpp"
#include "job_service.hpp"

namespace {

using namespace client_test;

TEST(HttpRequest, ErrorStatusIsAResponseNotAnError) {
    const client::CurlGlobal curl;
    const JobService service(json{{"other", {raw_answer("teapot here", 418)}}});
    const client::HttpResponse response = client::http_get(service.url() + "/anything", 5);
    EXPECT_EQ(response.status_code, 418);
    EXPECT_EQ(response.body, "teapot here");
    EXPECT_EQ(request_lines(service.requests()), std::vector<std::string>{"GET /anything"});
}

TEST(HttpRequest, UnattachableFileStopsTheUploadBeforeAnyRequest) {
    const client::CurlGlobal curl;
    const JobService service;
    const ts::TempDir dir;
    ts::write_file(dir / "a.png", "a");
    const client::JobInput input{"dir_files",
                                 {{dir / "a.png", "a.png"}, {dir / "vanished.png", "vanished.png"}}};
    try {
        client::post_job(service.url() + "/api/jobs", input, 5);
        FAIL() << "no error";
    } catch (const client::HttpError& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("curl_mime_filedata: ") + curl_easy_strerror(CURLE_READ_ERROR));
    }
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace

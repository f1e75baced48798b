// The service's page in a real headless Chromium (driven by tests/web/page_check.py):
// a video uploaded through the form ends as a finished job with its findings shown.

#include <string>

#include <gtest/gtest.h>

#include "web_fixtures.hpp"
#include "web_service.hpp"

namespace {

using namespace web_test;

TEST(WebPage, UploadThroughTheFormShowsTheFindings) {
    ts::TempDir dir;
    WebService service(dir / "data", {"--config", sample_config().string()});
    // A job whose upload name is markup, to see how the page shows it.
    const std::string markup = "<img src=x onerror=\"document.title='taken'\">.png";
    httplib::Client c = service.client();
    const auto res = c.Post("/api/jobs", httplib::MultipartFormDataItems{part("input_kind", "dir_files"),
                                                                         part("files", png_bytes(1), markup),
                                                                         part("files", png_bytes(2), "b.png")});
    ASSERT_TRUE(res && res->status == 201);

    const ts::CommandResult run =
        ts::run_command({"/usr/bin/python3", (ts::source_dir() / "tests" / "web" / "page_check.py").string(), service.url(),
                         sample_video().string(), markup});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("ok"), std::string::npos) << run.out << run.err;
}

}  // namespace

// The job's optional fields (--config, --name, --photosensitivity, --photosensitivity-rule,
// --moving-flash, --frame-interval-ms, --label) against the stub
// service: the exact multipart request each good value gives, and for each bad one the
// message, exit code 3 and no request at all.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/job_fields.hpp"
#include "job_service.hpp"

namespace {

using namespace client_test;

// One multipart part as the stub saw it.
struct Part {
    // Both fields take part in equality, so a part with the right content under another name, or
    // the reverse, fails the comparison.
    std::string name, content;
    // EXPECT_EQ on two vectors of Part needs this operator; it compares name and content byte for
    // byte.
    bool operator==(const Part& other) const { return name == other.name && content == other.content; }
};

// Lets gtest print a Part when a comparison fails; PrintToString quotes the content and shows its
// newlines and non-ASCII bytes as escapes, so the differing byte can be seen.
std::ostream& operator<<(std::ostream& out, const Part& part) {
    return out << part.name << "=" << testing::PrintToString(part.content);
}

// One temporary directory per test holds the input and the config files, and all relative paths in
// the arguments name files inside it.
class JobFields : public ::testing::Test {
protected:
    // Every run submits clip.mp4, so it must exist before the first case; step.json is the config
    // that the good-value cases expect to be sent unchanged.
    void SetUp() override {
        ts::write_file(dir_ / "clip.mp4", "video bytes");
        // Spacing, a non-ASCII character and a final newline: sent as the file's bytes.
        ts::write_file(dir_ / "step.json", "{\n  \"step_name\": \"Swipe \xE2\x86\x90 to Archive\"\n}\n");
    }

    // Runs the client on clip.mp4 with `args` against one stub kept for the whole test.
    ts::CommandResult run(const std::vector<std::string>& args) {
        // The stub is made on the first run and kept. Each case then reads requests() as holding
        // only its own run, so later runs rely on load with an empty object to start the stub
        // afresh.
        if (!service_) {
            service_ = std::make_unique<JobService>();
        } else {
            service_->load(json::object());
        }
        // The fixed options come first and a case's arguments after them. With -q a rejected run
        // has nothing to print on stdout, which the bad-value test checks.
        std::vector<std::string> all = {"--url", service_->url(), "--mode", "video", "--poll", "0.05",
                                        "--timeout", "10", "--skip-health", "-q"};
        all.insert(all.end(), args.begin(), args.end());
        // The input always comes last. A case that names another file, such as missing.mp4,
        // therefore gives two inputs.
        all.push_back("clip.mp4");
        // The second argument is the directory the client runs in, so names like step.json and
        // huge.json resolve to the files written under dir_.
        return run_client(all, dir_.path());
    }

    // The parts of the one POST the stub received, checked to be plain text fields
    // (no file name, no content type) except the upload.
    std::vector<Part> posted_parts() const {
        // Parts from every POST are collected in order. One good run should post once, so any
        // extra or missing post shows up as a length mismatch against the expected vector.
        std::vector<Part> parts;
        for (const json& request : service_->requests()) {
            // Other methods, such as the status polls, carry no parts and are skipped.
            if (request["method"] != "POST") {
                continue;
            }
            // The stub's order of parts is kept, so the expected vectors check field order as well
            // as content.
            for (const json& part : request["parts"]) {
                const std::string name = part["name"];
                // Only the upload may carry a file name and content type; every other field must
                // be a plain form value.
                if (name != "files") {
                    // The part's name is streamed into the message so a failure says which field
                    // had a file name.
                    EXPECT_TRUE(part["filename"].is_null()) << name;
                    EXPECT_TRUE(part["content_type"].is_null()) << name;
                }
                // The content is recorded as hex, so decoding it gives the raw bytes back,
                // including newlines, non-ASCII bytes and the megabyte config.
                parts.push_back({name, from_hex(part["content_hex"])});
            }
        }
        return parts;
    }

    ts::TempDir dir_;
    std::unique_ptr<JobService> service_;
};

TEST_F(JobFields, EachGivenFieldIsOnePartBeforeTheUpload) {
    // The expected config is read back from the file the client sent, so the check is on exact
    // bytes, not on parsed JSON.
    const std::string config = ts::read_file(dir_ / "step.json");
    // The wrapper {"a": "…"} adds 9 bytes: 7 before the run of x and 2 after it. So (1<<20) - 9 +
    // 9 gives exactly 1048576 bytes, the largest size allowed.
    const std::string full_config = "{\"a\": \"" + std::string((1 << 20) - 9, 'x') + "\"}";
    // The accepted boundary case is only meaningful if the file is exactly 1 MiB; a change to the
    // wrapper would silently test a smaller size.
    ASSERT_EQ(full_config.size(), std::size_t{1} << 20);
    ts::write_file(dir_ / "full.json", full_config);
    // The input kind is the first part and the upload the last in every expected request, with the
    // optional fields between them.
    const Part kind{"input_kind", "video"};
    const Part upload{"files", "video bytes"};
    // The longest key the label rule accepts: 64 characters. The bad-value test uses 65.
    const std::string key64(64, 'k');
    // 200 bytes ending in a two-byte character: the limit counts bytes, not characters.
    const std::string value200 = std::string(198, 'v') + "\xC3\xA9";
    // 4093 ASCII bytes plus a three-byte character make 4096 bytes, the upper limit, so the length
    // is counted in bytes and the character at the end must not be split.
    const std::string name4096 = std::string(4093, 'n') + "\xE2\x98\x80";
    // Labels k0=v to k49=v, fifty in all, the most allowed. Each is expected as its own "label"
    // part, in the order given.
    std::vector<std::string> fifty_labels;
    std::vector<Part> fifty_parts = {kind};
    for (int i = 0; i < 50; ++i) {
        // Each insert adds the flag and its value as two separate arguments.
        fifty_labels.insert(fifty_labels.end(), {"--label", "k" + std::to_string(i) + "=v"});
        fifty_parts.push_back({"label", "k" + std::to_string(i) + "=v"});
    }
    fifty_parts.push_back(upload);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::vector<Part> parts;
    };
    // Expected field order whatever the command line's: input_kind, config, name,
    // photosensitivity, photosensitivity_rule, labels, then the upload. The "everything" case
    // shows that labels keep their own relative order (b=2 before a=1).
    const std::vector<Case> cases = {
        {"the most labels", fifty_labels, fifty_parts},
        {"none: the request of old", {}, {kind, upload}},
        {"config as the file's bytes", {"--config", "step.json"}, {kind, {"config", config}, upload}},
        {"config of the largest size", {"--config", "full.json"}, {kind, {"config", full_config}, upload}},
        {"name as typed, spaces and all", {"--name", "  Inbox \xE2\x86\x90 swipe, take 2 "},
         {kind, {"name", "  Inbox \xE2\x86\x90 swipe, take 2 "}, upload}},
        {"name of the longest length", {"--name", name4096}, {kind, {"name", name4096}, upload}},
        {"photosensitivity as the page's checkbox", {"--photosensitivity"},
         {kind, {"photosensitivity", "1"}, upload}},
        {"the check's rule after the check, whatever the command line's order",
         {"--photosensitivity-rule", "broadcast", "--photosensitivity"},
         {kind, {"photosensitivity", "1"}, {"photosensitivity_rule", "broadcast"}, upload}},
        {"flashes in moving content as the page's checkbox", {"--moving-flash"}, {kind, {"moving_flash", "1"}, upload}},
        {"labels in the order given; commas and '=' belong to the value",
         {"--label", "build=1.2,3", "--label", "device=pixel=7", "--label=os.version_x-y=14"},
         {kind, {"label", "build=1.2,3"}, {"label", "device=pixel=7"}, {"label", "os.version_x-y=14"}, upload}},
        {"label of the longest key and value", {"--label", key64 + "=" + value200},
         {kind, {"label", key64 + "=" + value200}, upload}},
        {"everything, in a fixed order whatever the command line's",
         {"--label", "b=2", "--photosensitivity", "--name", "n", "--label", "a=1", "--config", "step.json"},
         {kind, {"config", config}, {"name", "n"}, {"photosensitivity", "1"}, {"label", "b=2"},
          {"label", "a=1"}, upload}},
    };
    // Each case reuses the same stub, so the traced name is what tells a failing case apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ts::CommandResult r = run(c.args);
        // A good value must give exit 0 and an empty stderr; the stderr text is streamed so a
        // failure shows the client's own message.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The whole vector is compared, so a missing field, an extra field or a wrong order all
        // fail.
        EXPECT_EQ(posted_parts(), c.parts);
    }
}

// Each bad value must stop the client with its message and exit code 3, before any HTTP request is
// made.
TEST_F(JobFields, BadValuesEndTheRunBeforeAnyRequest) {
    // Each config file is invalid in a different way: an array rather than an object, truncated, a
    // comment, empty, two top-level values.
    ts::write_file(dir_ / "array.json", "[1, 2]");
    ts::write_file(dir_ / "broken.json", "{\"a\": 1");
    ts::write_file(dir_ / "comment.json", "{\"a\": 1 /* the service allows none */}");
    ts::write_file(dir_ / "empty.json", "");
    ts::write_file(dir_ / "two.json", "{} {}");
    // One byte over 1 MiB, and valid JSON but for its size.
    ts::write_file(dir_ / "huge.json", "{\"a\": \"" + std::string((1 << 20) - 8, 'x') + "\"}");
    // A directory with a .json name exists but cannot be read as a file, and it gets the same
    // message as a missing file.
    fs::create_directory(dir_ / "folder.json");
    // One byte over the 64-character key limit.
    const std::string key65(65, 'k');
    // Labels k0 to k50, 51 in all, one over the limit. The error reports the count it got.
    std::vector<std::string> too_many_labels;
    for (int i = 0; i < 51; ++i) {
        too_many_labels.insert(too_many_labels.end(), {"--label", "k" + std::to_string(i) + "=v"});
    }
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string err;
    };
    // Label key errors end with ": " and then the key as typed. For "=1" the key is empty, so the
    // message ends with the colon and a space.
    const std::vector<Case> cases = {
        {"config missing", {"--config", "none.json"}, "config: cannot read file: none.json\n"},
        {"config a directory", {"--config", "folder.json"}, "config: cannot read file: folder.json\n"},
        {"config an array", {"--config", "array.json"}, "config: not a JSON object: array.json\n"},
        {"config cut short", {"--config", "broken.json"}, "config: not a JSON object: broken.json\n"},
        {"config with a comment", {"--config", "comment.json"}, "config: not a JSON object: comment.json\n"},
        {"config empty", {"--config", "empty.json"}, "config: not a JSON object: empty.json\n"},
        {"config two objects", {"--config", "two.json"}, "config: not a JSON object: two.json\n"},
        {"config over 1 MiB", {"--config", "huge.json"}, "config: larger than 1048576 bytes: huge.json\n"},
        {"name empty", {"--name", ""}, "name: empty or only white space\n"},
        {"name blank", {"--name", " \t\n"}, "name: empty or only white space\n"},
        {"name one byte too long", {"--name", std::string(4097, 'n')}, "name: longer than 4096 bytes\n"},
        {"name in Latin-1", {"--name", "caf\xE9"}, "name: not valid UTF-8\n"},
        {"name with an overlong slash", {"--name", "a\xC0\xAF"}, "name: not valid UTF-8\n"},
        {"name with a surrogate", {"--name", "\xED\xA0\x80"}, "name: not valid UTF-8\n"},
        {"label without '='", {"--label", "build"}, "label: expected KEY=VALUE: build\n"},
        {"label without key", {"--label", "=1"}, "label: key must be 1 to 64 characters of a-z 0-9 _ . -: \n"},
        {"label key in capitals", {"--label", "Build=1"},
         "label: key must be 1 to 64 characters of a-z 0-9 _ . -: Build\n"},
        {"label key with a space", {"--label", "my build=1"},
         "label: key must be 1 to 64 characters of a-z 0-9 _ . -: my build\n"},
        {"label key non-ASCII", {"--label", "b\xC3\xBCild=1"},
         "label: key must be 1 to 64 characters of a-z 0-9 _ . -: b\xC3\xBCild\n"},
        {"label key one too long", {"--label", key65 + "=1"},
         "label: key must be 1 to 64 characters of a-z 0-9 _ . -: " + key65 + "\n"},
        {"label value empty", {"--label", "build="}, "label: the value of build must be 1 to 200 bytes\n"},
        {"label value one byte too long", {"--label", "build=" + std::string(199, 'v') + "\xC3\xA9"},
         "label: the value of build must be 1 to 200 bytes\n"},
        {"label value cut inside a character", {"--label", "build=\xE2\x98"},
         "label: the value of build is not valid UTF-8\n"},
        {"label key twice, even with the same value", {"--label", "build=1", "--label", "os=14", "--label", "build=1"},
         "label: build is given more than once\n"},
        {"one label too many", too_many_labels, "label: at most 50 labels, got 51\n"},
        {"a rule the check does not know", {"--photosensitivity", "--photosensitivity-rule", "ITU"},
         "photosensitivity-rule: must be wcag or broadcast, got 'ITU'\n"},
        {"a rule without the check", {"--photosensitivity-rule", "wcag"},
         "photosensitivity-rule: chooses the rule of the check; add --photosensitivity\n"},
        {"a frame interval for a video", {"--frame-interval-ms", "40"},
         "frame-interval-ms: for sequence and folder modes; a video's frames are timed by the video\n"},
        {"a frame interval of 0", {"--mode", "sequence", "--frame-interval-ms", "0"},
         "frame-interval-ms: must be a whole number of milliseconds from 1 to 3600000, got '0'\n"},
        {"a frame interval that is not whole", {"--mode", "folder", "--frame-interval-ms", "16.7"},
         "frame-interval-ms: must be a whole number of milliseconds from 1 to 3600000, got '16.7'\n"},
        {"a frame interval over an hour", {"--mode", "sequence", "--frame-interval-ms", "3600001"},
         "frame-interval-ms: must be a whole number of milliseconds from 1 to 3600000, got '3600001'\n"},
        // The fields are checked before the input, as the other options are.
        {"field before input", {"--label", "X=1", "--mode", "video", "missing.mp4"},
         "label: key must be 1 to 64 characters of a-z 0-9 _ . -: X\n"},
    };
    // The loop reuses one stub, and each case runs against the state load leaves it in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ts::CommandResult r = run(c.args);
        // Exit code 3 is the code for a rejected field in every case here.
        EXPECT_EQ(r.exit_code, 3);
        EXPECT_EQ(r.err, c.err);
        // With -q and a rejected field, nothing at all reaches stdout.
        EXPECT_EQ(r.out, "");
        // The check runs after the client exits, so any request, even a health or submit call made
        // before validation, would leave a record here.
        EXPECT_TRUE(service_->requests().empty()) << "a request was made";
    }
}

// Calls the validator directly, with no client run, so each byte pattern is tested in isolation.
TEST(Utf8, WellFormedSequencesOnly) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // é € 😀
        {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF, the last
        {"\xEF\xBF\xBF", true},                          // U+FFFF: a non-character, still UTF-8
        {"\xF4\x90\x80\x80", false},                     // past U+10FFFF
        {"\xE0\x80\xAF", false},                         // overlong
        {"\xC1\xBF", false},                             // overlong two-byte form
        {"\xED\xBF\xBF", false},                         // surrogate
        {"\x80", false},                                 // continuation without lead
        {"\xC3", false},                                 // cut short at the end
        {"\xE2\x28\xA1", false},                         // bad continuation
        {"\xFF", false},
    };
    // The text is printed with escapes so a failing case shows its bytes, not terminal garbage.
    for (const Case& c : cases) {
        EXPECT_EQ(client::is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
    }
}

}  // namespace

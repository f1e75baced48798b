// The service's command line: listen addresses, limits and their defaults.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "web/service_options.hpp"

namespace {

using web::CommandLine;

CommandLine parse(std::vector<std::string> args) {
    args.insert(args.begin(), "glimmerscan-web");
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    return web::parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(ServiceOptions, DefaultsListenOnLoopback) {
    const web::ServiceOptions o = parse({}).options;
    EXPECT_EQ(o.host, "127.0.0.1");
    EXPECT_EQ(o.port, 8765);
    EXPECT_EQ(o.workers, 2);
    EXPECT_EQ(o.max_upload_bytes, 1ULL << 30);
    EXPECT_EQ(o.job_timeout_seconds, 1800);
    EXPECT_EQ(o.memory_limit_mb, 4096u);
    EXPECT_EQ(o.max_attempts, 3);
    EXPECT_DOUBLE_EQ(o.keep_days, 30);
    EXPECT_FALSE(o.config);
    EXPECT_FALSE(o.analyzer);
    // One process with the embedded store, unless told to share a database.
    EXPECT_EQ(o.role, web::Role::All);
    EXPECT_FALSE(o.database);
    EXPECT_EQ(o.lease_seconds, 30);
}

TEST(ServiceOptions, RolesAndTheSharedDatabase) {
    const web::ServiceOptions worker =
        parse({"--role", "worker", "--database", "postgresql://db.example/jobs", "--lease-seconds", "5"}).options;
    EXPECT_EQ(worker.role, web::Role::Worker);
    EXPECT_EQ(worker.database, "postgresql://db.example/jobs");
    EXPECT_EQ(worker.lease_seconds, 5);
    EXPECT_EQ(parse({"--role", "api", "--database", "postgres://"}).options.role, web::Role::Api);
    // The PG* variables may supply everything.
    EXPECT_EQ(parse({"--database", "postgresql://"}).options.database, "postgresql://");
}

TEST(ServiceOptions, ListenAddresses) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    };
    for (const Case& c : {Case{"127.0.0.1:9000", "127.0.0.1", 9000}, Case{"[::1]:0", "::1", 0},
                          Case{":8080", "127.0.0.1", 8080}, Case{"0.0.0.0:80", "0.0.0.0", 80},
                          Case{"localhost:65535", "localhost", 65535}}) {
        SCOPED_TRACE(c.text);
        const web::ServiceOptions o = parse({"--listen", c.text}).options;
        EXPECT_EQ(o.host, c.host);
        EXPECT_EQ(o.port, c.port);
    }
}

TEST(ServiceOptions, BadValuesNameTheOption) {
    struct Case {
        std::vector<std::string> args;
        const char* option;
    };
    const std::vector<Case> cases = {
        {{"--listen", "8765"}, "--listen"},          {{"--listen", "::1:80"}, "--listen"},
        {{"--listen", "host:70000"}, "--listen"},    {{"--listen", "[::1]80"}, "--listen"},
        {{"--workers", "0"}, "--workers"},           {{"--workers", "2x"}, "--workers"},
        {{"--max-upload-bytes", "-1"}, "--max-upload-bytes"}, {{"--job-timeout", "0"}, "--job-timeout"},
        {{"--keep-days", "-1"}, "--keep-days"},      {{"--keep-days", "nan"}, "--keep-days"},
        {{"--data-dir", ""}, "--data-dir"},          {{"stray"}, "stray"},
        {{"--role", "boss"}, "--role"},              {{"--role", "api"}, "--database"},
        {{"--role", "worker"}, "--database"},        {{"--database", "sqlite:jobs.db"}, "--database"},
        {{"--lease-seconds", "1"}, "--lease-seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
        try {
            parse(c.args);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.option), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(parse({"--no-such-option"}), std::invalid_argument);
}

TEST(ServiceOptions, HelpDocumentsEveryOption) {
    const CommandLine line = parse({"--help"});
    ASSERT_TRUE(line.help);
    for (const char* option : {"--listen", "--data-dir", "--workers", "--max-upload-bytes", "--max-files",
                               "--max-queued", "--job-timeout", "--memory-limit-mb", "--max-attempts",
                               "--keep-days", "--shutdown-grace", "--http-threads", "--config", "--analyzer",
                               "--role", "--database", "--lease-seconds"}) {
        EXPECT_NE(line.help->find(option), std::string::npos) << option;
    }
}

}  // namespace

#pragma once

// A real PostgreSQL server for one test: a fresh cluster in a temporary directory, on a
// free loopback port, run as an unprivileged user (nobody when the test runs as root, which
// the server refuses to be), with a password; stopped and removed at the end.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <libpq-fe.h>

#include "child_process.hpp"
#include "test_support.hpp"

namespace web_test {

inline std::string postgres_bin_dir() {
    if (const char* dir = std::getenv("GLIMMERSCAN_PG_BINDIR")) {
        return dir;
    }
    return "/usr/lib/postgresql/15/bin";
}

inline int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// The user and password of every test server.
constexpr const char* pg_user = "glimmerscan";
constexpr const char* pg_password = "pw-Zq81-secret";

// Runs one statement as the superuser on the server at `port`; returns the first column of
// every row.
inline std::vector<std::string> run_sql(int port, const std::string& db, const std::string& sql) {
    const std::string info = "host=127.0.0.1 port=" + std::to_string(port) + " dbname=" + db +
                             " user=" + std::string(pg_user) + " password=" + pg_password;
    PGconn* conn = PQconnectdb(info.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot connect: " + message);
    }
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    std::vector<std::string> rows;
    for (int r = 0; r < PQntuples(result); ++r) {
        rows.emplace_back(PQgetvalue(result, r, 0));
    }
    const std::string message = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(conn);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw std::runtime_error(sql + ": " + message);
    }
    return rows;
}


class PgServer {
public:
    static constexpr const char* user = pg_user;
    static constexpr const char* password = pg_password;
    static constexpr const char* database = "jobs";

    PgServer() {
        char pattern[] = "/tmp/glimmerscan-pg-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir_ = pattern;
        testing_support::write_file(dir_ / "pwfile", std::string(password) + "\n");
        give_to_server_user(dir_);
        give_to_server_user(dir_ / "pwfile");
        const testing_support::CommandResult init = testing_support::run_command(
            as_server_user({postgres_bin_dir() + "/initdb", "-D", (dir_ / "data").string(), "-E", "UTF8",
                            "--locale=C", "-U", user, "--auth=scram-sha-256",
                            "--pwfile=" + (dir_ / "pwfile").string(), "-N"}));
        if (init.exit_code != 0) {
            throw std::runtime_error("initdb failed: " + init.err);
        }
        // Another program may take the free port before the server does: then another one.
        for (int attempt = 0;; ++attempt) {
            port_ = free_loopback_port();
            try {
                start();
                break;
            } catch (const std::runtime_error&) {
                stop();
                if (attempt == 2) {
                    throw;
                }
            }
        }
        exec_admin("CREATE DATABASE " + std::string(database));
    }

    ~PgServer() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    int port() const { return port_; }

    // The URL the service is given, password included.
    std::string url(const std::string& db = database) const {
        return "postgresql://" + std::string(user) + ":" + password + "@127.0.0.1:" + std::to_string(port_) +
               "/" + db;
    }

    void start() {
        server_ = std::make_unique<testing_support::ChildProcess>(as_server_user(
            {postgres_bin_dir() + "/postgres", "-D", (dir_ / "data").string(), "-p", std::to_string(port_),
             "-c", "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=", "-c", "fsync=off",
             "-c", "max_connections=200", "-c", "log_min_messages=warning"}));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const std::string ping = "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=postgres connect_timeout=2";
        while (PQping(ping.c_str()) != PQPING_OK) {
            if (std::chrono::steady_clock::now() > deadline || ended(server_->pid())) {
                throw std::runtime_error("postgres did not start: " + server_->err());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }

    // A fast shutdown, as an administrator restarting the server does it: open sessions
    // are ended.
    void stop() {
        if (server_) {
            server_->send(SIGINT);
            server_->wait();
            server_.reset();
        }
    }

    // Runs one statement as the superuser; returns the first column of every row.
    std::vector<std::string> exec_admin(const std::string& sql, const std::string& db = "postgres") const {
        return run_sql(port_, db, sql);
    }

    std::vector<std::string> query(const std::string& sql) const { return exec_admin(sql, database); }

private:
    static bool root() { return ::geteuid() == 0; }

    // Gone or a zombie: the server gave up (e.g. its port was taken).
    static bool ended(pid_t pid) {
        const std::string stat = testing_support::read_file("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
    }

    static void give_to_server_user(const std::filesystem::path& path) {
        if (root() && ::chown(path.c_str(), 65534, 65534) != 0) {
            throw std::runtime_error("cannot chown " + path.string());
        }
    }

    static std::vector<std::string> as_server_user(std::vector<std::string> argv) {
        if (root()) {
            argv.insert(argv.begin(),
                        {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
        }
        return argv;
    }

    std::filesystem::path dir_;
    int port_ = 0;
    std::unique_ptr<testing_support::ChildProcess> server_;
};

// A database of its own for one test that needs nothing else of a server: a new database on
// the server the whole ctest run shares (tests/web/pg_fixture.py, whose state file
// GLIMMERSCAN_TEST_PG_STATE names), dropped at the end; run outside ctest, on a server of
// its own.
class PgDatabase {
public:
    PgDatabase() {
        const char* state = std::getenv("GLIMMERSCAN_TEST_PG_STATE");
        if (state == nullptr || !std::filesystem::exists(state)) {
            own_ = std::make_unique<PgServer>();
            port_ = own_->port();
            name_ = PgServer::database;
            return;
        }
        port_ = std::stoi(testing_support::read_file(state));
        static std::atomic<int> made{0};
        name_ = "jobs_" + std::to_string(::getpid()) + "_" + std::to_string(made++);
        run_sql(port_, "postgres", "CREATE DATABASE " + name_);
    }

    ~PgDatabase() {
        if (!own_) {
            try {
                run_sql(port_, "postgres", "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
            } catch (const std::exception&) {
                // The shared server is removed with everything on it at the end of the run.
            }
        }
    }

    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;

    // The URL the service is given, password included.
    std::string url() const {
        return "postgresql://" + std::string(pg_user) + ":" + pg_password + "@127.0.0.1:" + std::to_string(port_) +
               "/" + name_;
    }

    // Runs one statement on the database as the superuser; returns the first column of every row.
    std::vector<std::string> query(const std::string& sql) const { return run_sql(port_, name_, sql); }

private:
    std::unique_ptr<PgServer> own_;
    int port_ = 0;
    std::string name_;
};

}  // namespace web_test

#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "web/job_store.hpp"

namespace web {

// The settings a connection URL gives itself (keyword -> value, empty ones left out), as
// libpq reads it; nothing when it is no valid URL. libpq's message about a bad URL may
// quote parts of it and is dropped.
std::optional<std::map<std::string, std::string>> url_settings(const std::string& url);

// Texts that must never leave the process in a message: the password of a connection URL
// (and of PGPASSWORD) and the URL itself. Messages from libpq pass through `scrub`.
class Secrets {
public:
    // Throws StoreError, without the URL in it, when `url` is no valid connection URL.
    explicit Secrets(const std::string& url);
    std::string scrub(std::string text) const;

private:
    std::vector<std::string> secrets_;
};

// A failed database call. `transient` when trying again on a new connection may succeed:
// the connection was lost, the server is starting or shutting down, or the transaction
// lost a race with another one.
class PgError : public StoreError {
public:
    PgError(const std::string& what, std::string sqlstate, bool transient)
        : StoreError(what), sqlstate_(std::move(sqlstate)), transient_(transient) {}
    const std::string& sqlstate() const { return sqlstate_; }
    bool transient() const { return transient_; }

private:
    std::string sqlstate_;
    bool transient_;
};

// One parameter of a statement: text, binary bytes, or NULL. Converts implicitly, so that
// a statement's values read as a plain list.
struct PgParam {
    std::optional<std::string> value;
    bool binary = false;

    PgParam() = default;
    PgParam(std::string text) : value(std::move(text)) {}
    PgParam(const char* text) : value(std::string(text)) {}
    PgParam(int64_t number) : value(std::to_string(number)) {}
    PgParam(int number) : value(std::to_string(number)) {}
    PgParam(std::optional<std::string> text) : value(std::move(text)) {}
    PgParam(std::optional<int64_t> number)
        : value(number ? std::optional<std::string>(std::to_string(*number)) : std::nullopt) {}
    static PgParam bytes(std::string data) {
        PgParam p(std::move(data));
        p.binary = true;
        return p;
    }
};

// The result of one statement; frees itself.
class PgResult {
public:
    explicit PgResult(PGresult* result) : result_(result) {}
    ~PgResult() { PQclear(result_); }
    PgResult(PgResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    PgResult& operator=(PgResult&&) = delete;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    const PGresult* get() const { return result_; }
    int rows() const { return PQntuples(result_); }
    // Rows changed by an INSERT, UPDATE or DELETE.
    int64_t changed() const;
    bool null(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
    // The raw value: text, or the bytes of a binary result.
    std::string text(int row, int column) const;
    std::optional<std::string> optional_text(int row, int column) const;
    int64_t integer(int row, int column) const;
    std::optional<int64_t> optional_integer(int row, int column) const;

private:
    PGresult* result_;
};

// One connection to the server. Statements go with their values as parameters, never
// pasted into the statement text.
class PgConnection {
public:
    // Connects; throws a transient PgError when the server cannot be reached.
    PgConnection(const std::string& url, const Secrets& secrets);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one statement. `binary_result` returns column values as raw bytes (for bytea).
    PgResult exec(const char* sql, const std::vector<PgParam>& params = {}, bool binary_result = false);

    // Lost for good: the connection must be replaced.
    bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }

    // Waits up to `timeout` for a notification on a channel this connection LISTENs to.
    // True when one (or more) came. Throws a transient PgError when the connection is lost.
    bool wait_for_notification(std::chrono::milliseconds timeout);

private:
    [[noreturn]] void fail(const std::string& what, const PGresult* result) const;

    PGconn* conn_ = nullptr;
    const Secrets& secrets_;
};

// BEGIN ... COMMIT on one connection; rolls back unless committed.
class PgTransaction {
public:
    explicit PgTransaction(PgConnection& conn);
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    void commit();

private:
    PgConnection& conn_;
    bool open_ = true;
};

}  // namespace web

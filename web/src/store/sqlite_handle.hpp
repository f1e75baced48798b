#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <sqlite3.h>

namespace web {

// An open SQLite connection; closes on destruction. Errors throw StoreError.
class SqliteDatabase {
public:
    explicit SqliteDatabase(const std::string& file);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    sqlite3* get() const { return db_; }
    // Runs statements without parameters or results (schema, pragmas, transactions).
    void exec(const char* sql);
    [[noreturn]] void fail(const std::string& what) const;

private:
    sqlite3* db_ = nullptr;
};

// One prepared statement. Values are only ever bound, never pasted into the text.
class SqliteStatement {
public:
    SqliteStatement(SqliteDatabase& db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1.
    SqliteStatement& bind(int index, const std::string& text);
    SqliteStatement& bind(int index, int64_t value);
    SqliteStatement& bind(int index, const std::optional<std::string>& text);
    SqliteStatement& bind(int index, const std::optional<int64_t>& value);

    // True while a row is available; false when done.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Number of rows the last INSERT/UPDATE/DELETE changed.
    int changes() const;

    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    int64_t integer(int column) const;
    std::optional<int64_t> optional_integer(int column) const;

private:
    SqliteDatabase& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back unless committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void commit();

private:
    SqliteDatabase& db_;
    bool open_ = true;
};

}  // namespace web

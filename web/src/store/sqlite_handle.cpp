/*
 * Wraps the SQLite C API in three RAII types. A connection opens or creates the database file and
 * closes it on destruction. Prepared statements bind parameters, step through rows and read
 * columns. A transaction starts with BEGIN IMMEDIATE and rolls back in its destructor unless
 * commit ran. A failing call becomes a StoreError carrying SQLite's message. Statements and
 * transactions keep a reference to the connection, so the connection must outlive them.
 */
#include "store/sqlite_handle.hpp"

#include "web/job_store.hpp"

namespace web {

SqliteDatabase::SqliteDatabase(const std::string& file) {
    const int rc = sqlite3_open_v2(file.c_str(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails, and that handle's message is
        // the more precise one. With no handle, the result code is turned into text instead.
        const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        // A handle from a failed open must still be closed. sqlite3_close does nothing when given
        // nullptr.
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError("cannot open the job database " + file + ": " + message);
    }
    // Another process holding a write lock briefly (a backup, the sqlite3 shell) is waited for.
    sqlite3_busy_timeout(db_, 5000);
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close(db_); }

void SqliteDatabase::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // sqlite3_exec allocates the message with SQLite's allocator. It is copied into text
        // before sqlite3_free releases it, and sqlite3_free accepts null.
        const std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw StoreError("job database: " + text);
    }
}

void SqliteDatabase::fail(const std::string& what) const {
    throw StoreError("job database: " + what + ": " + sqlite3_errmsg(db_));
}

SqliteStatement::SqliteStatement(SqliteDatabase& db, const char* sql) : db_(db) {
    // A length of -1 makes SQLite read the SQL up to its terminating NUL.
    if (sqlite3_prepare_v2(db.get(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        db.fail("prepare");
    }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may be destroyed before the
// statement is stepped.
SqliteStatement& SqliteStatement::bind(int index, const std::string& text) {
    // Explicit length: names may hold any byte, including NUL.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        db_.fail("bind");
    }
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
        db_.fail("bind");
    }
    return *this;
}

// An empty optional binds SQL NULL. A present value goes through the plain overload.
SqliteStatement& SqliteStatement::bind(int index, const std::optional<std::string>& text) {
    if (text) {
        return bind(index, *text);
    }
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) {
        db_.fail("bind");
    }
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<int64_t>& value) {
    if (value) {
        return bind(index, *value);
    }
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) {
        db_.fail("bind");
    }
    return *this;
}

// Any result other than a row or completion throws. fail is [[noreturn]], so control never falls
// off the end.
bool SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    db_.fail("step");
}

// Steps until SQLITE_DONE and discards any rows, such as those an UPDATE … RETURNING yields.
void SqliteStatement::run() {
    while (step()) {
    }
}

// Reads the connection's counter, so it reports the most recent change made on that connection,
// whichever statement made it.
int SqliteStatement::changes() const { return sqlite3_changes(db_.get()); }

// The byte count is read after the text pointer, so it describes the text form. A NULL column
// yields an empty string, indistinguishable from ''.
std::string SqliteStatement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return data == nullptr ? std::string() : std::string(data, static_cast<std::size_t>(size));
}

// The column type is tested first because text() cannot tell NULL from an empty string.
std::optional<std::string> SqliteStatement::optional_text(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return text(column);
}

int64_t SqliteStatement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::optional<int64_t> SqliteStatement::optional_integer(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return integer(column);
}

// IMMEDIATE takes the write lock at BEGIN, so a transaction that reads and then writes cannot fail
// later when upgrading its lock. Waiting for the lock follows the busy timeout.
SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

// A rollback happens only when commit() did not finish, for example while an exception unwinds or
// after an early return.
SqliteTransaction::~SqliteTransaction() {
    if (open_) {
        try {
            db_.exec("ROLLBACK");
        } catch (const StoreError&) {
            // Nothing more to do: the connection rolls back on close anyway.
        }
    }
}

void SqliteTransaction::commit() {
    db_.exec("COMMIT");
    // Cleared only after COMMIT succeeds. If COMMIT throws, the destructor still attempts
    // ROLLBACK.
    open_ = false;
}

}  // namespace web

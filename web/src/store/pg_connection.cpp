#include "store/pg_connection.hpp"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

namespace web {

namespace {

// SQLSTATEs after which the same work may succeed when tried again: the server is shutting
// down or starting (57P01-57P03), too many connections (53300), serialization failure and
// deadlock (40001, 40P01). Class 08 (connection exceptions) is checked separately.
constexpr std::array<const char*, 6> retry_states = {"57P01", "57P02", "57P03", "53300", "40001", "40P01"};

// libpq ends its messages with line breaks and indents hints; one line reads better in logs.
std::string one_line(const char* message) {
    std::string text = message != nullptr ? message : "";
    for (char& c : text) {
        if (c == '\n' || c == '\t' || c == '\r') {
            c = ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The password written into the URL's user part, still percent-encoded.
std::string encoded_url_password(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return {};
    }
    const std::size_t start = scheme + 3;
    const std::size_t at = url.find('@', start);
    const std::size_t end_of_authority = url.find_first_of("/?", start);
    if (at == std::string::npos || (end_of_authority != std::string::npos && at > end_of_authority)) {
        return {};
    }
    const std::size_t colon = url.find(':', start);
    if (colon == std::string::npos || colon > at) {
        return {};
    }
    return url.substr(colon + 1, at - colon - 1);
}

void ignore_notice(void*, const char*) {}

}  // namespace

std::optional<std::map<std::string, std::string>> url_settings(const std::string& url) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        return std::nullopt;
    }
    std::map<std::string, std::string> settings;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val != nullptr && o->val[0] != '\0') {
            settings.emplace(o->keyword, o->val);
        }
    }
    PQconninfoFree(options);
    return settings;
}

Secrets::Secrets(const std::string& url) {
    const auto settings = url_settings(url);
    if (!settings) {
        throw StoreError("--database: not a valid PostgreSQL connection URL");
    }
    if (const auto password = settings->find("password"); password != settings->end()) {
        secrets_.push_back(password->second);
    }
    if (const char* env = std::getenv("PGPASSWORD"); env != nullptr && env[0] != '\0') {
        secrets_.emplace_back(env);
    }
    const std::string encoded = encoded_url_password(url);
    if (!encoded.empty()) {
        secrets_.push_back(encoded);
    }
    // The URL as a whole only where it says more than the scheme: "postgresql://" alone
    // would blank out harmless text.
    if (url.find_first_of("@?", url.find("://") + 3) != std::string::npos) {
        secrets_.push_back(url);
    }
    // Longest first, so that no shorter secret leaves part of a longer one behind.
    std::sort(secrets_.begin(), secrets_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string Secrets::scrub(std::string text) const {
    for (const std::string& secret : secrets_) {
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
            text.replace(at, secret.size(), "***");
        }
    }
    return text;
}

int64_t PgResult::changed() const {
    const char* text = PQcmdTuples(result_);
    return text != nullptr && text[0] != '\0' ? std::strtoll(text, nullptr, 10) : 0;
}

std::string PgResult::text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column),
                       static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

std::optional<std::string> PgResult::optional_text(int row, int column) const {
    if (null(row, column)) {
        return std::nullopt;
    }
    return text(row, column);
}

int64_t PgResult::integer(int row, int column) const {
    return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
}

std::optional<int64_t> PgResult::optional_integer(int row, int column) const {
    if (null(row, column)) {
        return std::nullopt;
    }
    return integer(row, column);
}

PgConnection::PgConnection(const std::string& url, const Secrets& secrets) : secrets_(secrets) {
    // Settings before "dbname" are defaults the URL may override; those after it hold.
    // Keepalives find a server that vanished without closing the connection.
    const char* keywords[] = {"connect_timeout", "keepalives_idle", "keepalives_interval",
                              "keepalives_count", "application_name", "dbname",
                              "client_encoding", nullptr};
    const char* values[] = {"10", "30", "10", "3", "glimmerscan-web", url.c_str(), "UTF8", nullptr};
    conn_ = PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
    if (conn_ == nullptr) {
        throw PgError("cannot connect to the job database: out of memory", "08001", true);
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string message = secrets_.scrub(one_line(PQerrorMessage(conn_)));
        PQfinish(conn_);
        conn_ = nullptr;
        // A server that answers but turns this connection away (wrong password, no such
        // database) will do so again; one that is down, starting or stopping may not.
        const PGPing ping = PQpingParams(keywords, values, 1);
        const bool transient = ping == PQPING_NO_RESPONSE || ping == PQPING_REJECT;
        throw PgError("cannot connect to the job database: " + message, "08001", transient);
    }
    // Notices ("already exists, skipping") are not for the service's log.
    PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
}

PgConnection::~PgConnection() { PQfinish(conn_); }

void PgConnection::fail(const std::string& what, const PGresult* result) const {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string sqlstate = state != nullptr ? state : "";
    const char* message = result != nullptr ? PQresultErrorMessage(result) : nullptr;
    std::string text = one_line(message != nullptr && message[0] != '\0' ? message : PQerrorMessage(conn_));
    bool transient = broken() || sqlstate.rfind("08", 0) == 0 || sqlstate.empty();
    for (const char* s : retry_states) {
        transient = transient || sqlstate == s;
    }
    throw PgError("job database: " + what + ": " + secrets_.scrub(text), sqlstate, transient);
}

PgResult PgConnection::exec(const char* sql, const std::vector<PgParam>& params, bool binary_result) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const PgParam& p : params) {
        values.push_back(p.value ? p.value->data() : nullptr);
        lengths.push_back(p.value ? static_cast<int>(p.value->size()) : 0);
        formats.push_back(p.binary ? 1 : 0);
    }
    PgResult result(PQexecParams(conn_, sql, static_cast<int>(params.size()), nullptr, values.data(),
                                 lengths.data(), formats.data(), binary_result ? 1 : 0));
    const ExecStatusType status = result.get() != nullptr ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        fail("statement failed", result.get());
    }
    return result;
}

bool PgConnection::wait_for_notification(std::chrono::milliseconds timeout) {
    const auto drain = [this] {
        bool any = false;
        while (PGnotify* note = PQnotifies(conn_)) {
            PQfreemem(note);
            any = true;
        }
        return any;
    };
    if (PQconsumeInput(conn_) == 0) {
        fail("waiting for news", nullptr);
    }
    if (drain()) {
        return true;
    }
    pollfd fd{};
    fd.fd = PQsocket(conn_);
    fd.events = POLLIN;
    if (fd.fd < 0) {
        fail("waiting for news", nullptr);
    }
    const int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
    if (ready < 0 && errno != EINTR) {
        fail("waiting for news", nullptr);
    }
    if (ready > 0 && PQconsumeInput(conn_) == 0) {
        fail("waiting for news", nullptr);
    }
    return drain();
}

PgTransaction::PgTransaction(PgConnection& conn) : conn_(conn) { conn_.exec("BEGIN"); }

PgTransaction::~PgTransaction() {
    if (open_ && !conn_.broken()) {
        try {
            conn_.exec("ROLLBACK");
        } catch (const std::exception&) {
            // The connection is replaced when it is broken; nothing else can be done here.
        }
    }
}

void PgTransaction::commit() {
    conn_.exec("COMMIT");
    open_ = false;
}

}  // namespace web

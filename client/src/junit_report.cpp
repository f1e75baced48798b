/*
 * Turns a job's service document into a JUnit XML report with one test case and writes it to a
 * file. problem_of classifies the job by precedence: an error for a time-out or for any status
 * other than done, a failure for findings or a failed photosensitivity verdict, and otherwise a
 * pass that may carry a warning. junit_report builds the XML around that result and routes every
 * attribute and text node through xml_escape. The document readers turn missing or mistyped
 * members into "?" or empty text, so a partial document still yields a report. write_report_file
 * then puts the text in place.
 */
#include "client/junit_report.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "client/url.hpp"
#include "client/utf8.hpp"

namespace client {

using nlohmann::json;

namespace {

constexpr const char* replacement = "\xEF\xBF\xBD";  // U+FFFD

// These are the characters XML 1.0 allows. Tab, LF, CR, and everything from 0x20 up except U+FFFE
// and U+FFFF; surrogates never get here because utf8_sequence rejects them. A control character
// such as 0x01 is therefore replaced.
bool allowed_in_xml(char32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code != 0xFFFE && code != 0xFFFF);
}

// A member of a service document as text: strings as they are, numbers as JSON writes
// them, anything else (missing, null, of another type) as "?". A document that lacks a
// detail still makes a report.
std::string text_of(const json& object, const char* key) {
    if (!object.is_object()) {
        return "?";
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        return "?";
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    if (it->is_number()) {
        return it->dump();
    }
    return "?";
}

// Unlike text_of, a missing or non-string member gives an empty string, so callers can test
// .empty() instead of comparing with "?".
std::string string_or_empty(const json& object, const char* key) {
    if (!object.is_object()) {
        return {};
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Prints three decimals, so 12.3456 becomes "12.346". A negative, zero, NaN or infinite value is
// written as "0.000".
std::string seconds_text(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", std::isfinite(seconds) && seconds > 0 ? seconds : 0.0);
    return buffer;
}

// %g drops trailing zeros and switches to exponent form for large values: 30.0 becomes "30" and
// 1e7 becomes "1e+07".
std::string number_text(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// The result is a reference either to the document's own array or to a static empty array. Callers
// can iterate over it without checking, but it lives only as long as `document`.
const json& findings_of(const json& document) {
    static const json none = json::array();
    if (!document.is_object() || !document.contains("result") || !document["result"].is_object()) {
        return none;
    }
    const json& result = document["result"];
    const auto it = result.find("findings");
    return it != result.end() && it->is_array() ? *it : none;
}

// One line per finding: what, in which scene, when and on which frames.
std::string finding_line(const json& finding) {
    // Any missing field shows as "?", so a partial finding still gives a full line.
    return text_of(finding, "flash_type") + " in scene " + text_of(finding, "scene") + ": " +
           text_of(finding, "start_time_ms") + " ms to " + text_of(finding, "end_time_ms") + " ms, frames " +
           text_of(finding, "start_frame") + " to " + text_of(finding, "end_frame");
}

struct Problem {
    std::string element;  // "failure" or "error"; empty for a passing job
    std::string type;
    std::string message;
    std::string text;
    std::string warning;  // a warning of a passing check, for the test case's output
};

// The photosensitivity check's verdict in a line: "photosensitivity: fail (general flashes up
// to 5 per second, red flashes up to 0 per second)"; by the broadcast rule, which counts
// transitions, with the rule, its limit and its bands' windows.
std::string verdict_line(const json& check) {
    // Underscores become spaces, so "pass_with_warning" reads as "pass with warning". Any rule
    // other than "broadcast", including a missing one, gets the flash wording.
    std::string verdict = string_or_empty(check, "verdict");
    std::replace(verdict.begin(), verdict.end(), '_', ' ');
    if (string_or_empty(check, "rule") != "broadcast") {
        return "photosensitivity: " + verdict + " (general flashes up to " + text_of(check, "general_max_per_second") +
               " per second, red flashes up to " + text_of(check, "red_max_per_second") + " per second)";
    }
    // A missing "windows" gives null, and text_of then writes "?" for each of the three counts.
    const json windows = check.value("windows", json());
    return "photosensitivity: " + verdict + " by the broadcast rule (general transitions up to " +
           text_of(check, "general_max_per_second") + " per second, red transitions up to " +
           text_of(check, "red_max_per_second") + " per second, limit " + text_of(check, "limit") + "; windows: " +
           text_of(windows, "warning") + " warning, " + text_of(windows, "extended") + " extended, " +
           text_of(windows, "failing") + " failing)";
}

// Precedence runs in this order: a time-out, even if the last status said done; then failed; then
// cancelled; then any other status that is not done; and only for "done" are the findings and the
// verdict examined.
Problem problem_of(const JunitJob& job) {
    const json& doc = job.document;
    const std::string status = string_or_empty(doc, "status");
    const std::string stage = string_or_empty(doc, "stage");
    if (job.timed_out) {
        // For example "[running] decode". If no document arrived, the text says no status was
        // received.
        const std::string last = doc.is_object() ? "[" + status + "] " + stage : "no status received";
        return {"error", "timeout", "the job did not end within " + number_text(job.timeout_seconds) + " s",
                "last seen: " + last, ""};
    }
    if (status == "failed") {
        const std::string error = string_or_empty(doc, "error");
        // The service's error text is preferred, and the stage is used only when that text is
        // empty.
        const std::string reason = error.empty() ? stage : error;
        return {"error", "failed", "the job failed: " + reason, reason, ""};
    }
    if (status == "cancelled") {
        return {"error", "cancelled", "the job was cancelled: " + stage, stage, ""};
    }
    // This also covers a document that has no status at all, reported as status ''.
    if (status != "done") {
        return {"error", "unknown", "the job ended with status '" + status + "'", stage, ""};
    }
    const json& findings = findings_of(doc);
    const json check = doc.value("photosensitivity", json());
    const std::string verdict = check.is_object() ? string_or_empty(check, "verdict") : "";
    // Extended flashing fails as flashing over the limit does; a warning passes, and says so.
    const bool check_failed = verdict == "fail" || verdict == "extended_fail";
    Problem problem;
    if (verdict == "pass_with_warning") {
        problem.warning = verdict_line(check);
    }
    // A passing job leaves `element` empty, though `warning` may still be set.
    if (findings.empty() && !check_failed) {
        return problem;
    }
    problem.element = "failure";
    // The type is "findings" whenever there are findings, even if the check also failed. With two
    // findings and a failed check, the message becomes "2 findings; photosensitivity check
    // failed".
    problem.type = findings.empty() ? "photosensitivity" : "findings";
    if (!findings.empty()) {
        problem.message = std::to_string(findings.size()) + (findings.size() == 1 ? " finding" : " findings");
        for (const json& finding : findings) {
            problem.text += finding_line(finding) + "\n";
        }
    }
    if (check_failed) {
        problem.message += std::string(problem.message.empty() ? "" : "; ") + "photosensitivity check failed" +
                           (verdict == "extended_fail" ? " (extended flashing)" : "");
        problem.text += verdict_line(check) + "\n";
    }
    return problem;
}

// Loops because write() may accept only part of the buffer, and retries a call that a signal
// interrupted. Any other error throws with the system's message.
void write_all(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::strerror(errno));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Writes and closes `fd`; throws with the reason of the first failure.
void write_and_close(int fd, const std::string& text, bool sync) {
    // A write or fsync failure closes the descriptor before rethrowing. The result of that close
    // is ignored so that the first error is the one reported.
    try {
        write_all(fd, text);
        if (sync && ::fsync(fd) != 0) {
            throw std::runtime_error(std::strerror(errno));
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) {
        throw std::runtime_error(std::strerror(errno));
    }
}

}  // namespace

// Decodes the text as UTF-8. Every byte that starts no valid sequence becomes one U+FFFD, so C3
// followed by '(' gives a replacement and then '('. Valid multi-byte characters are copied as they
// are, and forbidden code points are replaced.
std::string xml_escape(std::string_view text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    char32_t code = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence(text, i, code);
        if (length == 0) {
            out += replacement;  // one for each byte that starts no sequence
            ++i;
            continue;
        }
        if (!allowed_in_xml(code)) {
            out += replacement;
        } else if (length > 1) {
            out.append(text, i, length);
        } else {
            const char c = text[i];
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;  // "]]>" may not stand in text
                case '\r': out += "&#13;"; break;  // a reader turns a bare one into a line feed
                case '"': out += attribute ? "&quot;" : "\""; break;
                case '\'': out += attribute ? "&apos;" : "'"; break;
                // In attribute mode, tab and newline are written as character references because
                // an XML reader normalises them to spaces in attribute values; in text they stay
                // literal.
                case '\n': out += attribute ? "&#10;" : "\n"; break;
                case '\t': out += attribute ? "&#9;" : "\t"; break;
                default: out += c;
            }
        }
        i += length;
    }
    return out;
}

// The name comes from the document and falls back to job.fallback_name when it is missing, empty
// or only white space. testsuites and testsuite share the same counts, so a passing job shows
// failures="0" errors="0" at both levels.
std::string junit_report(const JunitJob& job) {
    const json& doc = job.document;
    std::string name = string_or_empty(doc, "name");
    if (name.find_first_not_of(" \t\r\n") == std::string::npos) {
        name = job.fallback_name;
    }
    const Problem problem = problem_of(job);
    const std::string failures = problem.element == "failure" ? "1" : "0";
    const std::string errors = problem.element == "error" ? "1" : "0";
    const std::string time = seconds_text(job.seconds);
    const std::string counts =
        "tests=\"1\" failures=\"" + failures + "\" errors=\"" + errors + "\" skipped=\"0\" time=\"" + time + "\"";
    const auto attr = [](std::string_view text) { return xml_escape(text, true); };

    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"glimmerscan\" " + counts + ">\n";
    xml += "  <testsuite name=\"glimmerscan\" " + counts + ">\n";
    xml += "    <properties>\n";
    const auto property = [&](const std::string& key, const std::string& value) {
        xml += "      <property name=\"" + attr(key) + "\" value=\"" + attr(value) + "\"/>\n";
    };
    property("job_id", job.job_id);
    // For a timed-out job, "timed out" replaces whatever status was last seen.
    property("status", job.timed_out ? "timed out" : string_or_empty(doc, "status"));
    for (const std::string& label : job.labels) {
        const std::size_t equals = label.find('=');
        // Each label is split at its first '='. A label without one becomes a property with an
        // empty value.
        property("label." + label.substr(0, equals), equals == std::string::npos ? "" : label.substr(equals + 1));
    }
    xml += "    </properties>\n";
    xml += "    <testcase name=\"" + attr(name) + "\" classname=\"glimmerscan\" time=\"" + time + "\"";
    const std::string page = string_or_empty(doc, "page");
    // The test case is self-closing only when there is no problem, no job page and no warning.
    if (problem.element.empty() && page.empty() && problem.warning.empty()) {
        xml += "/>\n";
    } else {
        xml += ">\n";
        if (!problem.element.empty()) {
            xml += "      <" + problem.element + " type=\"" + attr(problem.type) + "\" message=\"" +
                   attr(problem.message) + "\">" + xml_escape(problem.text) + "</" + problem.element + ">\n";
        }
        // system-out holds the passing check's warning and a link to the job page, built from the
        // base URL and the document's "page".
        std::string out = problem.warning.empty() ? "" : problem.warning + "\n";
        if (!page.empty()) {
            out += "job page: " + join_url(job.base_url, page);
        }
        if (!out.empty()) {
            xml += "      <system-out>" + xml_escape(out) + "</system-out>\n";
        }
        xml += "    </testcase>\n";
    }
    xml += "  </testsuite>\n</testsuites>\n";
    return xml;
}

// lstat does not follow links, so a path that exists but is not a regular file, such as a device,
// a pipe or a symbolic link, is opened and truncated in place without being created. Any other
// path is written to a temporary file beside it, synced and then renamed over the target.
void write_report_file(const std::string& path, const std::string& text) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            throw std::runtime_error(std::strerror(errno));
        }
        write_and_close(fd, text, /*sync=*/false);
        return;
    }
    // Beside the report, so that the rename stays on one file system.
    const std::string temporary = path + ".tmp." + std::to_string(::getpid());
    // O_EXCL makes the open fail if a file with this name already exists, rather than writing into
    // it. Mode 0666 is still reduced by the umask.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw std::runtime_error(std::strerror(errno));
    }
    try {
        write_and_close(fd, text, /*sync=*/true);
        // rename() replaces the target in one step, so a reader sees either the old report or the
        // complete new one. On any failure the temporary file is removed.
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            throw std::runtime_error(std::strerror(errno));
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

}  // namespace client

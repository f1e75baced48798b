/*
 * Parses service response bodies into JSON under a nesting limit and reads the create-job and
 * job-status answers from them. parse_answer never throws on a syntax error; malformed bodies and
 * bodies nested too deeply both come back discarded, and the two readers turn that into their own
 * answer forms.
 */
#include "client/service_answers.hpp"

#include <utility>

namespace client {

using nlohmann::json;

namespace {

// Returns an empty string for a missing member. A member that is present must be a string, because
// get<std::string> throws otherwise.
std::string string_member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? std::string() : it->get<std::string>();
}

}  // namespace

json parse_answer(const std::string& body) {
    bool too_deep = false;
    // The callback sees every container as it opens, at the depth of its parent.
    const json::parser_callback_t watch_depth = [&too_deep](int depth, json::parse_event_t event,
                                                            json&) {
        // The top-level container opens at depth 0. With max_answer_depth 2, {"a":{"b":[]}} opens
        // its array at depth 2 and is flagged, so at most max_answer_depth nested containers pass.
        if ((event == json::parse_event_t::object_start ||
             event == json::parse_event_t::array_start) &&
            depth >= max_answer_depth) {
            too_deep = true;
        }
        // Returning true keeps every value, so the parse runs to the end; the flag decides only
        // the result afterwards.
        return true;
    };
    json parsed = json::parse(body, watch_depth, /*allow_exceptions=*/false,
                              /*ignore_comments=*/false);
    if (too_deep) {
        // A body nested too deeply is reported exactly like a syntax error.
        return json(json::value_t::discarded);
    }
    return parsed;
}

CreateJobAnswer read_create_job_answer(const std::string& body) {
    const json created = parse_answer(body);
    CreateJobAnswer answer;
    if (created.is_discarded()) {
        answer.kind = CreateJobAnswer::Kind::NotJson;
        return answer;
    }
    // A well-formed answer that is not an object, or that lacks job_id, is told apart from one
    // that is not JSON at all.
    if (!created.is_object() || !created.contains("job_id")) {
        answer.kind = CreateJobAnswer::Kind::NoJobId;
        return answer;
    }
    // job_id must be a string here, because get<std::string> throws on any other type.
    answer.job_id = created.at("job_id").get<std::string>();
    answer.kind = CreateJobAnswer::Kind::Created;
    return answer;
}

JobAnswer read_job_answer(const std::string& body) {
    JobAnswer answer;
    json job = parse_answer(body);
    // `valid` stays false and the other members stay empty for anything that is not a JSON object.
    if (job.is_discarded() || !job.is_object()) {
        return answer;
    }
    answer.status = string_member(job, "status");
    answer.stage = string_member(job, "stage");
    // The parsed document is moved into the answer, which then owns it.
    answer.document = std::move(job);
    answer.valid = true;
    return answer;
}

}  // namespace client

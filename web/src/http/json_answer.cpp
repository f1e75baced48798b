/*
 * Writes each API answer as compact JSON, replacing bytes that are not UTF-8 instead of throwing;
 * errors share one {"error": reason} shape.
 */
#include "http/json_answer.hpp"

namespace web {

using nlohmann::json;

void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& reason) {
    send_json(res, status, json{{"error", reason}});
}

}  // namespace web

#pragma once

#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace web {

// Every answer of the API is one JSON document; bytes that are not UTF-8 are replaced.
void send_json(httplib::Response& res, int status, const nlohmann::json& body);

// An error answer: {"error": reason}.
void send_error(httplib::Response& res, int status, const std::string& reason);

}  // namespace web

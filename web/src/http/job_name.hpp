#pragma once

#include <string>
#include <vector>

namespace web {

// The name a job is listed and its report titled by: `given` (what the submitter called it,
// e.g. the folder a page upload came from) when it holds more than white space, else one
// made from the uploads: a video's file name, or the first image of a sequence (in upload
// order) or folder (in the analyzer's order) and how many follow ("a.png + 30 more").
// Valid UTF-8, at most 200 bytes.
std::string job_name(const std::string& input_kind, const std::vector<std::string>& uploads,
                     const std::string& given = "");

// `name` as the API shows it: a name this service once made with isolate characters around
// the first upload's name ("\u2068a.png\u2069 + 30 more") without them; any other name as
// it is (what a sender put in a name is data, and the pages show it).
std::string plain_job_name(const std::string& name);

}  // namespace web

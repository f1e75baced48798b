#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include <magic.h>

namespace web {

// The media type of a file by its content ("video/mp4", "text/plain", "inode/x-empty"),
// as libmagic's database tells it from the file's first bytes. Never runs a helper
// program and never looks inside compressed files. Safe from several threads.
class ContentTypes {
public:
    // Loads the database; throws std::runtime_error when it cannot.
    ContentTypes();
    ~ContentTypes();
    ContentTypes(const ContentTypes&) = delete;
    ContentTypes& operator=(const ContentTypes&) = delete;

    // "application/octet-stream" when the type cannot be told.
    std::string of(const std::filesystem::path& file);

private:
    std::mutex mutex_;
    magic_t cookie_ = nullptr;  // guarded by mutex_
};

}  // namespace web

/*
 * Lays out the service's directory tree: a private root with incoming and jobs subdirectories, a
 * directory per job holding upload files named by position, and a work directory per attempt.
 * DataDir builds these paths and removes them. DataDirLock holds an exclusive flock on the lock
 * file, so a second process on the same directory fails at start-up.
 */
#include "store/data_dir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace web {

namespace fs = std::filesystem;

namespace {

// Creates any missing parents, then sets only this directory to owner read, write and execute
// (0700), even when it already existed.
void make_private_dir(const fs::path& dir) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
}

}  // namespace

DataDir::DataDir(const fs::path& root) {
    make_private_dir(root);
    // Canonicalised after creation because fs::canonical requires the path to exist; it resolves
    // relative parts and symlinks.
    root_ = fs::canonical(root);
    // The analyzer's list file holds one path per line.
    if (root_.string().find('\n') != std::string::npos) {
        throw std::invalid_argument("--data-dir: the path must not contain a line break");
    }
    make_private_dir(incoming_dir());
    make_private_dir(jobs_dir());
}

namespace {

// Zero-padded to six digits, so names sort in position order: 7 gives "000007". Positions above
// 999999 get more digits.
std::string position_name(std::size_t position) {
    char name[32];
    std::snprintf(name, sizeof name, "%06zu", position);
    return name;
}

}  // namespace

fs::path DataDir::upload_file(const std::string& id, std::size_t position) const {
    return uploads_dir(id) / position_name(position);
}

fs::path DataDir::incoming_file(const std::string& id, std::size_t position) const {
    return incoming_job_dir(id) / position_name(position);
}

// Removes everything under incoming.
void DataDir::clear_incoming() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(incoming_dir())) {
        fs::remove_all(entry.path());
    }
}

// One per attempt number, e.g. work-2.
fs::path DataDir::work_dir(const std::string& id, int attempt) const {
    return job_dir(id) / ("work-" + std::to_string(attempt));
}

std::vector<std::string> DataDir::job_dir_names() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(jobs_dir())) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Returns quietly when the job directory is missing. Paths are collected first and removed after
// the iteration ends.
void DataDir::remove_work_dirs(const std::string& id) const {
    std::error_code ec;
    fs::directory_iterator it(job_dir(id), ec);
    if (ec) {
        return;
    }
    std::vector<fs::path> work;
    for (const fs::directory_entry& entry : it) {
        if (entry.path().filename().string().rfind("work-", 0) == 0) {
            work.push_back(entry.path());
        }
    }
    for (const fs::path& dir : work) {
        fs::remove_all(dir);
    }
}

void DataDir::remove_job(const std::string& id) const { fs::remove_all(job_dir(id)); }

// True only when uploads 0 to count-1 all exist as regular files; errors count as missing, and a
// count of 0 gives true.
bool DataDir::uploads_complete(const std::string& id, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
        std::error_code ec;
        if (!fs::is_regular_file(upload_file(id, i), ec)) {
            return false;
        }
    }
    return true;
}

DataDirLock::DataDirLock(const DataDir& dir) {
    const std::string path = dir.lock_file().string();
    // O_CLOEXEC keeps exec'd child processes from inheriting the descriptor.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    }
    // LOCK_NB fails at once instead of waiting. The lock lasts while fd_ is open, so it also ends
    // when the process exits.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK) {
            throw std::runtime_error("another glimmerscan-web is using " + dir.root().string());
        }
        throw std::system_error(error, std::generic_category(), "cannot lock " + path);
    }
}

// Closing the descriptor releases the lock.
DataDirLock::~DataDirLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace web

#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace web {

// Where the service keeps its files, all below one directory:
//   lock                            held while a service uses the directory
//   incoming/<id>/000000 ...        uploads of a submission being received, by position
//   jobs/<id>/work-<attempt>/       private working directory of one analysis
// and, with the SQLite store, the jobs themselves:
//   jobs.sqlite                     the job database
//   jobs/<id>/uploads/000000 ...    the uploaded files of a job
//   jobs/<id>/report.html           the analyzer's visual report of a done job
// Upload names never become paths; only ids made by the service and positions do.
class DataDir {
public:
    // Creates the directory, incoming/ and jobs/ when missing (mode 0700) and makes the path
    // absolute.
    explicit DataDir(const std::filesystem::path& root);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path database() const { return root_ / "jobs.sqlite"; }
    std::filesystem::path lock_file() const { return root_ / "lock"; }
    std::filesystem::path incoming_dir() const { return root_ / "incoming"; }
    std::filesystem::path incoming_job_dir(const std::string& id) const { return incoming_dir() / id; }
    std::filesystem::path incoming_file(const std::string& id, std::size_t position) const;
    std::filesystem::path jobs_dir() const { return root_ / "jobs"; }
    std::filesystem::path job_dir(const std::string& id) const { return jobs_dir() / id; }
    std::filesystem::path uploads_dir(const std::string& id) const { return job_dir(id) / "uploads"; }
    std::filesystem::path upload_file(const std::string& id, std::size_t position) const;
    std::filesystem::path work_dir(const std::string& id, int attempt) const;
    std::filesystem::path report_file(const std::string& id) const { return job_dir(id) / "report.html"; }

    // Empties incoming/: submissions cut off by the end of an earlier run.
    void clear_incoming() const;
    // Names of the entries below jobs/.
    std::vector<std::string> job_dir_names() const;
    void remove_work_dirs(const std::string& id) const;
    void remove_job(const std::string& id) const;
    // True when every upload of a job with `count` files is in place.
    bool uploads_complete(const std::string& id, std::size_t count) const;

private:
    std::filesystem::path root_;
};

// An exclusive lock on the data directory for the life of the object: a second service on
// the same directory would run the same jobs twice.
class DataDirLock {
public:
    explicit DataDirLock(const DataDir& dir);
    ~DataDirLock();
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace web

/*
 * Wraps a POSIX file descriptor in a move-only owner whose reads and writes carry on after partial
 * results, and syncs groups of files in parallel. Each read and write passes its own position, so
 * no shared file offset is involved. Failed reads, writes and file syncs become a DatabaseError
 * with the path and the system's error text.
 */
#include "paradox/txn/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <utility>

#include "common/errors.h"

namespace tessaro::paradox {

WritableFile::WritableFile(const std::filesystem::path& path, bool create) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  // The plain open comes first so that created_ is true only when this call made the file. O_EXCL
  // makes the second open fail if someone else created it in between.
  if (fd_ < 0 && errno == ENOENT && create) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created_ = fd_ >= 0;
  }
  if (fd_ < 0) fail("cannot open");
}

WritableFile::WritableFile(WritableFile&& other) noexcept { *this = std::move(other); }

// Closes the descriptor held so far, then leaves the source with -1, so that only one object
// closes each descriptor.
WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    created_ = other.created_;
  }
  return *this;
}

WritableFile::~WritableFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads errno, so it must be called before another system call can change it.
void WritableFile::fail(const char* what) const {
  throw DatabaseError(std::string(what) + " " + path_.string() + ": " + std::strerror(errno));
}

std::uint64_t WritableFile::size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) fail("cannot read the size of");
  return static_cast<std::uint64_t>(info.st_size);
}

std::size_t WritableFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read");
    // End of file: the short count is the caller's only sign of it.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void WritableFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, as the loop would otherwise go round without progress.
    if (n <= 0) fail("cannot write");
    done += static_cast<std::size_t>(n);
  }
}

void WritableFile::truncate(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) fail("cannot truncate");
}

void WritableFile::sync() {
  if (::fdatasync(fd_) != 0) fail("cannot sync");
}

namespace {

// Carries a failure out of its thread: errno is per thread, and an exception must not leave a
// thread's start function.
struct SyncJob {
  WritableFile* file;
  int error = 0;
};

void* run_sync(void* argument) {
  auto* job = static_cast<SyncJob*>(argument);
  job->error = ::fdatasync(job->file->fd()) == 0 ? 0 : errno;
  return nullptr;
}

}  // namespace

void sync_all(const std::vector<WritableFile*>& files) {
  if (files.empty()) return;
  std::vector<SyncJob> jobs;
  for (WritableFile* file : files) jobs.push_back(SyncJob{file});
  // Helper threads with small stacks (they only wait in the kernel); where one cannot be
  // started, the file is synced here.
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, 64 * 1024);
  std::vector<pthread_t> helpers;
  // The first file is synced on the calling thread, so a single file starts no helper and three
  // files start two.
  std::vector<std::size_t> inline_jobs{0};
  for (std::size_t i = 1; i < jobs.size(); ++i) {
    pthread_t thread;
    if (::pthread_create(&thread, &attributes, run_sync, &jobs[i]) == 0) helpers.push_back(thread);
    else inline_jobs.push_back(i);
  }
  ::pthread_attr_destroy(&attributes);
  for (const std::size_t i : inline_jobs) run_sync(&jobs[i]);
  // All helpers are joined before anything is thrown, because they hold pointers into the local
  // vector jobs. For the same reason jobs is not grown once the first helper runs.
  for (const pthread_t thread : helpers) ::pthread_join(thread, nullptr);
  for (const auto& job : jobs) {
    if (job.error != 0) {
      throw DatabaseError("cannot sync " + job.file->path().string() + ": " + std::strerror(job.error));
    }
  }
}

void sync_folder(const std::filesystem::path& folder) {
  // An empty path, as the parent of a bare file name gives, stands for the current directory.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace tessaro::paradox

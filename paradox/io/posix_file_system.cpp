// The real file system of file_system.h: POSIX calls on Linux (pread/preadv, pwrite, fdatasync,
// flock; a folder synced with fsync of its descriptor).
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "paradox/io/file_system.h"
#include "paradox/io/mapping_guard.h"

namespace tessaro::paradox {
namespace fs = std::filesystem;
namespace {

// An open file that owns its descriptor and closes it when it goes; copying is deleted because two
// owners would close the same number twice. Failed system calls come out as FileSystemError with
// the path, except in map(), where nullptr tells the caller to read instead.
class PosixFile final : public File {
 public:
  PosixFile(fs::path path, int fd, bool created, std::optional<std::uint64_t> size)
      : path_(std::move(path)), fd_(fd), created_(created), size_from_open_(size) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  const fs::path& path() const override { return path_; }
  bool created() const override { return created_; }

  std::uint64_t size() const override {
    // The size the open found, for the first question right after it (no second fstat).
    if (const auto known = std::exchange(size_from_open_, std::nullopt)) return *known;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) fail("read the size of");
    return static_cast<std::uint64_t>(info.st_size);
  }

  // pread may give less than asked, so the loop goes on until `out` is full or a call returns 0,
  // the end of the file. A result shorter than `out` therefore means the file ended: 100 bytes
  // asked at offset 4 of a 10-byte file give 6, then 0, and the result is 6.
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("read");
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  std::unique_ptr<FileMapping> map(std::size_t length) const override {
    struct stat info {};
    if (length == 0 || ::fstat(fd_, &info) != 0) return nullptr;
    // With `length` 10000 and a file of 6000 bytes, 6000 come from the file; the rest of its last
    // page and the pages after it read as zeros. A length above the file's size thus never leaves
    // a hole in the area.
    const std::size_t from_file = std::min(length, static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
    // Zeros for all of it, the file's pages over its beginning (read only: a writable private
    // mapping would copy each page it is given). Pages come in as they are first read.
    void* area = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    // MAP_FIXED replaces whatever lies at the address, which is right only because `area` was
    // reserved just above and is at least this long. An empty file skips the call, since mmap
    // refuses a length of 0.
    if (from_file > 0 && ::mmap(area, from_file, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd_, 0) == MAP_FAILED) {
      ::munmap(area, length);
      return nullptr;
    }
    // From here the area belongs to the guard, which also releases it when it returns nullptr, so
    // there is no munmap on this path.
    return guard_mapping(area, length, from_file);
  }

  // One system call for the usual case; a short read inside the file goes on part by part.
  std::size_t read_parts_at(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) const override {
    if (parts.size() > kMaxParts) return File::read_parts_at(offset, parts);
    std::array<iovec, kMaxParts> vectors{};
    std::size_t total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      vectors[i] = iovec{parts[i].data(), parts[i].size()};
      total += parts[i].size();
    }
    ssize_t n = 0;
    do {
      n = ::preadv(fd_, vectors.data(), static_cast<int>(parts.size()), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) fail("read");
    std::size_t done = static_cast<std::size_t>(n);
    // Nothing read means the offset is at or past the end of the file, so the parts need no second
    // look.
    if (done == total || done == 0) return done;
    // Finds the part where the short read stopped and fills the rest with read_at. With parts of
    // 100, 50 and 200 bytes and 120 read, the first is complete, the second lacks 30 bytes from
    // its byte 20 on, and the third is read whole.
    std::size_t start = 0;
    for (const auto part : parts) {
      const std::size_t end = start + part.size();
      if (end > done) {
        const std::size_t skip = done > start ? done - start : 0;
        const std::size_t got = read_at(offset + start + skip, part.subspan(skip));
        done = start + skip + got;
        // read_at comes back short only at the end of the file, so the later parts have nothing to
        // get.
        if (skip + got < part.size()) break;
      }
      start = end;
    }
    return done;
  }

  void write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    // The size found by the open no longer holds once the file is written, even if the write fails
    // half way; the next size() asks the system.
    size_from_open_.reset();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("write");
      // A write that takes nothing sets no errno and would repeat for ever, so it is reported as a
      // full disk.
      if (n == 0) fail("write", ENOSPC);
      done += static_cast<std::size_t>(n);
    }
  }

  void truncate(std::uint64_t size) override {
    size_from_open_.reset();
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) fail("truncate");
  }

  void sync() override {
    if (::fdatasync(fd_) != 0) fail("sync");
  }

  bool try_lock(LockMode mode) override {
    // LOCK_NB makes a lock held elsewhere an answer, false, instead of a wait. flock ties the lock
    // to this open of the file, so a second open in the same process competes for it like another
    // process would.
    while (::flock(fd_, (mode == LockMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return false;
      if (errno != EINTR) fail("lock");
    }
    return true;
  }

  void unlock() override { ::flock(fd_, LOCK_UN); }

  int fd() const { return fd_; }

 private:
  static constexpr std::size_t kMaxParts = 256;
  // Without an `error` it takes errno, so it has to be called before anything else can change
  // that.
  [[noreturn]] void fail(const char* what, int error = 0) const {
    throw FileSystemError(what, path_, error != 0 ? error : errno);
  }
  fs::path path_;
  int fd_;
  bool created_;
  // Mutable because size() is const and uses the value up: it answers one question, and later ones
  // go to fstat.
  mutable std::optional<std::uint64_t> size_from_open_;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> open(const fs::path& path, OpenMode mode) override {
    const char* name = path.empty() ? "." : path.c_str();
    bool created = false;
    int fd = -1;
    switch (mode) {
      case OpenMode::Read: fd = ::open(name, O_RDONLY | O_CLOEXEC); break;
      case OpenMode::ReadWrite: fd = ::open(name, O_RDWR | O_CLOEXEC); break;
      case OpenMode::ReadWriteCreate:
        fd = ::open(name, O_RDWR | O_CLOEXEC);
        // O_EXCL lets just one opener make the file, so created() is true for that one alone.
        // Whoever loses the race gets EEXIST and opens the winner's file as an existing one.
        if (fd < 0 && errno == ENOENT) {
          fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
          created = fd >= 0;
          if (fd < 0 && errno == EEXIST) fd = ::open(name, O_RDWR | O_CLOEXEC);
        }
        break;
      case OpenMode::Folder: fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC); break;
    }
    if (fd < 0) throw FileSystemError("open", path, errno);
    std::optional<std::uint64_t> size;
    // Everything but a folder open insists on a regular file: a folder opened for reading would
    // otherwise succeed here and fail at the first read. The same fstat supplies the size handed
    // to PosixFile.
    if (mode != OpenMode::Folder) {
      struct stat info {};
      if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw FileSystemError("open", path, EISDIR);
      }
      size = static_cast<std::uint64_t>(info.st_size);
    }
    return std::make_unique<PosixFile>(path, fd, created, size);
  }

  EntryKind kind(const fs::path& path) override {
    struct stat info {};
    if (::stat(path.empty() ? "." : path.c_str(), &info) != 0) {
      // stat follows links, lstat does not: a link whose target is gone is Other, not Missing,
      // because the name is still taken.
      return ::lstat(path.c_str(), &info) == 0 ? EntryKind::Other : EntryKind::Missing;
    }
    if (S_ISREG(info.st_mode)) return EntryKind::File;
    if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
    return EntryKind::Other;
  }

  // A folder that cannot be opened gives an empty list, since the iterator reports that through
  // `error`.
  std::vector<std::string> list(const fs::path& folder) override {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, error)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  void rename(const fs::path& from, const fs::path& to) override {
    // Replaces an existing `to` in one step, so a reader finds either the old file or the new one;
    // the new name is durable only after sync_folder().
    if (::rename(from.c_str(), to.c_str()) != 0) throw FileSystemError("replace", to, errno);
  }

  bool remove(const fs::path& path) override {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    throw FileSystemError("remove", path, errno);
  }

  bool make_folder(const fs::path& folder) override {
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    if (errno == EEXIST) return false;
    throw FileSystemError("make", folder, errno);
  }

  void sync_folder(const fs::path& folder) override {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw FileSystemError("open", folder, errno);
    const int result = ::fsync(fd);
    // Kept before the close, which may set errno itself.
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder (EINVAL): their names are as durable as they get.
    if (result != 0 && error != EINVAL) throw FileSystemError("sync", folder, error);
  }

  // Each file synced by a thread of its own (they only wait in the kernel), so that the device
  // flushes once for all of them where it can; where a thread cannot be started, the file is
  // synced here.
  void sync_all(std::span<File* const> files) override {
    if (files.size() <= 1) {
      FileSystem::sync_all(files);
      return;
    }
    // An exception must not leave a thread's start function, so each job carries its own back to
    // the caller.
    struct Job {
      File* file;
      std::exception_ptr error;
    };
    std::vector<Job> jobs;
    // The list is complete before the first thread starts: the threads hold pointers into it, and
    // growing it would move the jobs.
    for (File* file : files) jobs.push_back(Job{file, nullptr});
    const auto run = [](void* argument) -> void* {
      auto* job = static_cast<Job*>(argument);
      try {
        job->file->sync();
      } catch (...) {
        job->error = std::current_exception();
      }
      return nullptr;
    };
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, 64 * 1024);
    std::vector<pthread_t> helpers;
    // File 0 is left to the calling thread, which would otherwise sit idle until the joins.
    std::vector<std::size_t> inline_jobs{0};
    for (std::size_t i = 1; i < jobs.size(); ++i) {
      pthread_t thread;
      if (::pthread_create(&thread, &attributes, run, &jobs[i]) == 0) helpers.push_back(thread);
      else inline_jobs.push_back(i);
    }
    ::pthread_attr_destroy(&attributes);
    for (const std::size_t i : inline_jobs) run(&jobs[i]);
    // All helpers are joined before any error is thrown, because they write into `jobs` on this
    // stack. Every file has had its sync tried by then, and the first error in the order of
    // `files` is the one reported.
    for (const pthread_t thread : helpers) ::pthread_join(thread, nullptr);
    for (const auto& job : jobs) {
      if (job.error) std::rethrow_exception(job.error);
    }
  }

  fs::path canonical(const fs::path& path) override {
    std::error_code error;
    // A path that cannot be resolved comes back as it was given, not as an error.
    const auto resolved = fs::weakly_canonical(path, error);
    return error ? path : resolved;
  }
};

}  // namespace

std::shared_ptr<FileSystem> posix_file_system() {
  static const std::shared_ptr<FileSystem> real = std::make_shared<PosixFileSystem>();
  return real;
}

}  // namespace tessaro::paradox

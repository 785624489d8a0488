#pragma once
// A disk in memory for tests (the engine's FileSystem double, as LevelDB's memenv and its
// fault-injection env): files and folders as a real disk keeps them, with what a power cut takes
// away modelled the way POSIX allows it:
//  - bytes written but not synced (File::sync) are lost, or, torn, survive in any subset of
//    512-byte sectors (and the file keeps its old or its new size);
//  - a name created, renamed or removed in a folder is lost until the folder is synced;
//  - locks belong to open files (flock): two storages on one disk lock each other out as two
//    processes do; a power cut releases them all.
// Every call is a numbered step (steps()). A test can cut the power before any step that
// changes the disk (cut_power_after: that step and every later one throws PowerCut, as if the
// process died there), then decide what survived (power_cut) and start again on the same disk;
// and it can make any step fail with an error number (EIO, ENOSPC, EROFS...), a folder read-only,
// or the disk full.
//
// Paths: absolute ones from the disk's root; relative ones from the root too. Folders are made by
// make_folders (durable at once); the engine makes files only.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "paradox/io/file_system.h"

namespace tessaro::paradox {

// Thrown by every step once the power is cut (not an std::exception: nothing may catch it on
// the way up but the test).
struct PowerCut {};

enum class StepKind {
  Open,
  Create,
  Read,
  Size,
  Write,
  Truncate,
  Sync,
  Lock,
  Kind,
  List,
  Rename,
  Remove,
  SyncFolder,
  Canonical
};
const char* step_name(StepKind kind);

struct Step {
  StepKind kind;
  std::filesystem::path path;
  bool changes_disk = false;  // create, write, truncate, sync, rename, remove, folder sync
};

// What survives a power cut of what was not made durable.
enum class CutMode {
  LoseUnsynced,    // only what was synced
  Torn,            // any subset of unsynced sectors and folder names (random, from the seed)
  KeepEverything,  // a process killed: the disk keeps all it was given
};

class SimulatedDisk final : public FileSystem, public std::enable_shared_from_this<SimulatedDisk> {
 public:
  explicit SimulatedDisk(std::uint64_t seed = 1);
  ~SimulatedDisk() override;

  // Set-up and inspection (not steps).
  void make_folders(const std::filesystem::path& folder);
  void put_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);  // durable
  std::optional<std::vector<std::uint8_t>> file(const std::filesystem::path& path) const;    // as read now
  std::vector<std::string> names(const std::filesystem::path& folder) const;                 // files and folders
  // Every file and folder as it is now, copied (a disk to start each trial from); no open files,
  // no locks, no faults; torn power cuts drawn from `seed`.
  std::shared_ptr<SimulatedDisk> clone(std::uint64_t seed = 1) const;
  // The files of a folder (not its subfolders) written to a folder of the real disk.
  void export_folder(const std::filesystem::path& folder, const std::filesystem::path& real_folder) const;

  // Steps.
  const std::vector<Step>& steps() const { return steps_; }
  std::size_t changing_steps() const { return changing_; }
  void forget_steps();

  // Power: the step that would change the disk after `count` more such steps throws PowerCut,
  // and so does every step after it, until power_cut().
  void cut_power_after(std::size_t count);
  bool powered_off() const { return powered_off_; }
  // What was not durable is lost by `mode`; open files of before are dead (their steps throw
  // PowerCut, closing them does nothing); locks are released; the power is back.
  void power_cut(CutMode mode);

  // Faults. The step numbered `step` (counted from the last forget_steps, all kinds) fails with
  // `error`: nothing of it happens (a sync: the data stays as read, but not durable). Steps that
  // only look at names (kind, list, canonical) never fail.
  void fail_step(std::size_t step, int error);
  // Every step that would change something in `folder` (or open a file there for writing) fails
  // with EROFS.
  void set_read_only(const std::filesystem::path& folder, bool read_only);
  // Bytes the disk can take beyond what its files hold now (writes that need more write what
  // fits and fail with ENOSPC); nullopt: no limit.
  void set_free_space(std::optional<std::uint64_t> bytes);

  // FileSystem.
  std::unique_ptr<File> open(const std::filesystem::path& path, OpenMode mode) override;
  EntryKind kind(const std::filesystem::path& path) override;
  std::vector<std::string> list(const std::filesystem::path& folder) override;
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool remove(const std::filesystem::path& path) override;
  void sync_folder(const std::filesystem::path& folder) override;
  bool make_folder(const std::filesystem::path& folder) override;
  std::filesystem::path canonical(const std::filesystem::path& path) override;

  struct Node;
  struct Folder;

 private:
  friend class SimulatedFile;
  // One step: logged, then the power cut or the fault planned for it (PowerCut /
  // FileSystemError), else nothing.
  void step(StepKind kind, const std::filesystem::path& path, bool changes_disk);
  Folder* folder_of(const std::filesystem::path& path, std::string* name) const;
  Folder* find_folder(const std::filesystem::path& path) const;
  void check_writable(const std::filesystem::path& path) const;
  std::uint64_t used_space() const;
  void cut_folder(Folder& folder, CutMode mode);

  std::shared_ptr<Folder> root_;
  std::vector<Step> steps_;
  std::size_t changing_ = 0;
  std::optional<std::size_t> cut_after_;
  bool powered_off_ = false;
  std::uint64_t generation_ = 0;  // open files of an older generation belong to dead processes
  std::map<std::size_t, int> faults_;
  std::set<std::string> read_only_;
  std::optional<std::uint64_t> free_space_;
  std::uint64_t space_base_ = 0;
  std::mt19937_64 random_;
};

}  // namespace tessaro::paradox

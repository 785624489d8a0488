/*
 * Keeps a file system in memory and plays out what a power cut may leave of it. A file has present
 * and durable bytes, a folder present and durable names; a sync copies the present over the
 * durable, and power_cut() settles what remains of the difference. The work of the disk and its
 * open files passes through step(), which records it, counts the changes and can fail it or cut
 * the power. After a cut by step(), power_cut() has to run before the disk answers again, and
 * files opened earlier stay dead because their generation has passed. Set-up and inspection, such
 * as put_file() and file(), record no steps.
 */
#include "paradox/io/simulated_disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace tessaro::paradox {
namespace fs = std::filesystem;

// Shared by the folders' name maps and the open files, so a file that was removed or replaced
// stays readable through a handle opened before. Locks are keyed by the address of the handle that
// holds them.
struct SimulatedDisk::Node {
  std::vector<std::uint8_t> data;     // what reads see
  std::vector<std::uint8_t> durable;  // what survives a power cut
  std::map<const void*, LockMode> locks;
};

// The same name may lead to different nodes in the two maps: after a rename over an existing file,
// `files` has the new node and `durable_files` the old one until the folder is synced.
struct SimulatedDisk::Folder {
  std::map<std::string, std::shared_ptr<Node>> files;          // as they are now
  std::map<std::string, std::shared_ptr<Node>> durable_files;  // as of the last folder sync
  std::map<std::string, std::shared_ptr<Folder>> folders;      // made by the set-up: durable
  std::map<const void*, LockMode> locks;
};

namespace {

// The unit in which a torn write keeps old or new bytes.
constexpr std::size_t kSector = 512;

// Gives each path one spelling, with relative ones taken from the root: "db/../t.db" becomes
// "/t.db". It works on the text alone and looks nothing up.
fs::path absolute_form(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_root_directory()) normal = fs::path("/") / normal;
  return normal.lexically_normal();
}

// Shared locks go together, an exclusive one goes with no other. The holder's own entry is passed
// over, so a sole holder can change its mode; a refusal comes before the assignment and leaves its
// old lock in place.
bool try_lock_in(std::map<const void*, LockMode>& locks, const void* holder, LockMode mode) {
  for (const auto& [other, held] : locks) {
    if (other == holder) continue;
    if (held == LockMode::Exclusive || mode == LockMode::Exclusive) return false;
  }
  locks[holder] = mode;
  return true;
}

}  // namespace

// An open file or folder of the simulated disk.
class SimulatedFile final : public File {
 public:
  // Either `node` or `folder` is set, never both: open() passes a node for a file and a folder for
  // OpenMode::Folder. `disk_` must stay declared before `generation_`, which is read through it.
  SimulatedFile(std::shared_ptr<SimulatedDisk> disk, fs::path path, std::shared_ptr<SimulatedDisk::Node> node,
                std::shared_ptr<SimulatedDisk::Folder> folder, bool writable, bool created)
      : disk_(std::move(disk)),
        path_(std::move(path)),
        node_(std::move(node)),
        folder_(std::move(folder)),
        writable_(writable),
        created_(created),
        generation_(disk_->generation_) {}
  ~SimulatedFile() override { unlock(); }

  const fs::path& path() const override { return path_; }
  bool created() const override { return created_; }

  std::uint64_t size() const override {
    live(StepKind::Size, false);
    return node_->data.size();
  }

  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    live(StepKind::Read, false);
    const auto& data = node_->data;
    // Also keeps the subtraction below from wrapping round when the offset lies past the end.
    if (offset >= data.size()) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), data.size() - offset));
    std::memcpy(out.data(), data.data() + offset, n);
    return n;
  }

  void write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    live(StepKind::Write, true);
    if (!writable_) throw FileSystemError("write", path_, EBADF);
    disk_->check_writable(path_);
    auto& data = node_->data;
    std::size_t length = bytes.size();
    const std::uint64_t end = offset + bytes.size();
    bool full = false;
    // Only growth needs room; overwriting bytes the file already has works on a full disk. With
    // 100 bytes in the file, room for 10 and 50 bytes written at offset 80, the file may reach
    // 110, so 30 bytes are written and then ENOSPC is thrown, like a real write that stops part
    // way.
    if (disk_->free_space_ && end > data.size()) {
      const std::uint64_t used = disk_->used_space();
      const std::uint64_t limit = disk_->space_base_ + *disk_->free_space_;
      const std::uint64_t room = used >= limit ? 0 : limit - used;
      if (end - data.size() > room) {
        full = true;
        const std::uint64_t fits = data.size() + room;
        length = fits > offset ? static_cast<std::size_t>(fits - offset) : 0;
      }
    }
    if (length > 0) {
      // A write past the end fills the gap with zeros.
      if (offset + length > data.size()) data.resize(static_cast<std::size_t>(offset + length), 0);
      std::memcpy(data.data() + offset, bytes.data(), length);
    }
    if (full) throw FileSystemError("write", path_, ENOSPC);
  }

  void truncate(std::uint64_t size) override {
    live(StepKind::Truncate, true);
    if (!writable_) throw FileSystemError("truncate", path_, EBADF);
    disk_->check_writable(path_);
    node_->data.resize(static_cast<std::size_t>(size), 0);
  }

  // Makes the bytes durable, not the name: a new file also needs sync_folder() on its folder to
  // outlast a cut that loses what was not synced.
  void sync() override {
    live(StepKind::Sync, true);
    node_->durable = node_->data;
  }

  // Does not go through live(), which refuses folder handles: folders are opened to be locked.
  bool try_lock(LockMode mode) override {
    if (!alive()) return true;  // a dead process: nothing to wait for
    disk_->step(StepKind::Lock, path_, false);
    return try_lock_in(locks(), this, mode);
  }

  // Runs from the destructor and so must not throw; it records no step, and a dead handle leaves
  // the clearing of locks to power_cut().
  void unlock() override {
    if (alive()) locks().erase(this);
  }

 private:
  bool alive() const { return generation_ == disk_->generation_ && !disk_->powered_off_; }
  // The generation comes first, so that a handle from before a cut reports the cut whatever else
  // is wrong. A folder handle is turned away before step() and leaves no record.
  void live(StepKind kind, bool changes_disk) const {
    if (generation_ != disk_->generation_) throw PowerCut{};
    if (!node_) throw FileSystemError(step_name(kind), path_, EISDIR);
    disk_->step(kind, path_, changes_disk);
  }
  std::map<const void*, LockMode>& locks() { return node_ ? node_->locks : folder_->locks; }

  std::shared_ptr<SimulatedDisk> disk_;
  fs::path path_;
  std::shared_ptr<SimulatedDisk::Node> node_;
  std::shared_ptr<SimulatedDisk::Folder> folder_;  // a folder opened for locks
  bool writable_;
  bool created_;
  std::uint64_t generation_;
};

const char* step_name(StepKind kind) {
  switch (kind) {
    case StepKind::Open: return "open";
    case StepKind::Create: return "create";
    case StepKind::Read: return "read";
    case StepKind::Size: return "read the size of";
    case StepKind::Write: return "write";
    case StepKind::Truncate: return "truncate";
    case StepKind::Sync: return "sync";
    case StepKind::Lock: return "lock";
    case StepKind::Kind: return "look at";
    case StepKind::List: return "list";
    case StepKind::Rename: return "replace";
    case StepKind::Remove: return "remove";
    case StepKind::SyncFolder: return "sync the folder";
    case StepKind::Canonical: return "resolve";
  }
  return "use";
}

SimulatedDisk::SimulatedDisk(std::uint64_t seed) : root_(std::make_shared<Folder>()), random_(seed) {}

SimulatedDisk::~SimulatedDisk() = default;

// Called before the operation changes anything, so a step that fails or meets the cut leaves names
// and bytes as they were. A step with a planned fault is still recorded, and counted if it changes
// the disk.
void SimulatedDisk::step(StepKind kind, const fs::path& path, bool changes_disk) {
  if (powered_off_) throw PowerCut{};
  if (changes_disk) {
    // With `cut_after_` 2 and no changes yet, two changing steps pass and the third finds 2 >= 2.
    // From then on each step, reading ones too, throws PowerCut until power_cut() is called.
    if (cut_after_ && changing_ >= *cut_after_) {
      powered_off_ = true;
      throw PowerCut{};
    }
    ++changing_;
  }
  // The step's place in `steps_`, counting those that change nothing. A retry gets a new number,
  // so a planned fault strikes once.
  const std::size_t number = steps_.size();
  steps_.push_back(Step{kind, path, changes_disk});
  // Looking at names cannot fail on a real disk (a stat that fails says "missing").
  if (kind == StepKind::Kind || kind == StepKind::List || kind == StepKind::Canonical) return;
  if (const auto fault = faults_.find(number); fault != faults_.end()) {
    throw FileSystemError(step_name(kind), path, fault->second);
  }
}

// The pointer belongs to the tree. The root path gives the root itself, and one missing part on
// the way gives nullptr.
SimulatedDisk::Folder* SimulatedDisk::find_folder(const fs::path& path) const {
  Folder* folder = root_.get();
  for (const auto& part : absolute_form(path).relative_path()) {
    if (part.empty()) continue;
    const auto it = folder->folders.find(part.string());
    if (it == folder->folders.end()) return nullptr;
    folder = it->second.get();
  }
  return folder;
}

// `name` is filled in even when the parent folder is missing and the result is nullptr.
SimulatedDisk::Folder* SimulatedDisk::folder_of(const fs::path& path, std::string* name) const {
  const fs::path full = absolute_form(path);
  *name = full.filename().string();
  return find_folder(full.parent_path());
}

void SimulatedDisk::check_writable(const fs::path& path) const {
  const fs::path folder = absolute_form(path).parent_path();
  for (const auto& read_only : read_only_) {
    const fs::path base(read_only);
    // Compares part by part, not letter by letter: read-only "/a/b" covers files in "/a/b" and
    // "/a/b/c", but not those in "/a/bc".
    const auto [a, b] = std::mismatch(base.begin(), base.end(), folder.begin(), folder.end());
    if (a == base.end()) throw FileSystemError("write", path, EROFS);
  }
}

std::uint64_t SimulatedDisk::used_space() const {
  std::uint64_t total = 0;
  std::vector<const Folder*> pending{root_.get()};
  std::set<const Node*> counted;
  while (!pending.empty()) {
    const Folder* folder = pending.back();
    pending.pop_back();
    for (const auto& [name, node] : folder->files) {
      // Counted once per node, since a torn cut can leave one node under two names. Bytes that are
      // only durable take no room.
      if (counted.insert(node.get()).second) total += node->data.size();
    }
    for (const auto& [name, child] : folder->folders) pending.push_back(child.get());
  }
  return total;
}

void SimulatedDisk::make_folders(const fs::path& path) {
  Folder* folder = root_.get();
  for (const auto& part : absolute_form(path).relative_path()) {
    if (part.empty()) continue;
    auto& child = folder->folders[part.string()];
    if (!child) child = std::make_shared<Folder>();
    folder = child.get();
  }
}

// The file is durable at once, name and bytes. It gets a new node, so a handle open on an earlier
// file of that name keeps the old content.
void SimulatedDisk::put_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::string name;
  Folder* folder = folder_of(path, &name);
  if (folder == nullptr) {
    make_folders(absolute_form(path).parent_path());
    folder = folder_of(path, &name);
  }
  auto node = std::make_shared<Node>();
  node->data = node->durable = bytes;
  folder->files[name] = node;
  folder->durable_files[name] = node;
}

std::optional<std::vector<std::uint8_t>> SimulatedDisk::file(const fs::path& path) const {
  std::string name;
  const Folder* folder = folder_of(path, &name);
  if (folder == nullptr) return std::nullopt;
  const auto it = folder->files.find(name);
  if (it == folder->files.end()) return std::nullopt;
  return it->second->data;
}

std::vector<std::string> SimulatedDisk::names(const fs::path& path) const {
  std::vector<std::string> out;
  const Folder* folder = find_folder(path);
  if (folder == nullptr) return out;
  for (const auto& [name, node] : folder->files) out.push_back(name);
  for (const auto& [name, child] : folder->folders) out.push_back(name);
  // Files and folders are each in order already, but not the two together.
  std::sort(out.begin(), out.end());
  return out;
}

// Copies names and bytes only: locks, recorded steps, planned faults, read-only folders and the
// space limit start afresh. The map from old to new nodes keeps sharing intact; without it a
// file's present and durable name would lead to separate copies, and a sync would miss one of
// them.
std::shared_ptr<SimulatedDisk> SimulatedDisk::clone(std::uint64_t seed) const {
  auto copy = std::make_shared<SimulatedDisk>(seed);
  std::map<const Node*, std::shared_ptr<Node>> nodes;
  const auto copy_node = [&](const std::shared_ptr<Node>& node) {
    auto& mine = nodes[node.get()];
    if (!mine) {
      mine = std::make_shared<Node>();
      mine->data = node->data;
      mine->durable = node->durable;
    }
    return mine;
  };
  std::vector<std::pair<const Folder*, Folder*>> pending;
  pending.emplace_back(root_.get(), copy->root_.get());
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    for (const auto& [name, node] : from->files) to->files[name] = copy_node(node);
    for (const auto& [name, node] : from->durable_files) to->durable_files[name] = copy_node(node);
    for (const auto& [name, child] : from->folders) {
      auto made = std::make_shared<Folder>();
      to->folders[name] = made;
      pending.emplace_back(child.get(), made.get());
    }
  }
  return copy;
}

// Writes the present bytes of the folder's own files; folders inside it are left out.
void SimulatedDisk::export_folder(const fs::path& path, const fs::path& real_folder) const {
  const Folder* folder = find_folder(path);
  if (folder == nullptr) return;
  fs::create_directories(real_folder);
  for (const auto& [name, node] : folder->files) {
    std::ofstream out(real_folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(node->data.data()), static_cast<std::streamsize>(node->data.size()));
  }
}

// Numbering starts again at 0, so planned faults and cuts, which refer to the old numbers, go as
// well. The content stays, and so does a power cut that has already happened.
void SimulatedDisk::forget_steps() {
  steps_.clear();
  changing_ = 0;
  faults_.clear();
  cut_after_.reset();
}

// Counted from now: after 5 changes, a count of 2 lets the 6th and 7th through and cuts at the
// 8th. A count of 0 cuts at the next change.
void SimulatedDisk::cut_power_after(std::size_t count) { cut_after_ = changing_ + count; }

// Any mode other than LoseUnsynced and Torn keeps the present names and bytes. In every mode the
// present and the durable state are equal afterwards.
void SimulatedDisk::cut_folder(Folder& folder, CutMode mode) {
  // The names first: each name not synced keeps its old or its new meaning.
  if (mode == CutMode::LoseUnsynced) {
    folder.files = folder.durable_files;
  } else if (mode == CutMode::Torn) {
    std::set<std::string> all;
    for (const auto& [name, node] : folder.files) all.insert(name);
    for (const auto& [name, node] : folder.durable_files) all.insert(name);
    std::map<std::string, std::shared_ptr<Node>> kept;
    for (const auto& name : all) {
      // One toss per name, independent of the others. After an unsynced rename of "a" to "b", the
      // disk may come back with either name, with both for the same node, or with neither.
      const auto& from = (random_() & 1) ? folder.files : folder.durable_files;
      if (const auto it = from.find(name); it != from.end()) kept[name] = it->second;
    }
    folder.files = kept;
  }
  folder.durable_files = folder.files;
  folder.locks.clear();
  for (auto& [name, node] : folder.files) {
    node->locks.clear();
    if (mode == CutMode::LoseUnsynced) {
      node->data = node->durable;
    } else if (mode == CutMode::Torn && node->data != node->durable) {
      const auto& now = node->data;
      const auto& before = node->durable;
      // The length is tossed for first, then the source of each sector, so a file may have its new
      // length with old bytes in it.
      std::vector<std::uint8_t> torn((random_() & 1) ? now.size() : before.size(), 0);
      for (std::size_t at = 0; at < torn.size(); at += kSector) {
        const auto& source = (random_() & 1) ? now : before;
        // Stops where the chosen source ends and leaves zeros behind it. With a torn length of
        // 1200 and a source of 700, the sector at 512 copies up to 700; at 1024 the source has
        // nothing, `end` equals `at` and the copy is skipped.
        const std::size_t end = std::min({at + kSector, torn.size(), std::max(at, source.size())});
        if (end > at)
          std::copy(source.begin() + static_cast<std::ptrdiff_t>(at), source.begin() + static_cast<std::ptrdiff_t>(end),
                    torn.begin() + static_cast<std::ptrdiff_t>(at));
      }
      node->data = std::move(torn);
    }
    // Also keeps a node with two names from being torn twice: at the second visit both versions
    // are equal.
    node->durable = node->data;
  }
  for (auto& [name, child] : folder.folders) cut_folder(*child, mode);
}

// The restart: raising the generation kills the handles opened before, and clearing `powered_off_`
// lets new ones work. The step record, the read-only folders and the space limit carry over.
void SimulatedDisk::power_cut(CutMode mode) {
  cut_folder(*root_, mode);
  ++generation_;
  powered_off_ = false;
  cut_after_.reset();
  faults_.clear();
}

// `step` is a number as step() gives them, from 0 since the last forget_steps(), and `error` an
// errno value.
void SimulatedDisk::fail_step(std::size_t step, int error) { faults_[step] = error; }

void SimulatedDisk::set_read_only(const fs::path& folder, bool read_only) {
  const std::string key = absolute_form(folder).string();
  if (read_only) read_only_.insert(key);
  else read_only_.erase(key);
}

void SimulatedDisk::set_free_space(std::optional<std::uint64_t> bytes) {
  free_space_ = bytes;
  // The limit is fixed against what is used now: with 1000 bytes used and 200 given, the files may
  // come to 1200, and removing one of 300 leaves room for 500.
  space_base_ = used_space();
}

std::unique_ptr<File> SimulatedDisk::open(const fs::path& path, OpenMode mode) {
  std::string name;
  Folder* folder = folder_of(path, &name);
  if (mode == OpenMode::Folder) {
    step(StepKind::Open, path, false);
    Folder* target = find_folder(path);
    if (target == nullptr) throw FileSystemError("open", path, ENOENT);
    // Find the shared pointer of the folder (kept by its parent; the root by the disk).
    std::shared_ptr<Folder> shared = root_;
    if (target != root_.get()) {
      std::string leaf;
      Folder* parent = folder_of(path, &leaf);
      shared = parent->folders.at(leaf);
    }
    return std::make_unique<SimulatedFile>(shared_from_this(), path, nullptr, shared, false, false);
  }
  const auto existing = folder == nullptr ? nullptr
                                          : (folder->files.count(name) != 0 ? folder->files.at(name) : nullptr);
  const bool writable = mode != OpenMode::Read;
  // Creating counts as a change, opening does not. A name that belongs to a folder is not created
  // and ends as EISDIR below.
  if (existing == nullptr && mode == OpenMode::ReadWriteCreate && folder != nullptr &&
      folder->folders.count(name) == 0) {
    step(StepKind::Create, path, true);
    check_writable(path);
    auto node = std::make_shared<Node>();
    // Entered among the present names only, so the file is not durable until its folder is synced.
    folder->files[name] = node;
    return std::make_unique<SimulatedFile>(shared_from_this(), path, node, nullptr, true, true);
  }
  step(StepKind::Open, path, false);
  if (existing == nullptr) {
    throw FileSystemError("open", path, folder != nullptr && folder->folders.count(name) != 0 ? EISDIR : ENOENT);
  }
  if (writable) check_writable(path);
  return std::make_unique<SimulatedFile>(shared_from_this(), path, existing, nullptr, writable, false);
}

EntryKind SimulatedDisk::kind(const fs::path& path) {
  step(StepKind::Kind, path, false);
  if (find_folder(path) != nullptr) return EntryKind::Folder;
  std::string name;
  const Folder* folder = folder_of(path, &name);
  return folder != nullptr && folder->files.count(name) != 0 ? EntryKind::File : EntryKind::Missing;
}

std::vector<std::string> SimulatedDisk::list(const fs::path& folder) {
  step(StepKind::List, folder, false);
  return names(folder);
}

// Durable at once, like make_folders (the engine's saves make no folders; pdxtool repair's backup
// folder is synced by its parent's sync right after).
bool SimulatedDisk::make_folder(const fs::path& path) {
  step(StepKind::Create, path, true);
  check_writable(path);
  // kind() records a step of its own, so a make_folder that succeeds takes two numbers.
  if (kind(path) != EntryKind::Missing) return false;
  std::string name;
  if (folder_of(path, &name) == nullptr) throw FileSystemError("make", path, ENOENT);
  make_folders(path);
  return true;
}

void SimulatedDisk::rename(const fs::path& from, const fs::path& to) {
  step(StepKind::Rename, to, true);
  check_writable(from);
  check_writable(to);
  std::string from_name, to_name;
  Folder* source = folder_of(from, &from_name);
  Folder* target = folder_of(to, &to_name);
  if (source == nullptr || source->files.count(from_name) == 0 || target == nullptr) {
    throw FileSystemError("replace", to, ENOENT);
  }
  // Held before the erase, which may drop the last other reference; it also makes a rename to the
  // same name harmless. The durable names of both folders stay as they were until each is synced.
  auto node = source->files.at(from_name);
  source->files.erase(from_name);
  target->files[to_name] = node;
}

bool SimulatedDisk::remove(const fs::path& path) {
  step(StepKind::Remove, path, true);
  std::string name;
  Folder* folder = folder_of(path, &name);
  if (folder == nullptr || folder->files.count(name) == 0) return false;
  check_writable(path);
  // Only the present name goes: until the folder is synced, a cut can bring the file back.
  folder->files.erase(name);
  return true;
}

void SimulatedDisk::sync_folder(const fs::path& path) {
  step(StepKind::SyncFolder, path, true);
  Folder* folder = find_folder(path);
  if (folder == nullptr) throw FileSystemError("open", path, ENOENT);
  // Names only, and not those of folders inside. A new file whose own bytes were never synced
  // comes back empty from a cut that loses what was not synced.
  folder->durable_files = folder->files;
}

fs::path SimulatedDisk::canonical(const fs::path& path) {
  step(StepKind::Canonical, path, false);
  return absolute_form(path);
}

}  // namespace tessaro::paradox

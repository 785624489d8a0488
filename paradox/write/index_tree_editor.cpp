/*
 * Finds and edits entries in an index tree through decoded copies of its blocks, kept in nodes_.
 * An edit first calls path_to(), which loads the nodes from the root to the leaf and records the
 * entry taken in each; it then changes the leaf, and settle() carries the effects upward.
 * write_nodes() encodes the loaded nodes back into the BlockFile and empties nodes_, so the next
 * operation starts from the blocks again. Writing those blocks to the change set is left to the
 * BlockFile's flush().
 */
#include "paradox/write/index_tree_editor.h"

#include <algorithm>
#include <cstring>

#include "paradox/format/corruption.h"

namespace tessaro::paradox {

KeyOrder key_order_of(const FileHeader& header) {
  KeyOrder order;
  order.kind = sort_kind_of(header.sort_order_name);
  order.code_page = header.code_page;
  // In an index tree all the declared fields belong to the key; in other files the first
  // key_field_count do.
  const std::size_t key_fields = header.is_index_tree() ? header.fields.size() : header.key_field_count;
  int offset = 0;
  for (std::size_t i = 0; i < header.fields.size() && i < key_fields; ++i) {
    order.slots.push_back(FieldSlot{header.fields[i], offset, header.field_lengths[i]});
    // Key fields lie one after another from the start of the record: lengths 10, 4 and 8 give
    // offsets 0, 10 and 14.
    offset += header.field_lengths[i];
  }
  return order;
}

IndexTreeEditor::IndexTreeEditor(BlockFile& tree, KeyOrder order) : tree_(tree), order_(std::move(order)) {
  key_length_ = tree_.record_size() - kIndexEntryTail;
  int expected = 0;
  for (const auto& slot : order_.slots) expected += slot.length;
  // Keys are cut from entries by key_length_ but compared by the slots, so the two have to cover
  // the same bytes.
  if (expected != key_length_) {
    throw_corrupt(FilePlace{tree_.name(), -1, 0}, "the index's key fields differ from its table's");
  }
}

// Both tests are needed: a tree whose last entry was removed keeps its root block, and then only
// the record count shows that it is empty.
bool IndexTreeEditor::empty() const { return tree_.header().index_root == 0 || tree_.header().record_count == 0; }

IndexTreeEditor::Node& IndexTreeEditor::load(std::uint16_t number, int level) {
  // A node already loaded is returned as edited so far, not read again. References to it stay
  // valid while others are loaded, because a std::map does not move its elements; search() relies
  // on this when it recurses.
  if (const auto it = nodes_.find(number); it != nodes_.end()) return it->second;
  Node node;
  node.level = level;
  const int count = tree_.records(number);
  // A change finds its place through these entries: out of order, they would put a record where
  // no reader looks for it.
  check_index_order(
      tree_.name(), number, count, [&](int i) { return tree_.record(number, i); }, order_);
  for (int i = 0; i < count; ++i) {
    const auto record = tree_.record(number, i);
    IndexEntry entry;
    entry.key.assign(record.begin(), record.begin() + key_length_);
    entry.block = get_entry_number(record.subspan(key_length_, 2));
    entry.count = get_entry_number(record.subspan(key_length_ + 2, 2));
    node.entries.push_back(std::move(entry));
  }
  return nodes_.emplace(number, std::move(node)).first->second;
}

std::uint16_t IndexTreeEditor::find_block(std::span<const std::uint8_t> key, int fields) {
  if (empty()) return 0;
  std::uint16_t number = tree_.header().index_root;
  std::vector<std::uint16_t> path;
  for (int level = std::max<int>(tree_.header().index_levels, 1); level >= 1; --level) {
    if (std::find(path.begin(), path.end(), number) != path.end()) {
      throw_corrupt(FilePlace{tree_.name(), number, -1}, "the index tree revisits blocks");
    }
    path.push_back(number);
    const Node& node = load(number, level);
    if (node.entries.empty()) throw_corrupt(FilePlace{tree_.name(), number, -1}, "empty index block inside the tree");
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < node.entries.size(); ++i) {
      // The comparison is strict because records equal to the key may begin at the end of the
      // block before. With first keys 10, 20, 20, 30 and key 20 the entry for 10 is chosen; with
      // key 25 it is the second 20.
      if (compare_keys(order_, node.entries[i].key, key, fields) < 0) chosen = i;
      else break;
    }
    number = node.entries[chosen].block;
    if (number == 0) throw_corrupt(FilePlace{tree_.name(), -1, -1}, "index entry without a block");
  }
  // This was a lookup only; nodes left here would be taken along by the next edit's write_nodes().
  nodes_.clear();
  return number;
}

bool IndexTreeEditor::search(std::uint16_t number, int level, std::uint16_t block, std::vector<Step>& path,
                             std::vector<bool>& entered) {
  if (path.size() > 64) throw_corrupt(FilePlace{tree_.name(), number, -1}, "the index tree is too deep");
  if (number < entered.size()) {
    if (entered[number]) throw_corrupt(FilePlace{tree_.name(), number, -1}, "the index tree revisits blocks");
    entered[number] = true;
  }
  const Node& node = load(number, level);
  for (std::size_t i = 0; i < node.entries.size(); ++i) {
    // The step is pushed before descending and popped when nothing is found below it, so on
    // success path holds exactly the route from root to leaf.
    path.push_back(Step{number, i});
    if (level == 1 ? node.entries[i].block == block : search(node.entries[i].block, level - 1, block, path, entered)) {
      return true;
    }
    path.pop_back();
  }
  return false;
}

std::vector<IndexTreeEditor::Step> IndexTreeEditor::path_to(std::uint16_t block, std::span<const std::uint8_t> key) {
  std::vector<Step> path;
  if (empty())
    throw_corrupt(FilePlace{tree_.name(), -1, -1}, "the index has no entry for block " + std::to_string(block));
  std::uint16_t number = tree_.header().index_root;
  for (int level = std::max<int>(tree_.header().index_levels, 1); level >= 1; --level) {
    if (std::any_of(path.begin(), path.end(), [&](const Step& step) { return step.node == number; })) {
      throw_corrupt(FilePlace{tree_.name(), number, -1}, "the index tree revisits blocks");
    }
    const Node& node = load(number, level);
    if (node.entries.empty()) break;
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < node.entries.size(); ++i) {
      // Unlike in find_block(), an equal key is accepted: the key given is the block's own first
      // key, so its entry is expected to match exactly.
      if (compare_keys(order_, node.entries[i].key, key) <= 0) chosen = i;
      else break;
    }
    if (level == 1) {
      // Entries with keys that compare equal (international orders) may stand on either side.
      for (std::size_t distance = 0; distance < node.entries.size(); ++distance) {
        // The search widens from the chosen entry to both sides. Left of entry 0 the unsigned
        // subtraction wraps to a huge value, which the bounds test below rejects: from entry 1,
        // distance 2 tries entry 3 and a wrapped index.
        for (const std::size_t i : {chosen + distance, chosen - distance}) {
          if (i < node.entries.size() && node.entries[i].block == block) {
            path.push_back(Step{number, i});
            return path;
          }
        }
      }
      break;
    }
    path.push_back(Step{number, chosen});
    number = node.entries[chosen].block;
  }
  // Not where its key says: look through the whole tree.
  path.clear();
  // Block numbers start at 1, hence the extra element.
  std::vector<bool> entered(std::size_t{tree_.blocks_in_file()} + 1, false);
  if (search(tree_.header().index_root, std::max<int>(tree_.header().index_levels, 1), block, path, entered)) {
    return path;
  }
  throw_corrupt(FilePlace{tree_.name(), -1, -1}, "the index has no entry for block " + std::to_string(block));
}

void IndexTreeEditor::update(std::uint16_t block, std::span<const std::uint8_t> old_key,
                             std::span<const std::uint8_t> new_key, int count) {
  auto path = path_to(block, old_key);
  IndexEntry& entry = nodes_[path.back().node].entries[path.back().index];
  entry.key.assign(new_key.begin(), new_key.begin() + key_length_);
  entry.count = static_cast<std::uint16_t>(count);
  // The new key and count may also change the entries above, which settle() recomputes from the
  // leaf.
  settle(std::move(path));
}

void IndexTreeEditor::insert_after(std::uint16_t previous, std::span<const std::uint8_t> previous_key,
                                   std::span<const std::uint8_t> key, std::uint16_t block, int count) {
  IndexEntry entry;
  entry.key.assign(key.begin(), key.begin() + key_length_);
  entry.block = block;
  entry.count = static_cast<std::uint16_t>(count);
  FileHeader& h = tree_.header();
  if (previous == 0) {
    if (!empty()) throw_corrupt(FilePlace{tree_.name(), -1, -1}, "a first entry for a tree that has entries");
    // An emptied tree still has its root block, which is reused; a block is allocated and linked
    // only when there is no root at all.
    if (h.index_root == 0) {
      h.index_root = tree_.allocate();
      tree_.link_after(h.last_block, h.index_root);
    }
    h.index_levels = 1;
    Node& root = nodes_[h.index_root];
    root.level = 1;
    root.entries = {std::move(entry)};
    h.record_count = 1;
    // With a single leaf there is nothing to split or recompute, so settle() is not needed.
    write_nodes();
    return;
  }
  auto path = path_to(previous, previous_key);
  Node& leaf = nodes_[path.back().node];
  // The place is taken from the predecessor, not from comparing keys, so entries with equal keys
  // keep the order of their blocks.
  leaf.entries.insert(leaf.entries.begin() + static_cast<std::ptrdiff_t>(path.back().index + 1), std::move(entry));
  h.record_count += 1;
  settle(std::move(path));
}

void IndexTreeEditor::remove(std::uint16_t block, std::span<const std::uint8_t> old_key) {
  auto path = path_to(block, old_key);
  Node& leaf = nodes_[path.back().node];
  leaf.entries.erase(leaf.entries.begin() + static_cast<std::ptrdiff_t>(path.back().index));
  FileHeader& h = tree_.header();
  if (h.record_count > 0) h.record_count -= 1;
  settle(std::move(path));
}

void IndexTreeEditor::settle(std::vector<Step> path) {
  FileHeader& h = tree_.header();
  const std::size_t capacity = static_cast<std::size_t>(tree_.capacity());
  // Runs from the leaf to the root, because splitting or freeing a node changes its parent's
  // entries, and the parent is then checked in the next round. The indexes in path stay usable,
  // since a round alters no node above that parent.
  for (std::size_t l = path.size(); l-- > 0;) {
    const std::uint16_t number = path[l].node;
    Node& node = nodes_[number];
    if (node.entries.size() > capacity) {
      // With a capacity of 4, a fifth entry leaves 2 entries in the left node and moves 3 to the
      // right one.
      const std::size_t half = node.entries.size() / 2;
      const std::uint16_t right_number = tree_.allocate();
      tree_.link_after(number, right_number);
      Node right;
      right.level = node.level;
      right.entries.assign(std::make_move_iterator(node.entries.begin() + static_cast<std::ptrdiff_t>(half)),
                           std::make_move_iterator(node.entries.end()));
      node.entries.resize(half);
      const std::vector<std::uint8_t> left_key = node.entries.front().key;
      const std::vector<std::uint8_t> right_key = right.entries.front().key;
      const int level = node.level;
      nodes_[right_number] = std::move(right);
      if (l > 0) {
        Node& parent = nodes_[path[l - 1].node];
        // The new entry goes right after the left half's. Its count of 0 is a placeholder until
        // the recomputation below, which finds both halves in nodes_.
        parent.entries.insert(parent.entries.begin() + static_cast<std::ptrdiff_t>(path[l - 1].index + 1),
                              IndexEntry{right_key, right_number, 0});
        h.record_count += 1;
      } else {
        // The old root stays as the left child, so a new root goes above it. Its two entries are
        // both new, hence the record count rises by 2, against 1 for a split below the root.
        const std::uint16_t root = tree_.allocate();
        tree_.link_after(h.last_block, root);
        Node& top = nodes_[root];
        top.level = level + 1;
        top.entries = {IndexEntry{left_key, number, 0}, IndexEntry{right_key, right_number, 0}};
        h.index_root = root;
        h.index_levels = static_cast<std::uint8_t>(level + 1);
        h.record_count += 2;
      }
    } else if (node.entries.empty() && l > 0) {
      // The block has to leave the chain before release() puts it on the free list. Its node is
      // erased as well, or write_nodes() would write into a freed block.
      tree_.unlink(number);
      tree_.release(number);
      nodes_.erase(number);
      Node& parent = nodes_[path[l - 1].node];
      // If this was the parent's last entry, the next round frees the parent too, or resets it if
      // it is the root.
      parent.entries.erase(parent.entries.begin() + static_cast<std::ptrdiff_t>(path[l - 1].index));
      if (h.record_count > 0) h.record_count -= 1;
    } else if (node.entries.empty()) {
      // The root of an emptied tree stays, as a leaf without entries.
      node.level = 1;
      h.index_levels = 1;
    }
  }
  // Entries above level 1 hold their child's first key and the sum of its counts.
  std::vector<std::uint16_t> by_level;
  for (const auto& [number, node] : nodes_) by_level.push_back(number);
  std::sort(by_level.begin(), by_level.end(),
            [&](std::uint16_t a, std::uint16_t b) { return nodes_[a].level < nodes_[b].level; });
  // Lower levels come first, so that level 3 adds up counts of level 2 that are already corrected.
  // Children with 30 and 45 records give an entry of 75.
  for (const std::uint16_t number : by_level) {
    Node& node = nodes_[number];
    if (node.level < 2) continue;
    for (auto& entry : node.entries) {
      const auto child = nodes_.find(entry.block);
      // A child that was not loaded has not changed, so its entry keeps the key and count it has.
      if (child == nodes_.end() || child->second.entries.empty()) continue;
      entry.key = child->second.entries.front().key;
      std::uint32_t sum = 0;
      for (const auto& below : child->second.entries) sum += below.count;
      entry.count = static_cast<std::uint16_t>(std::min<std::uint32_t>(sum, 0xFFFF));
    }
  }
  write_nodes();
}

void IndexTreeEditor::write_nodes() {
  const int record_size = tree_.record_size();
  for (const auto& [number, node] : nodes_) {
    std::vector<std::uint8_t> bytes(tree_.block(number).begin(), tree_.block(number).end());
    // The header is decoded from the block as it is now, so links set by link_after() and unlink()
    // during the edit are kept.
    BlockHeader head = BlockHeader::decode(bytes);
    head.last_record_offset = BlockHeader::offset_for(static_cast<int>(node.entries.size()), record_size);
    // Clearing the area first removes entries that have moved to another node or were deleted.
    std::fill(bytes.begin() + kBlockHeaderSize, bytes.end(), 0);
    head.encode(bytes);
    for (std::size_t i = 0; i < node.entries.size(); ++i) {
      std::span<std::uint8_t> record(bytes.data() + kBlockHeaderSize + i * record_size, record_size);
      std::memcpy(record.data(), node.entries[i].key.data(),
                  std::min<std::size_t>(node.entries[i].key.size(), key_length_));
      put_entry_number(record.subspan(key_length_, 2), node.entries[i].block);
      put_entry_number(record.subspan(key_length_ + 2, 2), node.entries[i].count);
      put_entry_number(record.subspan(key_length_ + 4, 2), 0);
    }
    // Nodes loaded just to find the path often come out the same; comparing first keeps modify()
    // from marking them to be written.
    if (bytes != tree_.block(number)) tree_.modify(number) = std::move(bytes);
  }
  nodes_.clear();
}

std::vector<IndexEntry> IndexTreeEditor::leaves() {
  std::vector<IndexEntry> out;
  if (empty()) return out;
  std::vector<std::pair<std::uint16_t, int>> stack{
      {tree_.header().index_root, std::max<int>(tree_.header().index_levels, 1)}};
  std::vector<std::pair<std::uint16_t, int>> order;
  // Depth first, left to right.
  std::size_t guard = 0;
  while (!stack.empty()) {
    const auto [number, level] = stack.back();
    stack.pop_back();
    // A tree without loops cannot visit more blocks than the file has, so a higher count ends the
    // walk.
    if (++guard > tree_.blocks_in_file() + 1u)
      throw_corrupt(FilePlace{tree_.name(), number, -1}, "the index tree revisits blocks");
    const Node node = load(number, level);
    if (level == 1) {
      out.insert(out.end(), node.entries.begin(), node.entries.end());
      continue;
    }
    // Children are pushed in reverse because the stack returns the last one first: for children 2,
    // 3, 4 the push order is 4, 3, 2, and 2 is visited next.
    for (auto it = node.entries.rbegin(); it != node.entries.rend(); ++it) stack.emplace_back(it->block, level - 1);
  }
  nodes_.clear();
  return out;
}

}  // namespace tessaro::paradox

#include "copy/copy_record.h"

#include "platform/platform.h"
#include "shared/console.h"
#include "shared/dos_search.h"

namespace {

int Compare(const Str& a, const Str& b) {
  const int n = a.Len() < b.Len() ? a.Len() : b.Len();
  for (int i = 0; i < n; ++i) {
    if (a.Data()[i] != b.Data()[i]) return a.Data()[i] < b.Data()[i] ? -1 : 1;
  }
  return a.Len() - b.Len();
}

// The path as the platform takes it; false when it is no path DOS could open.
bool PathOf(const Str& path, char (&name)[kMaxPathLength + 1]) {
  if (path.Len() == 0 || path.Len() > kMaxPathLength) return false;
  for (int i = 0; i < path.Len(); ++i) name[i] = static_cast<char>(path.Data()[i]);
  name[path.Len()] = 0;
  return true;
}

}  // namespace

bool FileKeyOf(const Str& path, uint8_t* key, uint16_t& length) {
  char name[kMaxPathLength + 1];
  return PathOf(path, name) && plat::FileKey(name, key, length);
}

bool FileKeyOf(const Str& path, Str& key) {
  uint8_t bytes[plat::kFileKeyMax];
  uint16_t length = 0;
  if (!FileKeyOf(path, bytes, length)) return false;
  key = Str(bytes, length);
  return true;
}

bool OneFile(uint16_t handle, const Str& openedAs, const Str& path) {
  uint8_t keyA[plat::kFileKeyMax];
  uint8_t keyB[plat::kFileKeyMax];
  uint16_t lengthA = 0;
  uint16_t lengthB = 0;
  char name[kMaxPathLength + 1];
  if (!PathOf(openedAs, name) || !plat::OpenFileKey(handle, name, keyA, lengthA)) return false;
  if (!FileKeyOf(path, keyB, lengthB) || lengthA != lengthB) return false;
  for (uint16_t i = 0; i < lengthA; ++i) {
    if (keyA[i] != keyB[i]) return false;
  }
  return true;
}

KeyTable::~KeyTable() { plat::Free(nodes_); }

int KeyTable::Find(const Str& key) const {
  int node = root_;
  while (node != 0) {
    const int order = Compare(key, keys_[node]);
    if (order == 0) return node;
    node = order < 0 ? nodes_[node].left : nodes_[node].right;
  }
  return 0;
}

int KeyTable::HeightOf(int node) const {
  if (node == 0) return 0;
  const int left = HeightOf(nodes_[node].left);
  const int right = HeightOf(nodes_[node].right);
  return 1 + (left > right ? left : right);
}

// A left child on the node's level is turned up: the node becomes its right child.
int KeyTable::Skew(int node) {
  const int left = nodes_[node].left;
  if (left == 0 || nodes_[left].level != nodes_[node].level) return node;
  nodes_[node].left = nodes_[left].right;
  nodes_[left].right = static_cast<int16_t>(node);
  return left;
}

// Two right children in a row on the node's level: the middle one goes up a level.
int KeyTable::Split(int node) {
  const int right = nodes_[node].right;
  if (right == 0 || nodes_[right].right == 0 || nodes_[nodes_[right].right].level != nodes_[node].level) {
    return node;
  }
  nodes_[node].right = nodes_[right].left;
  nodes_[right].left = static_cast<int16_t>(node);
  ++nodes_[right].level;
  return right;
}

// At most two levels per doubling of the keys: about 30 calls deep for the most keys.
int KeyTable::Insert(int node, int slot) {
  if (node == 0) {
    nodes_[slot] = Node{0, 0, 1};
    return slot;
  }
  if (Compare(keys_[slot], keys_[node]) < 0) {
    nodes_[node].left = static_cast<int16_t>(Insert(nodes_[node].left, slot));
  } else {
    nodes_[node].right = static_cast<int16_t>(Insert(nodes_[node].right, slot));
  }
  return Split(Skew(node));
}

void KeyTable::Add(const Str& key, const Str& from) {
  if (Find(key) != 0) return;
  if (count_ + 1 > keys_.Upper()) {
    if (keys_.Upper() >= kMaxStringLength) return;  // as many slots as a list can have
    int upper = keys_.Upper() < 8 ? 8 : keys_.Upper() * 2;
    if (upper > kMaxStringLength) upper = kMaxStringLength;
    keys_.Resize(upper);
    from_.Resize(upper);
    auto* nodes = static_cast<Node*>(plat::Alloc(sizeof(Node) * (static_cast<size_t>(upper) + 1)));
    if (nodes == nullptr) FatalError(kFatalOutOfMemory);
    for (int i = 1; i <= count_; ++i) nodes[i] = nodes_[i];
    plat::Free(nodes_);
    nodes_ = nodes;
  }
  const int slot = ++count_;
  keys_[slot] = key;
  from_[slot] = from;
  root_ = Insert(root_, slot);
}

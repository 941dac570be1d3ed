#include "copy/copy_record.h"

#include "platform/platform.h"
#include "shared/console.h"
#include "shared/dos_search.h"

namespace {

// The order of two keys, byte by byte; the equal words they begin with are passed over a
// machine word at a time (the keys of one volume share its bytes).
int Compare(const Str& a, const Str& b) {
  using Word = uintptr_t __attribute__((may_alias, aligned(1)));
  const int n = a.Len() < b.Len() ? a.Len() : b.Len();
  const uint8_t* p = a.Data();
  const uint8_t* q = b.Data();
  int i = 0;
  while (n - i >= static_cast<int>(sizeof(Word)) &&
         *reinterpret_cast<const Word*>(p + i) == *reinterpret_cast<const Word*>(q + i)) {
    i += static_cast<int>(sizeof(Word));
  }
  for (; i < n; ++i) {
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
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

// The key of the file a path names; false with failure 0 when the platform can tell
// nothing of it, or with the DOS error code of a look-up the system could not carry out.
bool KeyOf(const Str& path, uint8_t* key, uint16_t& length, uint16_t& failure) {
  failure = 0;
  char name[kMaxPathLength + 1];
  return PathOf(path, name) && plat::FileKey(name, key, length, failure);
}

}  // namespace

bool FileKeyOf(const Str& path, uint8_t* key, uint16_t& length) {
  uint16_t failure = 0;
  if (KeyOf(path, key, length, failure)) return true;
  // A key the system could not look up is no sign that the file is not there: without it
  // the run cannot tell what a copy would replace.
  const int16_t number = FatalNumberOfResourceFailure(failure);
  if (number != 0) FatalError(number);
  return false;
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
  uint16_t failure = 0;
  if (!KeyOf(path, keyB, lengthB, failure)) return failure != 0;  // cannot tell: refused
  if (lengthA != lengthB) return false;
  for (uint16_t i = 0; i < lengthA; ++i) {
    if (keyA[i] != keyB[i]) return false;
  }
  return true;
}

namespace {

// A left child on the node's level is turned up: the node becomes its right child.
int Skew(KeyNode* n, int node) {
  const int left = n[node].link[0];
  if (n[left].level != n[node].level) return node;
  n[node].link[0] = n[left].link[1];
  n[left].link[1] = static_cast<int16_t>(node);
  return left;
}

// Two right children in a row on the node's level: the middle one goes up a level.
int Split(KeyNode* n, int node) {
  const int right = n[node].link[1];
  if (n[n[right].link[1]].level != n[node].level) return node;
  n[node].link[1] = n[right].link[0];
  n[right].link[0] = static_cast<int16_t>(node);
  ++n[right].level;
  return right;
}

}  // namespace

KeyTable::~KeyTable() { plat::Free(nodes_); }

int KeyTable::Find(const Str& key) const {
  int node = root_;
  while (node != 0) {
    const int order = Compare(key, keys_[node]);
    if (order == 0) return node;
    node = nodes_[node].link[order > 0];
  }
  return 0;
}

int KeyTable::HeightOf(int node) const {
  if (node == 0) return 0;
  const int left = HeightOf(nodes_[node].link[0]);
  const int right = HeightOf(nodes_[node].link[1]);
  return 1 + (left > right ? left : right);
}

// At most two levels per doubling of the keys: about 30 calls deep for the most keys.
int KeyTable::Insert(int node, int slot) {
  if (node == 0) return slot;
  const bool right = Compare(keys_[slot], keys_[node]) > 0;
  nodes_[node].link[right] = static_cast<int16_t>(Insert(nodes_[node].link[right], slot));
  return Split(nodes_, Skew(nodes_, node));
}

// A table that has grown before doubles, so that adds one at a time stay linear; a new one
// gets just what it is asked for (the DOS segment has no room to spare).
void KeyTable::Reserve(int more) {
  const int wanted = count_ + more;
  if (wanted <= keys_.Upper()) return;
  if (wanted > kMaxStringLength) FatalError(kFatalOutOfMemory);  // never a key left out
  int upper = keys_.Upper() * 2;
  if (upper < wanted) upper = wanted;
  if (upper > kMaxStringLength) upper = kMaxStringLength;
  // keys_ last, since its size is the table's room: memory that runs out on the way
  // leaves the table as it was, with room for no more than before (a test's next run in
  // the same process goes on with it).
  auto* nodes = static_cast<KeyNode*>(plat::Alloc(sizeof(KeyNode) * (static_cast<size_t>(upper) + 1)));
  if (nodes == nullptr) FatalError(kFatalOutOfMemory);
  nodes[0] = KeyNode{};
  for (int i = 1; i <= count_; ++i) nodes[i] = nodes_[i];
  plat::Free(nodes_);
  nodes_ = nodes;
  from_.Resize(upper);
  keys_.Resize(upper);
}

void KeyTable::Add(const Str& key, const Str& from) {
  if (Find(key) != 0) return;
  Reserve(1);
  const int slot = ++count_;
  keys_[slot] = key;
  from_[slot] = from;
  nodes_[slot] = KeyNode{{0, 0}, 1, 0};
  root_ = Insert(root_, slot);
}

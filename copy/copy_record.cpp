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

int KeyTable::Seek(const Str& key) const {
  int low = 1;
  int high = count_ + 1;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (Compare(keys_[middle], key) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

int KeyTable::Find(const Str& key) const {
  const int at = Seek(key);
  return at <= count_ && Compare(keys_[at], key) == 0 ? at : 0;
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
  keys_.Resize(upper);
  from_.Resize(upper);
}

void KeyTable::Add(const Str& key, const Str& from) {
  const int at = Seek(key);
  if (at <= count_ && Compare(keys_[at], key) == 0) return;
  Reserve(1);
  for (int i = count_; i >= at; --i) {
    keys_[i + 1] = static_cast<Str&&>(keys_[i]);
    from_[i + 1] = static_cast<Str&&>(from_[i]);
  }
  keys_[at] = key;
  from_[at] = from;
  ++count_;
}

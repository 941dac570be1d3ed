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

}  // namespace

bool FileKeyOf(const Str& path, uint8_t* key, uint16_t& length) {
  if (path.Len() == 0 || path.Len() > kMaxPathLength) return false;  // no file DOS could open
  char name[kMaxPathLength + 1];
  for (int i = 0; i < path.Len(); ++i) name[i] = static_cast<char>(path.Data()[i]);
  name[path.Len()] = 0;
  return plat::FileKey(name, key, length);
}

bool FileKeyOf(const Str& path, Str& key) {
  uint8_t bytes[plat::kFileKeyMax];
  uint16_t length = 0;
  if (!FileKeyOf(path, bytes, length)) return false;
  key = Str(bytes, length);
  return true;
}

bool OneFile(const Str& a, const Str& b) {
  uint8_t keyA[plat::kFileKeyMax];
  uint8_t keyB[plat::kFileKeyMax];
  uint16_t lengthA = 0;
  uint16_t lengthB = 0;
  if (!FileKeyOf(a, keyA, lengthA) || !FileKeyOf(b, keyB, lengthB) || lengthA != lengthB) return false;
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

void KeyTable::Release() {
  keys_.Release();
  from_.Release();
  count_ = 0;
}

bool KeyTable::Add(const Str& key, const Str& from) {
  const int at = Seek(key);
  if (at <= count_ && Compare(keys_[at], key) == 0) return true;
  // from_ grows after keys_, so it never has more slots.
  if (count_ + 1 > from_.Upper()) {
    if (count_ >= kMaxStringLength) return true;  // as many slots as a list can have
    int upper = count_ < 8 ? 8 : count_ * 2;
    if (upper > kMaxStringLength) upper = kMaxStringLength;
    if (!keys_.TryResize(upper) || !from_.TryResize(upper)) return false;
  }
  for (int i = count_; i >= at; --i) {
    keys_[i + 1] = static_cast<Str&&>(keys_[i]);
    from_[i + 1] = static_cast<Str&&>(from_[i]);
  }
  keys_[at] = key;
  from_[at] = from;
  ++count_;
  return true;
}

bool KeyTable::TakeAll(KeyTable& other) {
  for (int j = 1; j <= other.count_; ++j) {
    if (!Add(other.keys_[j], other.from_[j])) return false;
  }
  other.Clear();
  return true;
}

void RunRecord::Reset() {
  earlier_.Release();
  project_.Release();
  shared_ = 0;
  oneProject_ = false;
  merging_ = false;
}

void RunRecord::NextProject() {
  if (!oneProject_) {
    // The merge's own memory cannot be given back while it runs: it fails instead.
    merging_ = true;
    const bool taken = earlier_.TakeAll(project_);
    merging_ = false;
    if (!taken) GiveBack();
  }
  project_.Clear();
  shared_ = 0;
}

bool RunRecord::WroteFromAnother(const Str& dest, bool sourceKnown, const Str& source) const {
  const KeyTable* const tables[2] = {&project_, &earlier_};
  for (const KeyTable* table : tables) {
    const int at = table->Find(dest);
    if (at != 0) return !(sourceKnown && table->From(at) == source);
  }
  return false;
}

void RunRecord::Add(const Str& dest, const Str& source) {
  if (project_.Find(dest) != 0) return;  // the first copy's source stays
  const bool earlier = earlier_.Find(dest) != 0;
  // At most 32767 destinations in all, as many as a list has slots.
  if (!earlier && earlier_.Count() + project_.Count() - shared_ >= kMaxStringLength) return;
  // Memory short even after the earlier projects' copies were given back ends the tool.
  if (!project_.Add(dest, source)) FatalError(kOutOfMemory);
  if (earlier && !oneProject_) ++shared_;
}

bool RunRecord::GiveBack() {
  if (merging_ || oneProject_) return false;
  oneProject_ = true;
  earlier_.Release();
  shared_ = 0;
  return true;
}

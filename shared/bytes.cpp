/*
 * Holds counted byte strings and arrays of them in blocks taken from plat::Alloc and handed back
 * through plat::Free. Constructors, assignments and concatenation build text through Append, which
 * checks the length limit, has Reserve make room and then copies. Each Str owns its block alone:
 * copies duplicate the bytes, moves hand the block over. StrList builds and destroys its slots by
 * hand inside one raw block. Exceeding a limit or running out of memory ends in FatalError, and
 * the code after such a call relies on it not returning.
 */
#include "shared/bytes.h"

#include <new>

#include "platform/platform.h"
#include "shared/console.h"

namespace {

int TextLength(const char* text) {
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

void CopyBytes(uint8_t* to, const uint8_t* from, int count) {
  for (int i = 0; i < count; ++i) to[i] = from[i];
}

}  // namespace

Str::Str(const char* text) { Append(text); }

Str::Str(const uint8_t* bytes, int length) { Append(bytes, length); }

Str::Str(const Str& other) { Append(other); }

Str::Str(Str&& other) noexcept
    : data_(other.data_), length_(other.length_), capacity_(other.capacity_) {
  // The source must let go of the block, or both destructors would free it.
  other.data_ = nullptr;
  other.length_ = other.capacity_ = 0;
}

Str& Str::operator=(const Str& other) {
  if (this != &other) {
    // Only the length is reset, so a block that is already large enough is used again.
    length_ = 0;
    Append(other);
  }
  return *this;
}

Str& Str::operator=(Str&& other) noexcept {
  if (this != &other) {
    plat::Free(data_);
    data_ = other.data_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.length_ = other.capacity_ = 0;
  }
  return *this;
}

Str::~Str() { plat::Free(data_); }

Str Str::Spaces(int count) {
  Str s;
  s.Reserve(count);
  uint8_t* const at = s.data_;  // held apart: a store through data_ could be one to data_ itself
  for (int i = 0; i < count; ++i) at[i] = ' ';
  s.length_ = count;
  return s;
}

void Str::Reserve(int capacity) {
  if (capacity > kMaxStringLength) FatalError(kFatalIllegalFunctionCall);
  if (capacity <= capacity_) return;
  // Grow exactly for the first allocation (most strings are built once), with
  // room to spare afterwards so that appends in a loop stay linear.
  int wanted = capacity_ == 0 ? capacity : capacity + capacity / 2;
  // Growth by half stops at the limit: a request for 30000 would give 45000 and is cut to 32767.
  if (wanted > kMaxStringLength) wanted = kMaxStringLength;
  auto* fresh = static_cast<uint8_t*>(plat::Alloc(static_cast<size_t>(wanted)));
  if (fresh == nullptr) FatalError(kFatalOutOfStringSpace);
  CopyBytes(fresh, data_, length_);
  plat::Free(data_);
  data_ = fresh;
  capacity_ = wanted;
}

Str& Str::Append(const uint8_t* bytes, int count) {
  if (count <= 0) return *this;
  // Compared by subtraction, so that a huge count cannot overflow the sum: at length 32760, 7 more
  // bytes pass and 8 are fatal.
  if (count > kMaxStringLength - length_) FatalError(kFatalIllegalFunctionCall);
  Reserve(length_ + count);
  CopyBytes(data_ + length_, bytes, count);
  length_ += count;
  return *this;
}

Str& Str::Append(const Str& other) {
  // Reserve may free the old block before the bytes are copied, so a string appended to itself is
  // read from a copy.
  if (&other == this) {
    Str copy(other);
    return Append(copy.data_, copy.length_);
  }
  return Append(other.data_, other.length_);
}

Str& Str::Append(const char* text) {
  return Append(reinterpret_cast<const uint8_t*>(text), TextLength(text));
}

Str Str::Left(int count) const {
  if (count > length_) count = length_;
  return Str(data_, count < 0 ? 0 : count);
}

Str Str::Mid(int position, int count) const {
  if (position < 1 || position > length_ || count <= 0) return Str();
  // With 5 bytes, position 4 and count 10, the count becomes 2.
  if (count > length_ - position + 1) count = length_ - position + 1;
  return Str(data_ + position - 1, count);
}

int Str::Find(const char* needle) const {
  const int n = TextLength(needle);
  // An empty needle is found at position 1, even in an empty string.
  for (int i = 0; i + n <= length_; ++i) {
    int k = 0;
    while (k < n && data_[i + k] == static_cast<uint8_t>(needle[k])) ++k;
    if (k == n) return i + 1;
  }
  return 0;
}

int Str::FindByteFrom(uint8_t byte, int position) const {
  for (int i = position < 1 ? 0 : position - 1; i < length_; ++i) {
    if (data_[i] == byte) return i + 1;
  }
  return 0;
}

bool Str::operator==(const char* text) const {
  const int n = TextLength(text);
  if (n != length_) return false;
  for (int i = 0; i < n; ++i) {
    if (data_[i] != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

bool Str::operator==(const Str& other) const {
  if (other.length_ != length_) return false;
  for (int i = 0; i < length_; ++i) {
    if (data_[i] != other.data_[i]) return false;
  }
  return true;
}

Str operator+(const Str& a, const Str& b) {
  Str s(a);
  s.Append(b);
  return s;
}

StrList::~StrList() {
  for (int i = 0; i <= upper_ && slots_ != nullptr; ++i) slots_[i].~Str();
  plat::Free(slots_);
}

void StrList::Resize(int upper) {
  if (upper < 0) upper = 0;
  const size_t bytes = sizeof(Str) * (static_cast<size_t>(upper) + 1);
  // Slot counts are bounded by 16-bit sizes on DOS: refuse what cannot be addressed.
  if (upper > kMaxStringLength || bytes / sizeof(Str) != static_cast<size_t>(upper) + 1) {
    FatalError(kFatalOutOfMemory);
  }
  auto* fresh = static_cast<Str*>(plat::Alloc(bytes));
  if (fresh == nullptr) FatalError(kFatalOutOfMemory);
  // A list without slots has upper_ at -1, so nothing is moved from the null array.
  const int kept = upper_ < upper ? upper_ : upper;
  for (int i = 0; i <= upper; ++i) {
    new (&fresh[i]) Str();
    // Moving empties the old slot, so the destructors below free only the strings cut off by
    // shrinking.
    if (i <= kept) fresh[i] = static_cast<Str&&>(slots_[i]);
  }
  for (int i = 0; i <= upper_ && slots_ != nullptr; ++i) slots_[i].~Str();
  plat::Free(slots_);
  slots_ = fresh;
  upper_ = upper;
}

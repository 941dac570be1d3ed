// The system's own byte strings and string arrays. Memory comes from the platform's
// allocator; running out of it is the fatal "Out of string space" (strings) or
// "Out of memory" (arrays), as the report of the console writer tells it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMaxStringLength = 32767;

// What the system can give back when memory runs out: an allocation that finds no memory
// calls it and, when it answers that it freed something, tries once more. It never
// allocates, and nothing it frees may be in use while memory is allocated.
void SetMemoryGiveBack(bool (*giveBack)());

// A length-counted byte string in the DOS code page, 0 to 32767 bytes. Positions
// count from 1, as everywhere in the system.
class Str {
 public:
  Str() = default;
  Str(const char* text);  // NOLINT: literals convert, so that a message reads as its text
  Str(const uint8_t* bytes, int length);
  Str(const Str& other);
  Str(Str&& other) noexcept;
  Str& operator=(const Str& other);
  Str& operator=(Str&& other) noexcept;
  ~Str();

  static Str Spaces(int count);

  int Len() const { return length_; }
  bool Empty() const { return length_ == 0; }
  const uint8_t* Data() const { return data_; }
  uint8_t* Data() { return data_; }
  uint8_t At(int position) const { return data_[position - 1]; }
  uint8_t Last() const { return data_[length_ - 1]; }

  Str& Append(const Str& other);
  Str& Append(const char* text);
  Str& Append(const uint8_t* bytes, int count);
  Str Left(int count) const;               // the first count characters
  Str Mid(int position, int count) const;  // count characters from position on

  // Position (from 1) of the first occurrence of needle, 0 when there is none.
  int Find(const char* needle) const;
  int FindByte(uint8_t byte) const { return FindByteFrom(byte, 1); }
  int FindByteFrom(uint8_t byte, int position) const;
  bool Contains(const char* needle) const { return Find(needle) != 0; }
  bool operator==(const char* text) const;
  bool operator==(const Str& other) const;

 private:
  void Reserve(int capacity);
  uint8_t* data_ = nullptr;
  int length_ = 0;
  int capacity_ = 0;
};

Str operator+(const Str& a, const Str& b);

// An array of strings with slots 0 to Upper().
class StrList {
 public:
  StrList() = default;
  explicit StrList(int upper) { Resize(upper); }
  StrList(const StrList&) = delete;
  StrList& operator=(const StrList&) = delete;
  ~StrList();

  // Slots 0 to upper; slots kept keep their strings, new slots are empty.
  void Resize(int upper);
  // The same, but false when memory is refused (the list is then as it was).
  bool TryResize(int upper);
  // No slots at all, their memory given back.
  void Release();
  int Upper() const { return slots_ == nullptr ? -1 : upper_; }
  Str& operator[](int index) { return slots_[index]; }
  const Str& operator[](int index) const { return slots_[index]; }

 private:
  Str* slots_ = nullptr;
  int upper_ = -1;
};

// What a copy run must not overwrite and what it has written, by file key (the
// platform's identity of a file, whatever the spelling of its path).
#pragma once

#include "shared/bytes.h"

// The key of the file a path names; false when the platform can tell nothing of it.
bool FileKeyOf(const Str& path, uint8_t* key, uint16_t& length);
bool FileKeyOf(const Str& path, Str& key);
// Whether the file open on handle (opened by openedAs) is the file path names: both have
// keys, and the keys are equal.
bool OneFile(uint16_t handle, const Str& openedAs, const Str& path);

// Keys kept in byte order, each with a second key beside it (the file a destination was
// written from), found by binary search: a project may list thousands of members.
class KeyTable {
 public:
  void Clear() { count_ = 0; }
  // Slots for more keys beyond those held, taken now: an Add within them takes no memory
  // for the table itself. The table holds up to 32767 keys, as many as a list has slots:
  // asked for more, the tool ends with the fatal report for "Out of memory", as it does
  // when the memory is not there.
  void Reserve(int more);
  // Adds key with its companion; a key already there keeps its first companion.
  void Add(const Str& key, const Str& from);
  // The position of key, or 0 when it is not there.
  int Find(const Str& key) const;
  const Str& From(int position) const { return from_[position]; }

 private:
  // The first position whose key is not below key (count_ + 1 when none).
  int Seek(const Str& key) const;
  StrList keys_;
  StrList from_;
  int count_ = 0;
};

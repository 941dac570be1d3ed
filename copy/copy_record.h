// What a copy run must not overwrite and what it has written, by file key (the
// platform's identity of a file, whatever the spelling of its path).
#pragma once

#include "shared/bytes.h"

// The key of the file a path names, at most plat::kFileKeyMax bytes; false when the
// platform can tell nothing of it.
bool FileKeyOf(const Str& path, uint8_t* key, uint16_t& length);
bool FileKeyOf(const Str& path, Str& key);
// Whether two paths name one file: both have keys, and the keys are equal.
bool OneFile(const Str& a, const Str& b);

// Keys kept in byte order, each with a second key beside it (the file a destination was
// written from), found by binary search: a project may list thousands of members.
class KeyTable {
 public:
  void Clear() { count_ = 0; }
  // Empty, every slot's memory given back too.
  void Release();
  // Adds key with its companion; a key already there keeps its first companion. The
  // table holds up to 32767 keys, as many as a list has slots; it takes no more. False
  // when memory for more slots was refused (nothing is added then).
  bool Add(const Str& key, const Str& from);
  // Adds the keys of other with their companions, as Add does; other is left empty. False
  // when memory for more slots was refused.
  bool TakeAll(KeyTable& other);
  // The position of key, or 0 when it is not there.
  int Find(const Str& key) const;
  const Str& From(int position) const { return from_[position]; }
  int Count() const { return count_; }

 private:
  // The first position whose key is not below key (count_ + 1 when none).
  int Seek(const Str& key) const;
  StrList keys_;
  StrList from_;
  int count_ = 0;
};

// What a run has written: each destination's key with the key of the file it was written
// from. It keeps the whole run's copies as far as memory allows; once memory runs short,
// it gives back the earlier projects' copies and keeps one project's from then on.
class RunRecord {
 public:
  // Forgets everything: a new run (the fallback to one project included) begins.
  void Reset();
  // The next project begins: the copies of the one before join the earlier projects'.
  void NextProject();
  // Whether the run wrote the destination of key dest from another file than the one of
  // key source (sourceKnown false: a source without a key, another file than any).
  bool WroteFromAnother(const Str& dest, bool sourceKnown, const Str& source) const;
  // Notes a copy.
  void Add(const Str& dest, const Str& source);
  // Gives back the memory of the earlier projects' copies and keeps one project's from
  // then on; false when that is done already (for SetMemoryGiveBack).
  bool GiveBack();

 private:
  KeyTable earlier_;  // the projects before this one
  KeyTable project_;  // this project's copies, also those of keys in earlier_
  int shared_ = 0;    // keys in both tables
  bool oneProject_ = false;
  bool merging_ = false;
};

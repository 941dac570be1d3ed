// What a copy run must not overwrite and what it has written, by file key (the
// platform's identity of a file, whatever the spelling of its path).
#pragma once

#include "shared/bytes.h"

// The key of the file a path names; false when the platform can tell nothing of it. A key
// the system could not look up (no free handle, no memory) ends the run with the fatal
// report that names the cause.
bool FileKeyOf(const Str& path, uint8_t* key, uint16_t& length);
bool FileKeyOf(const Str& path, Str& key);
// Whether the file open on handle (opened by openedAs) is the file path names: both have
// keys, and the keys are equal; true too when the system could not look path up (no free
// handle, no memory), since then it may be.
bool OneFile(uint16_t handle, const Str& openedAs, const Str& path);

// A node of a KeyTable's tree: the slots below it (0 for none; slot 0 is a node of level 0
// that stands for none, so that no step needs to test for it), and its level.
struct KeyNode {
  int16_t link[2];  // left, right
  int16_t level;    // 1 for a leaf
  int16_t spare;    // eight bytes: a slot's node is found by a shift
};

// Keys, each with a second key beside it (the file a destination was written from), kept
// in slots in the order they came and found through a balanced search tree over the slots
// (an AA tree: a left child is a level below its parent, a right child on its parent's
// level at most once in a row), so that an insert moves no key: a project may list
// thousands of members.
class KeyTable {
 public:
  KeyTable() = default;
  KeyTable(const KeyTable&) = delete;
  KeyTable& operator=(const KeyTable&) = delete;
  ~KeyTable();
  void Clear() {
    count_ = 0;
    root_ = 0;
  }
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
  // The most nodes on a path from the top (tests: at most twice the binary logarithm).
  int Height() const { return HeightOf(root_); }

 private:
  int HeightOf(int node) const;
  // The subtree at node with slot inserted, rebalanced: its new top.
  int Insert(int node, int slot);
  StrList keys_;
  StrList from_;
  KeyNode* nodes_ = nullptr;  // beside each slot of keys_
  int count_ = 0;
  int root_ = 0;
};

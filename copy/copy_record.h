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

// Keys, each with a second key beside it (the file a destination was written from), kept
// in slots in the order they came and found through a balanced search tree over the slots
// (an AA tree: each node has a level; a left child is a level below, a right child at
// most one right grandchild on its level), so that an insert moves no key: a project may
// list thousands of members.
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
  // Adds key with its companion; a key already there keeps its first companion. The
  // table holds up to 32767 keys, as many as a list has slots; it takes no more.
  void Add(const Str& key, const Str& from);
  // The position of key, or 0 when it is not there.
  int Find(const Str& key) const;
  const Str& From(int position) const { return from_[position]; }
  // The most nodes on a path from the top (tests: at most twice the binary logarithm).
  int Height() const { return HeightOf(root_); }

 private:
  int HeightOf(int node) const;
  struct Node {
    int16_t left, right;  // slots, 0 for none
    int16_t level;        // 1 for a leaf
  };
  // The subtree at node with slot inserted, rebalanced: its new top.
  int Insert(int node, int slot);
  int Skew(int node);
  int Split(int node);
  StrList keys_;
  StrList from_;
  Node* nodes_ = nullptr;  // beside each slot of keys_
  int count_ = 0;
  int root_ = 0;
};

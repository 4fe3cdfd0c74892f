// SPDX-License-Identifier: BSD-2-Clause-Patent
// A vector's storage kept from one object of a thread to the next of its kind. The
// fuzz harnesses build a board and a firmware session per boot, and each vector a
// device or the session grows again from nothing is a run of allocations, dear
// under AddressSanitizer. `Member` names the vector (a pointer to the member), so
// each member has a spare of its own.
#pragma once

#include <vector>

namespace sim {

template <auto Member, typename T>
std::vector<T> &SpareOf() {
  thread_local std::vector<T> spare;
  return spare;
}

// For a constructor: `v` (empty) takes the spare's storage.
template <auto Member, typename T>
void TakeSpare(std::vector<T> &v) {
  v.swap(SpareOf<Member, T>());
  v.clear();
}

// For a destructor: `v`'s storage becomes the spare, if it is the larger.
template <auto Member, typename T>
void KeepAsSpare(std::vector<T> &v) {
  v.clear();
  if (v.capacity() > SpareOf<Member, T>().capacity()) v.swap(SpareOf<Member, T>());
}

// The same for a member that many objects of a thread hold at once (each device's
// entry in a board's figures): a pool of spares, one per object given back.
template <auto Member, typename T>
std::vector<std::vector<T>> &SparePoolOf() {
  thread_local std::vector<std::vector<T>> pool;
  return pool;
}

template <auto Member, typename T>
void TakeSpareFromPool(std::vector<T> &v) {
  std::vector<std::vector<T>> &pool = SparePoolOf<Member, T>();
  if (pool.empty()) return;
  v.swap(pool.back());
  pool.pop_back();
  v.clear();
}

template <auto Member, typename T>
void KeepInSparePool(std::vector<T> &v) {
  if (v.capacity() == 0) return;
  v.clear();
  SparePoolOf<Member, T>().push_back(std::move(v));
}

}  // namespace sim

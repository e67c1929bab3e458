// Which address speaks for each piste: the Cyrano listener's memory of the
// source address (no port) of the last datagram that named a piste, looked
// up when the page sends to that piste.
//
// Any host on the machine's subnets can name pistes, and a piste is any
// text a datagram carries, so the map is bounded: once it holds `capacity`
// pistes, a new one makes it forget the piste heard least recently. An
// apparatus in use speaks every few seconds, so it stays known however many
// other pistes are named.
//
// Not locked itself: its listener keeps it behind a lock of its own.
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vanto {

// Far more pistes than a venue has, and at most this many datagram-sized
// names in memory.
inline constexpr std::size_t kCyranoMaxPistes = 256;

class CyranoPisteMap {
 public:
  // `capacity` must be at least 1.
  explicit CyranoPisteMap(std::size_t capacity = kCyranoMaxPistes);
  // Keys are views into the entries' own texts: never copied or moved.
  CyranoPisteMap(const CyranoPisteMap&) = delete;
  CyranoPisteMap& operator=(const CyranoPisteMap&) = delete;

  // The sender of `piste`, which counts as heard now; a piste not known yet
  // is added with an empty sender, the least recently heard one forgotten
  // first when the map is full. As std::map's, so `map[piste] = address`
  // records a datagram.
  std::string& operator[](std::string_view piste);

  // The sender last heard for `piste` (exact text); looking does not count
  // as hearing it.
  std::optional<std::string> sender_of(std::string_view piste) const;

  std::size_t size() const noexcept { return order_.size(); }
  std::size_t capacity() const noexcept { return capacity_; }

  // Forgets every piste and gives their memory back.
  void clear();

 private:
  using Entry = std::pair<std::string, std::string>;  // piste, sender

  const std::size_t capacity_;
  std::list<Entry> order_;                                                  // most recently heard first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // views of the pistes in order_
};

}  // namespace vanto

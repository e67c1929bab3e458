// The open connections of one serve task and the limits they share
// (server_limits.h): how many are open, which of them wait for a request
// and since when, how many event streams are open and how much of the body
// budget each holds. When a cap is reached it chooses whom to end: the
// connections that have waited longest, never one whose request is being
// handled or whose reply or stream is being written.
//
// Thread-safe. Its mutex guards the table; a connection marks its own
// slot's waiting without it. It never calls into a connection with its
// mutex held.
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "local_server/http/server_limits.h"

namespace vanto::http {

class Connection;

class ConnectionTable {
 public:
  // One open connection as the limits see it.
  struct Slot {
    // Nanoseconds of the steady clock since the connection waits for a
    // request (idle, its header or its body); 0 while it is busy or
    // streaming. Set by the connection; read and cleared here.
    std::atomic<std::int64_t> waiting_since{0};
    std::uint64_t id = 0;
    std::weak_ptr<Connection> connection;  // set once, right after the admission
    std::size_t body_bytes = 0;            // guarded by the table's mutex
    std::size_t body_wanted = 0;           // guarded by the table's mutex; room waited for
    bool streaming = false;                // guarded by the table's mutex
    bool asked_to_end = false;             // guarded by the table's mutex; an eviction is on its way
  };

  // Reads the process's open-file limit and the descriptors open now, and
  // shrinks the caps to fit them.
  explicit ConnectionTable(const ServerLimits& limits);
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  std::size_t connection_cap() const noexcept { return connection_cap_; }
  std::size_t stream_cap() const noexcept { return stream_cap_; }

  // For the socket `fd` just accepted: its slot (waiting from now), or null
  // when it is to be closed at once: fewer descriptors than the reserve are
  // left, or the cap is reached and no connection waits. At the cap the one
  // that has waited longest is asked to end.
  std::shared_ptr<Slot> admit(int fd);
  // Names the connection made for an admitted slot.
  void attach(Slot& slot, std::weak_ptr<Connection> connection);
  // The connection of `slot` has ended: its body room and stream go back.
  void release(const std::shared_ptr<Slot>& slot);
  // The connection asked to end was busy by then and stays.
  void end_declined(Slot& slot);

  // Whether one more event stream may open; counted on the slot until it
  // closes or the connection ends.
  bool open_stream(Slot& slot);
  void close_stream(Slot& slot);

  // Reserves `bytes` of the body budget for the request of `slot`. When the
  // budget is short, the connections that have read a body the longest are
  // asked to end until their room would cover every body waiting for room;
  // false until there is room (ask again, or give up).
  bool reserve_body(Slot& slot, std::size_t bytes);
  void give_up_body(Slot& slot);
  void release_body(Slot& slot);

  // Every open connection (for the stop), and what they hold.
  std::vector<std::shared_ptr<Connection>> connections();
  std::size_t size();
  std::size_t streams();
  std::size_t body_bytes();

 private:
  // With mutex_ held: the waiting slot (holding a body, with `with_body`)
  // that has waited longest, since before `before`, and is not yet asked to
  // end; null when none.
  Slot* longest_waiting(bool with_body, const Slot* except,
                        std::int64_t before = std::numeric_limits<std::int64_t>::max());

  const ServerLimits limits_;
  rlim_t descriptor_limit_ = RLIM_INFINITY;  // the soft RLIMIT_NOFILE
  std::size_t connection_cap_ = 0;
  std::size_t stream_cap_ = 0;

  std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::shared_ptr<Slot>> open_;  // guarded by mutex_
  std::uint64_t next_id_ = 0;                                      // guarded by mutex_
  std::size_t ending_ = 0;       // guarded by mutex_; slots asked to end, not yet gone
  std::size_t streams_ = 0;      // guarded by mutex_
  std::size_t body_bytes_ = 0;   // guarded by mutex_; reserved by all slots
  std::size_t body_ending_ = 0;  // guarded by mutex_; of that, held by slots asked to end
  std::size_t body_wanted_ = 0;  // guarded by mutex_; waited for by slots without room yet
};

// Nanoseconds of the steady clock, never 0.
std::int64_t waiting_mark() noexcept;

}  // namespace vanto::http

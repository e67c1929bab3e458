#include "local_server/http/connection_table.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "local_server/http/connection.h"

namespace vanto::http {

namespace {

// Descriptors left between the connection cap and the reserve for
// connections that take the place of others (see ConnectionTable()).
constexpr std::size_t kTransientDescriptors = 64;

std::size_t open_descriptors() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    ::closedir(d);
  }
  return n;
}

// Asks each connection to end if it still waits, outside the table's lock.
void ask_to_end(const std::vector<std::weak_ptr<Connection>>& connections) {
  for (const auto& weak : connections) {
    if (auto c = weak.lock()) c->end_if_waiting();
  }
}

}  // namespace

std::int64_t waiting_mark() noexcept {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return std::max<std::int64_t>(ns, 1);
}

ConnectionTable::ConnectionTable(const ServerLimits& limits) : limits_(limits) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) descriptor_limit_ = files.rlim_cur;
  connection_cap_ = limits.max_connections;
  stream_cap_ = limits.max_event_streams;
  if (descriptor_limit_ != RLIM_INFINITY) {
    const rlim_t taken = static_cast<rlim_t>(open_descriptors() + limits.reserved_descriptors);
    const auto room = static_cast<std::size_t>(descriptor_limit_ > taken ? descriptor_limit_ - taken : 0);
    // At the cap a newcomer holds its descriptor before the one it replaces
    // has let go of its own: a burst of them must stay clear of the reserve.
    const std::size_t held = room > kTransientDescriptors ? room - kTransientDescriptors : room / 2;
    if (held < connection_cap_) {
      // Streams never take every connection: requests need some too.
      connection_cap_ = held;
      stream_cap_ = std::min(stream_cap_, held / 2);
    }
  }
}

ConnectionTable::Slot* ConnectionTable::longest_waiting(bool with_body, const Slot* except, std::int64_t before) {
  Slot* best = nullptr;
  std::int64_t best_since = before;
  for (const auto& [id, slot] : open_) {
    if (slot.get() == except || slot->asked_to_end || (with_body && slot->body_bytes == 0)) continue;
    const std::int64_t since = slot->waiting_since.load(std::memory_order_relaxed);
    if (since != 0 && since < best_since) {
      best = slot.get();
      best_since = since;
    }
  }
  return best;
}

std::shared_ptr<ConnectionTable::Slot> ConnectionTable::admit(int fd) {
  // Descriptors are handed out lowest first: this one's number is at least
  // the count of those in use.
  if (descriptor_limit_ != RLIM_INFINITY && fd >= 0 &&
      static_cast<rlim_t>(fd) + limits_.reserved_descriptors >= descriptor_limit_) {
    return nullptr;
  }
  std::vector<std::weak_ptr<Connection>> to_end;
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(mutex_);
    if (open_.size() - ending_ >= connection_cap_) {
      Slot* oldest = longest_waiting(false, nullptr);
      if (!oldest) return nullptr;
      oldest->asked_to_end = true;
      ++ending_;
      body_ending_ += oldest->body_bytes;
      to_end.push_back(oldest->connection);
    }
    slot->id = next_id_++;
    slot->waiting_since.store(waiting_mark(), std::memory_order_relaxed);
    open_.emplace(slot->id, slot);
  }
  ask_to_end(to_end);
  return slot;
}

void ConnectionTable::attach(Slot& slot, std::weak_ptr<Connection> connection) {
  std::lock_guard lock(mutex_);
  slot.connection = std::move(connection);
}

void ConnectionTable::release(const std::shared_ptr<Slot>& slot) {
  std::lock_guard lock(mutex_);

  if (slot->asked_to_end) {
    slot->asked_to_end = false;
    --ending_;
    body_ending_ -= slot->body_bytes;
  }
  body_bytes_ -= slot->body_bytes;
  slot->body_bytes = 0;
  body_wanted_ -= std::exchange(slot->body_wanted, 0);
  if (slot->streaming) {
    slot->streaming = false;
    --streams_;
  }
  open_.erase(slot->id);
}

void ConnectionTable::end_declined(Slot& slot) {
  std::lock_guard lock(mutex_);
  if (!slot.asked_to_end) return;
  slot.asked_to_end = false;
  --ending_;
  body_ending_ -= slot.body_bytes;
}

bool ConnectionTable::open_stream(Slot& slot) {
  std::lock_guard lock(mutex_);
  if (slot.streaming) return true;
  if (streams_ >= stream_cap_) return false;
  ++streams_;
  slot.streaming = true;
  return true;
}

void ConnectionTable::close_stream(Slot& slot) {
  std::lock_guard lock(mutex_);
  if (!slot.streaming) return;
  slot.streaming = false;
  --streams_;
}

bool ConnectionTable::reserve_body(Slot& slot, std::size_t bytes) {
  const std::size_t budget = limits_.body_budget;
  if (bytes > budget) return false;
  std::vector<std::weak_ptr<Connection>> to_end;
  {
    std::lock_guard lock(mutex_);
    if (body_bytes_ + bytes <= budget) {
      body_wanted_ -= std::exchange(slot.body_wanted, 0);
      body_bytes_ += bytes;
      slot.body_bytes += bytes;
      if (slot.asked_to_end) body_ending_ += bytes;
      return true;
    }
    if (slot.body_wanted == 0) {
      slot.body_wanted = bytes;
      body_wanted_ += bytes;
    }
    // The room of those already asked to end comes back soon; ask more
    // only for what it does not cover of every waiting body's. A body ends
    // only bodies that have waited longer than itself: a stalled one that
    // found no room must not end a quick request that came after it.
    const std::int64_t mine = slot.waiting_since.load(std::memory_order_relaxed);
    const std::int64_t before = mine != 0 ? mine : std::numeric_limits<std::int64_t>::max();
    while (body_bytes_ - body_ending_ + body_wanted_ > budget) {
      Slot* oldest = longest_waiting(true, &slot, before);
      if (!oldest) break;
      oldest->asked_to_end = true;
      ++ending_;
      body_ending_ += oldest->body_bytes;
      to_end.push_back(oldest->connection);
    }
  }
  ask_to_end(to_end);
  return false;
}

void ConnectionTable::give_up_body(Slot& slot) {
  std::lock_guard lock(mutex_);
  body_wanted_ -= std::exchange(slot.body_wanted, 0);
}

void ConnectionTable::release_body(Slot& slot) {
  std::lock_guard lock(mutex_);
  body_bytes_ -= slot.body_bytes;
  if (slot.asked_to_end) body_ending_ -= slot.body_bytes;
  slot.body_bytes = 0;
}

std::vector<std::shared_ptr<Connection>> ConnectionTable::connections() {
  std::vector<std::shared_ptr<Connection>> out;
  std::lock_guard lock(mutex_);
  out.reserve(open_.size());
  for (const auto& [id, slot] : open_) {
    if (auto c = slot->connection.lock()) out.push_back(std::move(c));
  }
  return out;
}

std::size_t ConnectionTable::size() {
  std::lock_guard lock(mutex_);
  return open_.size();
}

std::size_t ConnectionTable::streams() {
  std::lock_guard lock(mutex_);
  return streams_;
}

std::size_t ConnectionTable::body_bytes() {
  std::lock_guard lock(mutex_);
  return body_bytes_;
}

}  // namespace vanto::http

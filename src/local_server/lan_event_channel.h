// The broadcast channel of one run's LAN events: one sending side held by
// the server state, any number of receiving ends (one per event stream).
//
// The channel keeps the last kLanEventCapacity messages. A receiving end
// gets every message sent after it subscribed, in order; one that fell
// further behind first learns how many it missed and then continues with
// the oldest message still kept. Sending never waits for a receiver and
// never fails. When the sending side goes, every receiving end sees the
// channel closed once it has read what is kept.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "local_server/lan_event.h"

namespace vanto {

inline constexpr std::size_t kLanEventCapacity = 128;

namespace detail {
struct LanEventRing;
}

// What one receive yields: a message, a count of missed messages, or the
// end of the channel.
struct LanReceived {
  std::optional<LanEvent> event;
  std::uint64_t missed = 0;  // > 0: this many were lost; the next receive goes on with the oldest kept
  bool closed = false;       // the sender is gone (or the wait was cancelled)
};

class LanEventReceiver {
 public:
  explicit LanEventReceiver(std::shared_ptr<detail::LanEventRing> ring, std::uint64_t next)
      : ring_(std::move(ring)), next_(next) {}

  // The next message without waiting; nothing when none is there yet.
  std::optional<LanReceived> try_receive();
  // The next message, waiting for one. A cancelled wait (the stream ends)
  // yields `closed`.
  boost::asio::awaitable<LanReceived> receive();

 private:
  boost::asio::awaitable<bool> wait_for_message();  // true when cancelled

  std::shared_ptr<detail::LanEventRing> ring_;
  std::uint64_t next_;  // sequence number of the next message this end reads
};

class LanEventSender {
 public:
  LanEventSender();
  ~LanEventSender();  // closes the channel
  LanEventSender(const LanEventSender&) = delete;
  LanEventSender& operator=(const LanEventSender&) = delete;

  // Hands the message to every receiving end; dropped when there is none.
  void send(LanEvent event) const;
  // A receiving end that starts after the latest message sent.
  LanEventReceiver subscribe() const;

 private:
  std::shared_ptr<detail::LanEventRing> ring_;
};

inline void send_lan_event(const LanEventSender& events, LanEvent event) { events.send(std::move(event)); }
inline LanEventReceiver subscribe_lan_events(const LanEventSender& events) { return events.subscribe(); }

}  // namespace vanto

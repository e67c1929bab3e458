/*
 * Connects the broker's sessions with the retained store. A SUBSCRIBE changes the session's
 * filters and queues its SUBACK under the exclusive sessions lock, then replays retained messages
 * under the shared one, in portions if needed. A publish holds the shared lock while it stores and
 * delivers, so many can run at once but none overlaps a change of subscriptions. Where both locks
 * are needed, sessions_mutex is taken before the store's own lock, and new code must keep that
 * order.
 */
#include "links/mqtt/routing.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include "common/utf8.h"
#include "links/mqtt/broker_state.h"
#include "links/mqtt/framing.h"

namespace vanto::mqtt {
namespace {

// The highest QoS granted to a filter of `filters` that matches, or none.
std::optional<std::uint8_t> granted_for(const std::vector<std::pair<std::string, std::uint8_t>>& filters,
                                        std::string_view topic) {
  // No match stays distinct from a match granted at QoS 0, which still gets the message.
  std::optional<std::uint8_t> best;
  for (const auto& [filter, qos] : filters) {
    if (topic_matches_filter(filter, topic)) best = std::max<std::uint8_t>(best.value_or(0), qos);
  }
  return best;
}

}  // namespace

bool is_forwarded_topic(std::string_view topic) {
  return topic_matches_filter(kApparatusFilter, topic) || topic_matches_filter(kScoresheetFilter, topic);
}

std::expected<std::optional<RetainedReplay>, std::string> handle_subscribe(BrokerState& state, std::uint64_t connId,
                                                                           const SubscribeRequest& request) {
  const std::size_t n = request.filters.size();
  std::vector<char> valid(n);
  // Checked before the lock is taken, to keep the exclusive section short.
  for (std::size_t k = 0; k < n; ++k) valid[k] = is_valid_topic_filter(request.filters[k].first);

  // Each code starts as a failure, so a filter skipped below keeps 0x80 in its place.
  std::string codes(n, static_cast<char>(kSubackFailure));
  RetainedReplay replay;
  {
    std::unique_lock lock(state.sessions_mutex);
    auto it = state.sessions.find(connId);
    if (it == state.sessions.end()) return std::unexpected(std::string("session is gone"));
    BrokerSession& session = *it->second;
    auto& subscriptions = session.subscriptions;
    // With a limit of 100, 95 filters held and 10 requested, room for 100 is reserved. A
    // reallocation would move the strings, and a short string keeps its characters inside itself,
    // so the views would dangle.
    const std::size_t limit = state.limits.max_subscriptions;
    // Reserved first, so the index's views stay valid while filters are added.
    subscriptions.reserve(std::max(subscriptions.size(), std::min(limit, subscriptions.size() + n)));
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(subscriptions.capacity());
    for (std::size_t i = 0; i < subscriptions.size(); ++i) index.emplace(subscriptions[i].first, i);
    std::vector<char> granted_here;
    for (std::size_t k = 0; k < n; ++k) {
      if (!valid[k]) continue;
      const auto& [filter, requested] = request.filters[k];
      const std::uint8_t granted = requested == 0 ? 0 : 1;
      std::size_t at;
      // A filter already held, or repeated in this request, is updated in place and the last grant
      // wins: "a/b" at QoS 0 and then at QoS 1 gives codes 0 and 1 but one subscription, at QoS 1.
      // An update is allowed even at the limit.
      if (auto found = index.find(filter); found != index.end()) {
        at = found->second;
        subscriptions[at].second = granted;
      } else if (subscriptions.size() < limit) {
        at = subscriptions.size();
        subscriptions.emplace_back(filter, granted);
        index.emplace(subscriptions.back().first, at);
      } else {
        continue;  // over the limit: 0x80
      }
      codes[k] = static_cast<char>(granted);
      // Marked by position in `subscriptions`, so a filter repeated in the request enters the
      // replay once.
      if (granted_here.size() <= at) granted_here.resize(subscriptions.size());
      granted_here[at] = 1;
    }
    std::string suback(1, '\x90');
    // The packet id's two bytes plus one code per filter: three filters give 5.
    put_remaining_length(suback, 2 + codes.size());
    put_u16(suback, request.packet_id);
    suback += codes;
    // Queued while the exclusive lock is still held, so that no message routed by the new filters
    // gets ahead of the SUBACK.
    if (!session.outbound->try_send(suback)) return std::unexpected(std::string("outbound queue is full"));
    for (std::size_t at = 0; at < granted_here.size(); ++at) {
      if (granted_here[at]) replay.filters.push_back(subscriptions[at]);
    }
  }
  // The lock is released by now; continue_retained_replay takes the same mutex itself, so calling
  // it inside the block above would deadlock.
  if (replay.filters.empty()) return std::nullopt;
  auto complete = continue_retained_replay(state, connId, replay);
  if (!complete) return std::unexpected(std::move(complete.error()));
  if (*complete) return std::nullopt;
  return replay;
}

std::expected<bool, std::string> continue_retained_replay(BrokerState& state, std::uint64_t connId,
                                                          RetainedReplay& replay) {
  std::shared_lock lock(state.sessions_mutex);
  auto it = state.sessions.find(connId);
  if (it == state.sessions.end()) return std::unexpected(std::string("session is gone"));
  BrokerSession& session = *it->second;
  OutboundQueue& queue = *session.outbound;
  const std::size_t share = queue.byte_limit() / 2;
  bool complete = true;
  const std::string* last = nullptr;
  // The `after` argument views replay.after's own string, which the callback may overwrite. That
  // works because for_each uses it only to find its starting point.
  state.retained.for_each(
      [&](const std::string& topic, const RetainedMessage& message) {
        if (auto granted = granted_for(replay.filters, topic)) {
          // Both sides must be above 0: a message stored at QoS 2 with a grant of 1 goes out at
          // QoS 1, one stored at QoS 0 stays at 0.
          const bool qos1 = std::min(*granted, message.qos) >= 1;
          const std::uint16_t id = qos1 ? session.take_packet_id() : 0;
          if (!queue.send_within(encode_publish(topic, message.payload, qos1, true, id), share)) {
            // Taken while the store's lock is held: `last` points into it.
            if (last) replay.after = *last;
            complete = false;
            return false;
          }
        }
        // Moves on for topics that match nothing too, so a later call does not test them again. If
        // the very first topic is refused, `last` is null and replay.after keeps its earlier
        // value.
        last = &topic;
        return true;
      },
      replay.after);
  // A refused send means either that the share is used up, and the replay can go on later, or that
  // the queue is closed and it cannot.
  if (!complete && queue.closed()) return std::unexpected(std::string("outbound queue is closed"));
  return complete;
}

std::expected<void, std::string> handle_unsubscribe(BrokerState& state, std::uint64_t connId,
                                                    const UnsubscribeRequest& request) {
  // One pass over the session's filters, whatever the request's length.
  const std::unordered_set<std::string_view> gone(request.filters.begin(), request.filters.end());
  std::unique_lock lock(state.sessions_mutex);
  auto it = state.sessions.find(connId);
  if (it == state.sessions.end()) return std::unexpected(std::string("session is gone"));
  // Filters are compared as text, not as patterns: removing "a/#" leaves "a/b" in place. A filter
  // the session does not hold is ignored, and the UNSUBACK is sent all the same.
  std::erase_if(it->second->subscriptions, [&](const auto& s) { return gone.contains(s.first); });
  std::string unsuback{"\xB0\x02", 2};
  put_u16(unsuback, request.packet_id);
  if (!it->second->outbound->try_send(unsuback)) {
    return std::unexpected(std::string("outbound queue is full"));
  }
  return {};
}

void route_publish(BrokerState& state, std::string_view topic, std::string_view payload, std::uint8_t qos,
                   bool retain) {
  // Held over both the store and the delivery. A new subscription therefore comes either before
  // both, and gets the live copy, or after both, and its replay reads the updated store.
  std::shared_lock lock(state.sessions_mutex);
  // An empty payload deletes the stored topic but is still delivered below.
  if (retain) state.retained.store(topic, payload, qos);
  // Each form is encoded once and copied straight into each queue; QoS 1
  // copies differ only in their packet id, written there. A copy that
  // overflows a queue ends that session, and the others go on.
  std::string qos0_packet, qos1_packet;
  std::size_t id_offset = 0;
  for (const auto& [connId, session] : state.sessions) {
    // One copy per session, however many of its filters match.
    const auto granted = granted_for(session->subscriptions, topic);
    if (!granted) continue;
    if (std::min(qos, *granted) == 0) {
      if (qos0_packet.empty()) qos0_packet = encode_publish(topic, payload, false, false, 0);
      session->outbound->try_send(qos0_packet);
    } else {
      if (qos1_packet.empty()) {
        qos1_packet = encode_publish(topic, payload, true, false, 0);
        // The packet id is the two bytes just before the payload. For topic "a/b" and 10 payload
        // bytes the packet has 2 + 5 + 2 + 10 = 19 bytes, so the id is at offset 7.
        id_offset = qos1_packet.size() - payload.size() - 2;
      }
      session->outbound->try_send(qos1_packet, id_offset, session->take_packet_id());
    }
  }
}

void accept_client_publish(BrokerState& state, std::string_view topic, std::string_view payload, std::uint8_t qos,
                           bool retain) {
  route_publish(state, topic, payload, qos, retain);
  // route_publish has released its lock by now. The payload can be arbitrary bytes, so it is
  // repaired to UTF-8 for the owner, while the subscribers got it unchanged.
  if (state.onPageMessage && is_forwarded_topic(topic)) {
    state.onPageMessage(BrokerMessage{std::string(topic), utf8::repair(payload), false});
  }
}

std::vector<BrokerMessage> retained_page_messages(const BrokerState& state) {
  std::vector<BrokerMessage> out;
  // The callback runs under the store's lock, so it only collects copies; returning true goes on
  // to the next topic.
  state.retained.for_each([&](const std::string& topic, const RetainedMessage& message) {
    if (is_forwarded_topic(topic)) out.push_back(BrokerMessage{topic, utf8::repair(message.payload), true});
    return true;
  });
  return out;
}

}  // namespace vanto::mqtt

#include "links/mqtt/routing.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "common/utf8.h"
#include "links/mqtt/broker_state.h"
#include "links/mqtt/framing.h"

namespace vanto::mqtt {
namespace {

// The highest QoS granted to a filter of `subscriptions` that matches, or none.
std::optional<std::uint8_t> granted_for(const std::vector<std::pair<std::string, std::uint8_t>>& subscriptions,
                                        std::string_view topic) {
  std::optional<std::uint8_t> best;
  for (const auto& [filter, qos] : subscriptions) {
    if (topic_matches_filter(filter, topic)) best = std::max<std::uint8_t>(best.value_or(0), qos);
  }
  return best;
}

// `packet` with its packet id (the two bytes before the payload) set.
void set_packet_id(std::string& packet, std::size_t id_offset, std::uint16_t id) {
  packet[id_offset] = static_cast<char>(id >> 8);
  packet[id_offset + 1] = static_cast<char>(id & 0xFF);
}

}  // namespace

bool is_forwarded_topic(std::string_view topic) {
  return topic_matches_filter(kApparatusFilter, topic) || topic_matches_filter(kScoresheetFilter, topic);
}

std::expected<void, std::string> handle_subscribe(BrokerState& state, std::uint64_t connId,
                                                  const SubscribeRequest& request) {
  std::unique_lock lock(state.sessions_mutex);
  auto it = state.sessions.find(connId);
  if (it == state.sessions.end()) return std::unexpected(std::string("session is gone"));
  BrokerSession& session = *it->second;

  std::string codes;
  std::vector<std::pair<std::string_view, std::uint8_t>> added;
  for (const auto& [filter, requested] : request.filters) {
    if (!is_valid_topic_filter(filter)) {
      codes.push_back(static_cast<char>(kSubackFailure));
      continue;
    }
    const std::uint8_t granted = requested == 0 ? 0 : 1;
    auto same = std::find_if(session.subscriptions.begin(), session.subscriptions.end(),
                             [&](const auto& s) { return s.first == filter; });
    if (same != session.subscriptions.end()) {
      same->second = granted;
    } else {
      session.subscriptions.emplace_back(filter, granted);
    }
    codes.push_back(static_cast<char>(granted));
    added.emplace_back(filter, granted);
  }
  std::string suback(1, '\x90');
  put_remaining_length(suback, 2 + codes.size());
  put_u16(suback, request.packet_id);
  suback += codes;
  if (!session.outbound->try_send(std::move(suback))) return std::unexpected(std::string("outbound queue is full"));
  if (added.empty()) return {};

  bool queued_all = true;
  state.retained.for_each([&](const std::string& topic, const RetainedMessage& message) {
    std::optional<std::uint8_t> granted;
    for (const auto& [filter, qos] : added) {
      if (topic_matches_filter(filter, topic)) granted = std::max<std::uint8_t>(granted.value_or(0), qos);
    }
    if (!granted) return true;
    const bool qos1 = std::min(*granted, message.qos) >= 1;
    const std::uint16_t id = qos1 ? session.take_packet_id() : 0;
    queued_all = session.outbound->try_send(encode_publish(topic, message.payload, qos1, true, id));
    return queued_all;
  });
  if (!queued_all) return std::unexpected(std::string("outbound queue is full"));
  return {};
}

std::expected<void, std::string> handle_unsubscribe(BrokerState& state, std::uint64_t connId,
                                                    const UnsubscribeRequest& request) {
  std::unique_lock lock(state.sessions_mutex);
  auto it = state.sessions.find(connId);
  if (it == state.sessions.end()) return std::unexpected(std::string("session is gone"));
  auto& subscriptions = it->second->subscriptions;
  for (const auto& filter : request.filters) {
    std::erase_if(subscriptions, [&](const auto& s) { return s.first == filter; });
  }
  std::string unsuback{"\xB0\x02", 2};
  put_u16(unsuback, request.packet_id);
  if (!it->second->outbound->try_send(std::move(unsuback))) {
    return std::unexpected(std::string("outbound queue is full"));
  }
  return {};
}

void route_publish(BrokerState& state, std::string_view topic, std::string_view payload, std::uint8_t qos,
                   bool retain) {
  std::shared_lock lock(state.sessions_mutex);
  if (retain) state.retained.store(topic, payload, qos);
  // Each form is encoded once; QoS 1 copies differ only in their packet id.
  std::string qos0_packet, qos1_packet;
  std::size_t id_offset = 0;
  for (const auto& [connId, session] : state.sessions) {
    const auto granted = granted_for(session->subscriptions, topic);
    if (!granted) continue;
    if (std::min(qos, *granted) == 0) {
      if (qos0_packet.empty()) qos0_packet = encode_publish(topic, payload, false, false, 0);
      session->outbound->try_send(qos0_packet);
    } else {
      if (qos1_packet.empty()) {
        qos1_packet = encode_publish(topic, payload, true, false, 0);
        id_offset = qos1_packet.size() - payload.size() - 2;
      }
      std::string copy = qos1_packet;
      set_packet_id(copy, id_offset, session->take_packet_id());
      session->outbound->try_send(std::move(copy));
    }
  }
}

void accept_client_publish(BrokerState& state, std::string_view topic, std::string_view payload, std::uint8_t qos,
                           bool retain) {
  route_publish(state, topic, payload, qos, retain);
  if (state.onPageMessage && is_forwarded_topic(topic)) {
    state.onPageMessage(BrokerMessage{std::string(topic), utf8::repair(payload), false});
  }
}

std::vector<BrokerMessage> retained_page_messages(const BrokerState& state) {
  std::vector<BrokerMessage> out;
  state.retained.for_each([&](const std::string& topic, const RetainedMessage& message) {
    if (is_forwarded_topic(topic)) out.push_back(BrokerMessage{topic, utf8::repair(message.payload), true});
    return true;
  });
  return out;
}

}  // namespace vanto::mqtt

// The broker's message switch: topic names and filters, subscriptions, the
// delivery of a published message to every subscribed session, the retained
// replay after a SUBSCRIBE, and the messages handed to the owner.
//
// Delivery only enqueues: a full or closed queue drops a live copy, while a
// SUBACK, UNSUBACK or retained replay that cannot be queued is an error that
// closes the subscriber's session. No message is ever sent twice.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "links/mqtt/packet_decoding.h"
#include "links/mqtt/topics.h"

namespace vanto::mqtt {

struct BrokerState;
struct BrokerMessage;

// The two filters whose messages the owner receives.
inline constexpr std::string_view kApparatusFilter = "brisquard/+/apparatus/#";
inline constexpr std::string_view kScoresheetFilter = "brisquard/+/scoresheet/#";
inline constexpr std::uint8_t kSubackFailure = 0x80;

bool is_forwarded_topic(std::string_view topic);

// Grants each valid filter at QoS 0 or 1 (2 is granted as 1, an invalid
// filter gets 0x80), queues the SUBACK, then the retained messages matching
// the new filters at min(their QoS, the highest new grant). Errors when the
// session is gone or its queue cannot take the answer or a replay.
std::expected<void, std::string> handle_subscribe(BrokerState& state, std::uint64_t connId,
                                                  const SubscribeRequest& request);
std::expected<void, std::string> handle_unsubscribe(BrokerState& state, std::uint64_t connId,
                                                    const UnsubscribeRequest& request);

// Stores (when `retain`) and delivers one message, retain flag clear, to
// every session with a matching filter at min(qos, highest granted QoS).
void route_publish(BrokerState& state, std::string_view topic, std::string_view payload, std::uint8_t qos, bool retain);
// A client's message (or will): route_publish, then, with no lock held, the
// owner's onPageMessage when the topic is an apparatus or score-sheet topic.
void accept_client_publish(BrokerState& state, std::string_view topic, std::string_view payload, std::uint8_t qos,
                           bool retain);

// The stored messages on the two forwarded filters, marked retained.
std::vector<BrokerMessage> retained_page_messages(const BrokerState& state);

}  // namespace vanto::mqtt

// The broker's message switch: topic names and filters, subscriptions, the
// delivery of a published message to every subscribed session, the retained
// replay after a SUBSCRIBE, and the messages handed to the owner.
//
// Delivery only enqueues, and never waits. A packet that would overflow a
// session's queue closes that queue and so ends the session (the client
// was not reading); a SUBACK or UNSUBACK that cannot be queued is an error
// that closes it too. The retained replay after a SUBACK fills at most half
// a queue at a time, the rest following as the client reads, so neither a
// large replay nor live messages beside it cut the other off. No message is
// ever sent twice.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The rest of a SUBSCRIBE's retained replay: the request's granted filters
// and the last stored topic queued (topics go in the store's order).
struct RetainedReplay {
  std::vector<std::pair<std::string, std::uint8_t>> filters;  // filter -> granted QoS
  std::optional<std::string> after;                           // none: from the first topic
};

// Grants each valid filter at QoS 0 or 1 (2 is granted as 1; an invalid
// filter, and a new one beyond limits.max_subscriptions, gets 0x80),
// queues the SUBACK, then the retained messages matching the request's
// filters at min(their QoS, the highest grant among those filters), as
// many as continue_retained_replay queues. Returns the rest of the replay
// when the queue had no room for all of it. Errors when the session is
// gone or its queue cannot take the SUBACK. The lookups take constant time
// a filter, and the matching runs under the shared lock only, so a large
// request holds up no other client.
std::expected<std::optional<RetainedReplay>, std::string> handle_subscribe(BrokerState& state, std::uint64_t connId,
                                                                           const SubscribeRequest& request);
// Queues more of `replay` while its session's queue holds at most half its
// limit. True when the replay is complete; an error when the session is
// gone or its queue closed.
std::expected<bool, std::string> continue_retained_replay(BrokerState& state, std::uint64_t connId,
                                                          RetainedReplay& replay);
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

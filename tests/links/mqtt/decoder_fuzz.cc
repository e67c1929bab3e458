// libFuzzer target: a byte stream as a client would send it, framed and
// every packet put through the decoders of its type, the client-side
// decoder and the topic rules. Decoders must return a value or an error,
// never crash, read out of bounds or loop.
#include <cstddef>
#include <cstdint>
#include <string>

#include "links/mqtt/client_packets.h"
#include "links/mqtt/framing.h"
#include "links/mqtt/packet_decoding.h"
#include "links/mqtt/topics.h"

using namespace vanto::mqtt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string buffer(reinterpret_cast<const char*>(data), size);
  for (int packets = 0; packets < 1000; ++packets) {
    auto taken = take_buffered_packet(buffer);
    if (!taken || !*taken) break;
    const Packet& p = **taken;
    switch (p.type()) {
      case 1:
        if (auto c = parse_connect(p.body); c && c->will) (void)is_valid_topic_name(c->will->topic);
        break;
      case 3:
        if (auto pub = parse_publish(p.first, p.body)) {
          (void)topic_matches_filter("brisquard/+/apparatus/#", pub->topic);
        }
        (void)parse_client_publish(p.first, p.body);
        break;
      case 8:
        if (auto sub = parse_subscribe(p.body)) {
          for (const auto& [filter, qos] : sub->filters) {
            if (is_valid_topic_filter(filter)) (void)topic_matches_filter(filter, "a/b/$c");
          }
        }
        break;
      case 10:
        (void)parse_unsubscribe(p.body);
        break;
      default: {
        // Any other body split in two: filter and topic.
        const std::string_view body = p.body;
        const std::size_t half = body.size() / 2;
        (void)topic_matches_filter(body.substr(0, half), body.substr(half));
        std::size_t cursor = 0;
        (void)read_mqtt_string(body, cursor);
        (void)read_mqtt_binary(body, cursor);
      }
    }
  }
  return 0;
}

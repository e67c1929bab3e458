// The limits every connection of the LAN server runs under. The LAN is a
// venue's open network: any phone in the hall can connect, so no client may
// hold a connection or memory for ever by staying silent or reading slowly.
#pragma once

#include <chrono>
#include <cstddef>

namespace vanto::http {

struct ServerLimits {
  // From a connection's accept, or from the first byte of a later request,
  // until its whole header has arrived.
  std::chrono::milliseconds header_deadline{10'000};
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idle_deadline{30'000};
  // From the end of the header until the whole body has arrived.
  std::chrono::milliseconds body_deadline{60'000};
  // For each write of a reply or of an event stream's chunk.
  std::chrono::milliseconds write_deadline{60'000};
  // An event stream writes a keep-alive comment when nothing else was
  // written for this long.
  std::chrono::milliseconds keep_alive_interval{15'000};
  // Request line and header fields together.
  std::size_t header_limit = 16 * 1024;
  // The request body; larger bodies are not read (the body readers refuse them).
  std::size_t body_limit = 2 * 1024 * 1024;
};

}  // namespace vanto::http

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

  // What one client may not take from all the others. A venue's few hundred
  // phones and boards hold two or three connections each (the log stream,
  // maybe a pistes stream, a request now and then; a browser loading the
  // application opens up to six for a moment), so none of these is reached
  // in use; they bound what a flood can hold.
  //
  // Connections open at once. At the limit a new connection takes the place
  // of the one that has waited longest for its request (its header or its
  // body, or idle between requests); when every connection is busy
  // (handled, writing or streaming) the new one is closed at once. A
  // waiting connection holds some 15 KiB, more with a long header.
  std::size_t max_connections = 4096;
  // Event streams open at once: two for each of a thousand devices. One
  // more is answered 503. Each costs some 20-30 KiB and a share of every
  // broadcast's delivery time.
  std::size_t max_event_streams = 2048;
  // Descriptors kept free for the rest of the program: the vault's appends
  // and state files, snapshots, backups and mirror copies, the diagnostic
  // log, the apparatus links. A connection accepted when fewer remain is
  // closed at once, and the two caps above shrink to fit the process's
  // open-file limit (the streams to half the connections).
  std::size_t reserved_descriptors = 256;
  // Request bodies held at once, all connections together: 64 of the
  // largest. A body that finds no room ends the connections that have read
  // a body the longest, waits a moment for their room, and is otherwise
  // answered 503.
  std::size_t body_budget = 128 * 1024 * 1024;
};

}  // namespace vanto::http

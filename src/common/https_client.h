// One HTTPS GET over libcurl whose body is kept in memory: HTTPS only
// (redirects too, at most five), the peer's certificate and host name
// verified, one deadline for the whole transfer, and a body limit checked
// against both the announced length and what arrives.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace vanto {

// Called with each received chunk's length and the total length when the
// server announced one.
using TransferChunk = std::function<void(std::uint64_t chunk_length, std::optional<std::uint64_t> total_length)>;

struct HttpsGet {
  std::string url;     // https://
  std::string accept;  // the Accept header's value
  std::string user_agent;
  std::filesystem::path ca_file;  // the certificates to trust (PEM) and none else; empty: the system's store
  std::size_t max_body_bytes = 0;
  std::chrono::milliseconds timeout{};  // of the whole transfer; at least 1 ms is used
  std::stop_token stop;                 // a stop request abandons the transfer
  TransferChunk on_chunk;               // may be empty
};

struct HttpsReply {
  long status = 0;  // within 200..299
  std::string body;
};

struct HttpsFailure {
  enum class Kind {
    transfer,    // the transfer failed; `text` is libcurl's own text
    too_large,   // the body is or was announced larger than max_body_bytes
    abandoned,   // a stop request ended it
    bad_status,  // the answer's `status` is outside 200..299; its body is not received
  };
  Kind kind;
  std::string text;
  long status = 0;
};

// Blocks until the transfer ends. Safe to call from several threads at
// once; no signal is used for the deadline.
std::expected<HttpsReply, HttpsFailure> https_get(const HttpsGet& request);

}  // namespace vanto

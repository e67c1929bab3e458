/*
 * Splits register keys into views of their segments and joins segments into keys, holding both
 * directions to the same list of kinds.
 */
#include "vault/log_key.h"

#include <algorithm>
#include <cassert>

namespace vanto {

bool is_log_kind(std::string_view kind) noexcept {
  return std::find(std::begin(kLogKinds), std::end(kLogKinds), kind) != std::end(kLogKinds);
}

std::optional<LogKey> parse_log_key(std::string_view key) {
  constexpr std::string_view kHead = "event/";
  if (!key.starts_with(kHead)) return std::nullopt;
  std::string_view tail = key.substr(kHead.size());
  const std::size_t event_end = tail.find('/');
  if (event_end == 0 || event_end == std::string_view::npos) return std::nullopt;
  LogKey parsed;
  parsed.event = tail.substr(0, event_end);
  tail.remove_prefix(event_end + 1);
  std::size_t slash = tail.find('/');
  // With no further slash, the count is npos and the kind is all that remains.
  parsed.kind = tail.substr(0, slash);
  if (!is_log_kind(parsed.kind)) return std::nullopt;
  // Empty segments are kept: "event/e1/bout/3/" gives the rest "3" and "".
  while (slash != std::string_view::npos) {
    tail.remove_prefix(slash + 1);
    slash = tail.find('/');
    parsed.rest.push_back(tail.substr(0, slash));
  }
  return parsed;
}

std::string log_key(std::string_view event, std::string_view kind, std::initializer_list<std::string_view> rest) {
  assert(is_log_kind(kind));
  std::string key = "event/";
  // Segments are joined unescaped, so a "/" inside the event would make parse_log_key split it
  // there.
  key.append(event).append("/").append(kind);
  for (std::string_view segment : rest) key.append("/").append(segment);
  return key;
}

}  // namespace vanto

// The topic rules of MQTT 3.1.1: valid topic names and filters, and how a
// filter matches a topic name.
#pragma once

#include <string_view>

namespace vanto::mqtt {

// Non-empty, with neither '+' nor '#'.
bool is_valid_topic_name(std::string_view topic);
// Non-empty; '#' only as the whole last level; '+' only as a whole level.
bool is_valid_topic_filter(std::string_view filter);
// MQTT matching, levels split at '/' with empty levels kept; a/# matches a;
// wildcards at the first level do not match topics beginning with '$'.
bool topic_matches_filter(std::string_view filter, std::string_view topic);

}  // namespace vanto::mqtt

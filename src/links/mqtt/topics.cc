/*
 * Checks topic names and filters and matches one against the other by walking the '/'-separated
 * levels in place. The functions share no state, and the matcher does not check its filter first,
 * so the caller validates filters with is_valid_topic_filter.
 */
#include "links/mqtt/topics.h"

namespace vanto::mqtt {
namespace {

constexpr std::size_t npos = std::string_view::npos;

}  // namespace

bool is_valid_topic_name(std::string_view topic) { return !topic.empty() && topic.find_first_of("+#") == npos; }

bool is_valid_topic_filter(std::string_view filter) {
  if (filter.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t end = filter.find('/', start);
    const bool last = end == npos;
    if (last) end = filter.size();
    const std::string_view level = filter.substr(start, end - start);
    // Refuses a/b# because the level is more than "#", and #/a because a level follows the '#'.
    if (level.find('#') != npos && (level != "#" || !last)) return false;
    if (level.find('+') != npos && level != "+") return false;
    if (last) return true;
    start = end + 1;
  }
}

bool topic_matches_filter(std::string_view filter, std::string_view topic) {
  if (filter.empty() || topic.empty()) return false;
  if (topic[0] == '$' && (filter[0] == '#' || filter[0] == '+')) return false;
  std::size_t fi = 0, ti = 0;
  // True once the topic has run out while the filter still has levels: a/b against the topic a
  // passes level a, then fails at b.
  bool past_topic = false;
  while (true) {
    std::size_t fe = filter.find('/', fi);
    const bool filter_last = fe == npos;
    if (filter_last) fe = filter.size();
    const std::string_view level = filter.substr(fi, fe - fi);
    if (level == "#") return true;
    if (past_topic) return false;
    std::size_t te = topic.find('/', ti);
    const bool topic_last = te == npos;
    if (topic_last) te = topic.size();
    // '+' takes an empty level too, so a/+ matches "a/".
    if (level != "+" && level != topic.substr(ti, te - ti)) return false;
    if (filter_last) return topic_last;
    // The filter a/# matches the topic a.
    if (topic_last && filter.substr(fe + 1) == "#") return true;
    if (topic_last) {
      past_topic = true;
    } else {
      ti = te + 1;
    }
    fi = fe + 1;
  }
}

}  // namespace vanto::mqtt

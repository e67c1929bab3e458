/*
 * Writes a strip-view payload as one JSON object, pistes nested as a JSON value.
 */
#include "shell/shell_states.h"

namespace vanto {

void write_json(json::Writer& w, const StripViewPayload& p) {
  w.begin_object();
  w.key("competitionId");
  w.string(p.competitionId);
  w.key("title");
  w.string(p.title);
  w.key("pistes");
  w.value(p.pistes);
  w.end_object();
}

}  // namespace vanto

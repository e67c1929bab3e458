// The process's limit of open files raised from its soft value to the hard
// one. Every LAN event stream and MQTT connection holds a socket, and the
// usual soft limit of 1,024 would refuse a busy hall's devices long before
// the server runs short of anything else.
#pragma once

#include <sys/resource.h>

namespace vanto {

// Raises the soft RLIMIT_NOFILE to the hard limit; returns the soft limit in
// force afterwards (unchanged when the system refuses).
inline rlim_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return raised.rlim_cur;
  }
  return limit.rlim_cur;
}

}  // namespace vanto

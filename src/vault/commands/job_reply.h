// The reply of an asynchronous command from the blocking job that did its
// work.
//
// Jobs are handed to Runtime::run_blocking as named closures moved in, never
// as temporaries: g++ 12 relocates a temporary class object given to a
// coroutine's by-value parameter bitwise, which corrupts short strings the
// closure holds (they point into their own storage).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "common/command_result.h"
#include "common/runtime.h"

namespace vanto {

// "<task> task failed: <why>" when the job did not complete (it threw or
// was dropped), the job's own error text unchanged, or its value as the
// reply text made by `to_text`.
template <class T, class ToText>
CommandResult job_reply(JobResult<std::expected<T, std::string>> job, std::string_view task, ToText&& to_text) {
  if (!job) return std::unexpected(std::string(task) + " task failed: " + job.error());
  if (!*job) return std::unexpected(std::move(job->error()));
  return std::forward<ToText>(to_text)(**job);
}

}  // namespace vanto

/*
 * Runs the page's Cyrano commands. Status, start, retry and stop differ just in the step they pass
 * to status_after, which runs it on the blocking pool and takes the status snapshot in the same
 * job, so the answer is read after the change. Sending skips the pool and runs directly in its
 * caller.
 */
#include "links/cyrano_commands.h"

#include <utility>

#include "common/json/writer.h"
#include "links/cyrano_listener.h"
#include "links/cyrano_send.h"

namespace vanto {
namespace {

// Runs `work` (which may change the link) and the status snapshot as one
// blocking job.
template <class Work>
asio::awaitable<CommandResult> status_after(Runtime& rt, std::shared_ptr<const CyranoHost> host,
                                            std::shared_ptr<CyranoManager> manager, const char* task, Work work) {
  // The job owns both pointers, so host and manager stay alive until it has finished, whatever the
  // caller drops.
  auto job = [host = std::move(host), manager = std::move(manager), work = std::move(work)] {
    work(host, manager);
    // An unset std::function would throw when called, hence the fallback.
    return to_json(snapshot_cyrano_status(*manager, host->lan_addresses ? host->lan_addresses : list_lan_addresses));
  };
  JobResult<std::string> done = co_await rt.run_blocking(std::move(job));
  if (!done) co_return std::unexpected(std::string(task) + " task failed: " + done.error());
  co_return std::move(*done);
}

using HostPtr = const std::shared_ptr<const CyranoHost>&;
using ManagerPtr = const std::shared_ptr<CyranoManager>&;

}  // namespace

asio::awaitable<CommandResult> cyrano_status(Runtime& rt, std::shared_ptr<const CyranoHost> host,
                                             std::shared_ptr<CyranoManager> manager) {
  // Not a coroutine itself: it hands on the awaitable of status_after. The task name must be a
  // string literal, since the coroutine keeps just the pointer, and `rt` must outlive the wait.
  return status_after(rt, std::move(host), std::move(manager), "Cyrano status", [](HostPtr, ManagerPtr) {});
}

asio::awaitable<CommandResult> cyrano_start(Runtime& rt, std::shared_ptr<const CyranoHost> host,
                                            std::shared_ptr<CyranoManager> manager, std::optional<std::uint16_t> port) {
  const std::uint16_t requested = port.value_or(0);
  return status_after(rt, std::move(host), std::move(manager), "Cyrano start",
                      [requested](HostPtr h, ManagerPtr m) { (void)start_cyrano_listener(h, m, requested); });
}

asio::awaitable<CommandResult> cyrano_retry_bind(Runtime& rt, std::shared_ptr<const CyranoHost> host,
                                                 std::shared_ptr<CyranoManager> manager) {
  // The port is read when the job runs. A start stores its port before binding, so a port that
  // failed to bind is the one tried again.
  return status_after(rt, std::move(host), std::move(manager), "Cyrano retry",
                      [](HostPtr h, ManagerPtr m) { (void)start_cyrano_listener(h, m, m->port.load()); });
}

asio::awaitable<CommandResult> cyrano_stop(Runtime& rt, std::shared_ptr<const CyranoHost> host,
                                           std::shared_ptr<CyranoManager> manager) {
  return status_after(rt, std::move(host), std::move(manager), "Cyrano stop",
                      [](HostPtr, ManagerPtr m) { stop_cyrano_listener(*m); });
}

CommandResult cyrano_send_command(const CyranoHost& host, CyranoManager& manager, const std::string& piste,
                                  const std::string& text) {
  auto sent = cyrano_send(host, manager, piste, text);
  if (!sent) return std::unexpected(std::move(sent.error()));
  return null_result();
}

}  // namespace vanto

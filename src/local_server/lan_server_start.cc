/*
 * Brings a hosting run up in two layers. The page command opens the competition on the blocking
 * pool, hands its vault to the start proper, and only after that succeeds saves the active server
 * and tells the page. The start proper refreshes the host session, takes the old record out of the
 * manager, binds, builds the shared state, spawns the serve task, announces it and stores the new
 * record. The steps that return errors come before the record is stored, so an error return leaves
 * no half-started run in the manager.
 */
#include "local_server/lan_server_start.h"

#include <chrono>
#include <thread>

#include <boost/asio/steady_timer.hpp>

#include "common/diag_log.h"
#include "common/json/value.h"
#include "common/one_shot.h"
#include "common/utc_time.h"
#include "local_server/http/listener.h"
#include "local_server/http/serve.h"
#include "local_server/lan_advert.h"
#include "local_server/lan_router.h"
#include "local_server/local_server_manager.h"
#include "vault/commands/meta_commands.h"
#include "vault/open_competition.h"

namespace vanto {

namespace {

// The stop command releases the wake lock under this same text, so the two must stay equal.
constexpr std::string_view kWakeReason = "local-server";
constexpr std::chrono::milliseconds kClosePoll{10};

// Waits until `closed` fired or `limit` passed, without holding a thread.
asio::awaitable<void> wait_for_listener_close(OneShot::Receiver closed, std::chrono::milliseconds limit) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  // Steady clock, so that setting the machine's time neither shortens nor stretches the wait.
  const auto until = std::chrono::steady_clock::now() + limit;
  // The caller is not told which condition ended the loop; it goes on to bind either way, and a
  // failing bind is reported there. A limit of 3000 ms with 10 ms pauses makes about 300 rounds at
  // most.
  while (!closed.fired() && std::chrono::steady_clock::now() < until) {
    pause.expires_after(kClosePoll);
    co_await pause.async_wait(asio::use_awaitable);
  }
}

// Drops a record off the manager's lock; one with an advert on the
// blocking pool, since withdrawing it talks to the daemon.
asio::awaitable<void> drop_record(Runtime& rt, std::optional<RunningLocalServer> record) {
  if (!record) co_return;
  // Putting null in before the call keeps this record's signal from being called a second time.
  if (record->stop_signal) std::exchange(record->stop_signal, nullptr)();
  if (record->advert) {
    // The shared holder lets the job destroy the record, and the advert in it, on the pool;
    // without an advert the record simply dies with this coroutine.
    auto held = std::make_shared<std::optional<RunningLocalServer>>(std::move(record));
    auto job = [held] { held->reset(); };
    (void)co_await rt.run_blocking(std::move(job));
  }
}

// What a start that failed after taking over a run leaves: nothing runs, so
// neither the wake-lock set nor config.json may still name a server.
asio::awaitable<void> clear_after_failed_takeover(Runtime& rt, const LanServerHost& host, LocalServerManager& manager,
                                                  std::shared_ptr<VaultManager> config) {
  if (manager.is_running()) co_return;  // another start got there meanwhile
  if (host.set_wake_lock) host.set_wake_lock(kWakeReason, false);
  if (config) {
    // Captured by value, the pointer keeps the vault manager alive while the job runs.
    auto clear = [config] { config->save_vault_config(std::nullopt); };
    (void)co_await rt.run_blocking(std::move(clear));
  }
}

}  // namespace

// One lock spans both writes, so no other holder changes the competition between them. Metadata
// goes first: when it fails no entry is appended, and when the append fails the metadata stays
// applied.
std::expected<std::shared_ptr<CompetitionVault>, std::string> open_hosted_competition(VaultManager& vault,
                                                                                      const StartArgs& args) {
  auto opened = open_competition_vault(vault, args.competitionId);
  if (!opened) return std::unexpected(opened.error());
  auto c = (*opened)->lock();
  if (auto r = apply_competition_meta(*c, args.meta); !r) {
    return std::unexpected("Could not save competition metadata: " + r.error());
  }
  if (!args.initialEntries.empty()) {
    if (auto r = append_entries(*c, args.initialEntries); !r) {
      return std::unexpected("Could not persist log entries: " + r.error());
    }
  }
  return *opened;
}

// Holds the competition's lock from the search to the write, so two starts at once cannot both add
// a host session. The session is returned as a copy, since the stored one may change once the lock
// is released.
std::expected<std::pair<Session, std::string>, std::string> ensure_host_session(const std::string& hostAccount,
                                                                                CompetitionVault& vault) {
  auto c = vault.lock();
  // Account "club" gives "club.h-host". A reused session gets it anew, as the account may differ
  // from the last start's.
  const std::string prefix = hostAccount + ".h-host";
  const std::string now = utc_now_iso();
  Session* host = nullptr;
  for (Session& s : c->sessions.sessions) {
    // The first live host session wins and keeps its token; only its prefix and lastSeenAt change.
    // If all are revoked, `host` stays null and a new session is made.
    if (s.isHost && !s.revoked) {
      host = &s;
      break;
    }
  }
  if (host) {
    host->devicePrefix = prefix;
    host->lastSeenAt = now;
  } else {
    Session s;
    s.token = generate_session_token();
    s.peerId = "host";
    s.role = Role::organizer;
    s.label = "Host laptop";
    s.devicePrefix = prefix;
    s.createdAt = now;
    s.lastSeenAt = now;
    s.isHost = true;
    // This pointer into the vector holds only until the vector grows again; nothing is added
    // before the copy below.
    host = &c->sessions.sessions.emplace_back(std::move(s));
  }
  Session copy = *host;
  if (auto w = write_sessions_json(c->folder, c->sessions); !w) {
    return std::unexpected("Could not save local server sessions: " + w.error());
  }
  return std::pair{std::move(copy), competition_name(c->meta)};
}

// Cleanup depends on how far the start got: before the take-over an error just returns, after it
// the error paths also clear what named the old run. The host and the pointers are taken by value
// because the coroutine suspends; `rt` is a reference and must outlive it.
asio::awaitable<std::expected<LocalServerStatus, std::string>> start_lan_server(
    Runtime& rt, LanServerHost host, std::shared_ptr<LocalServerManager> manager,
    std::shared_ptr<CompetitionVault> vault, std::string competitionId, std::string hostAccount, std::uint16_t port,
    std::shared_ptr<VaultManager> config) {
  // 1. The host laptop's session.
  auto session_job = [hostAccount, vault] { return ensure_host_session(hostAccount, *vault); };
  auto session = co_await rt.run_blocking(std::move(session_job));
  // Two layers of result: the outer error means the job itself failed, the inner one is
  // ensure_host_session's own.
  if (!session) co_return std::unexpected("Local server session task failed: " + session.error());
  if (!*session) co_return std::unexpected(session->error());
  auto [host_session, name] = std::move(**session);

  // 2. Take-over: the run there was ends here, its port freed before ours binds.
  std::optional<RunningLocalServer> old =
      manager->with_state([](std::optional<RunningLocalServer>& r) { return std::exchange(r, std::nullopt); });
  // Kept apart because `old` is emptied below while the error paths still need to know.
  const bool took_over = old.has_value();
  if (old) {
    // Signalled before the advert is withdrawn, so the old run is already ending while that is
    // awaited.
    if (old->stop_signal) std::exchange(old->stop_signal, nullptr)();
    if (old->advert) {
      mdns::MdnsAdvert advert = std::move(*old->advert);
      old->advert.reset();
      co_await stop_mdns_advert_job(rt, std::move(advert));
    }
    // Only the same fixed port can clash: with the old run on 8080, a start on 8080 waits, while
    // one on 9000 or 0 binds at once.
    if (port != 0 && old->port == port && old->listener_closed) {
      co_await wait_for_listener_close(*old->listener_closed, kListenerCloseWait);
    }
    old.reset();
  }

  // 3. The listening socket.
  auto listener = http::open_listener(rt.executor(), port, host.bind_address);
  if (!listener) {
    if (took_over) co_await clear_after_failed_takeover(rt, host, *manager, config);
    co_return std::unexpected(listener.error());
  }
  // Read before the listener is moved into the serve task. For port 0 this is the port the system
  // picked, and it is the one announced and stored.
  const std::uint16_t bound = listener->port;

  // 4. The state every handler shares.
  auto state = std::make_shared<LanServerState>();
  state->competitionId = competitionId;
  state->vault = vault;
  state->assets = host.assets;
  // The closure owns a copy of the host, since the state can outlive this coroutine.
  state->change_notify = [host](std::string_view reason) { notify_local_server_changed(host, reason); };
  // Set without the feed's lock, as only this coroutine knows the state so far.
  state->pistes.title = name;
  // A plain pointer: the runtime must outlive the state's last holder.
  state->runtime = &rt;

  // 5. Router and serve task.
  auto [stop_tx, stop_rx] = OneShot::make();
  http::ServeSignals signals = http::spawn_serve_task(std::move(*listener), build_lan_router(state), stop_rx);
  // Shared so that the record's stop_signal can hold it too. Until that is set this is the only
  // holder, so a reset on the failure path destroys the sender.
  auto stop = std::make_shared<OneShot::Sender>(std::move(stop_tx));

  // 6. The mDNS advert and the addresses.
  std::pair<std::optional<mdns::MdnsAdvert>, std::vector<LanAddress>> announced;
  std::optional<std::string> network_failure;
  // co_await is not allowed inside a catch handler, so the handler only keeps the text and the
  // cleanup, which awaits, comes after it.
  try {
    if (host.advertise) {
      announced = co_await host.advertise(rt, bound, name);
    } else {
      announced = co_await advertise_lan_server_job(rt, bound, name);
    }
  } catch (...) {
    network_failure = exception_text(std::current_exception());
  }
  if (network_failure) {
    stop.reset();  // stops the serve task
    state.reset();
    if (took_over) co_await clear_after_failed_takeover(rt, host, *manager, config);
    co_return std::unexpected("Local server network setup failed: " + *network_failure);
  }

  // 7. Keep the machine awake while serving.
  if (host.set_wake_lock) host.set_wake_lock(kWakeReason, true);

  // 8. Store the run; one stored meanwhile by another start gives way.
  RunningLocalServer record;
  record.stop_signal = [stop] { stop->send(); };
  record.listener_closed = signals.listener_closed;
  record.hostToken = host_session.token;
  record.hostDevicePrefix = host_session.devicePrefix;
  record.advert = std::move(announced.first);
  record.state = std::move(state);
  record.port = bound;
  // Filled when two starts overlap: both passed step 2, the first stored its run, and the second
  // gets that run back here to end it.
  std::optional<RunningLocalServer> replaced;
  // Exchange and status share one hold of the lock, so the reply describes this run even if
  // another start replaces it right after.
  LocalServerStatus status = manager->with_state([&](std::optional<RunningLocalServer>& running) {
    record.runSerial = manager->take_run_serial();
    replaced = std::exchange(running, std::move(record));
    return snapshot_local_server_status(running, std::move(announced.second));
  });
  co_await drop_record(rt, std::move(replaced));
  co_return status;
}

asio::awaitable<CommandResult> local_server_start(Runtime& rt, LanServerHost host,
                                                  std::shared_ptr<LocalServerManager> manager,
                                                  std::shared_ptr<VaultManager> vault, StartArgs args) {
  // Only an absent port gets the default; an explicit 0 stays 0.
  const std::uint16_t port = args.port.value_or(kDefaultLanPort);

  // Metadata and first entries are durable before the server takes a request.
  auto open_job = [vault, args] { return open_hosted_competition(*vault, args); };
  auto opened = co_await rt.run_blocking(std::move(open_job));
  if (!opened) co_return std::unexpected("Could not open competition vault: " + opened.error());
  if (!*opened) co_return std::unexpected(opened->error());

  // The vault manager goes along as `config`, so that a failed take-over can clear the active
  // server.
  auto status =
      co_await start_lan_server(rt, host, manager, **opened, args.competitionId, args.hostAccount, port, vault);
  if (!status) co_return std::unexpected(status.error());

  // config.json names the server only once it listens; its failure is logged by the vault.
  auto save_job = [vault, active = ActiveLocalServerConfig{args.competitionId, args.hostAccount, status->port}] {
    // Saves the bound port, not the requested one: a start with 0 that got 50123 saves 50123.
    vault->save_vault_config(active);
  };
  (void)co_await rt.run_blocking(std::move(save_job));

  notify_local_server_changed(host, "started");
  log_diag_event(DiagLevel::info, "local_server_started",
                 json::Object{{"competitionId", json::Value(args.competitionId)},
                              {"port", json::Value(static_cast<unsigned>(status->port))}});
  co_return serialize_local_server_status(*status);
}

}  // namespace vanto

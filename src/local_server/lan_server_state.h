// What every request handler of one LAN server run shares. Created by the
// start, shared by reference counting between the router, every request in
// progress and the running record; it lives until the last holder lets go,
// and then its event channel closes.
//
// Locks: the competition's lock (inside the vault), the attempt limiter's
// and the piste feed's are independent; no operation holds two at once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "common/runtime.h"
#include "local_server/attempt_limiter.h"
#include "local_server/exchange_groups.h"
#include "local_server/lan_event_channel.h"
#include "local_server/session_saver.h"
#include "vault/competition_vault.h"

namespace vanto {

// One file of the embedded web application.
struct UiAsset {
  std::string bytes;
  std::string mime_type;
};
// Bundle path (no leading "/") -> the file, with the asset store's own
// fallbacks applied; nothing when even those are missing.
using AssetResolver = std::function<std::optional<UiAsset>(std::string_view path)>;

// What the big screens in the hall show; replaced whole by the page.
struct PistesFeed {
  std::mutex mutex;
  std::string title;                   // guarded by mutex
  json::Value pistes = json::Array{};  // guarded by mutex; the page's own shape, passed through
};

struct LanServerState {
  std::string competitionId;                                   // the hosted competition
  std::shared_ptr<CompetitionVault> vault;                     // the same object the VaultManager holds
  LanEventSender events;                                       // to every LAN event stream
  AssetResolver assets;                                        // the web application for LAN browsers
  std::function<void(std::string_view reason)> change_notify;  // emits local-server-changed to the page
  AttemptLimiter attempts;                                     // join and captain unlock
  PistesFeed pistes;
  SessionSaver sessions_saver;     // the exchanges' session counters
  ExchangeGroups exchange_groups;  // concurrent exchanges share an append
  Runtime* runtime = nullptr;      // its blocking pool runs the file work; null: run in place (tests)

  void notify(std::string_view reason) const {
    if (change_notify) change_notify(reason);
  }
  void broadcast(LanEvent e) const { events.send(std::move(e)); }
};

}  // namespace vanto

// Every manager and service of the program, by name, and the one function
// that builds them: the program, the vault driver and the tests all wire
// their managers through build_program_services, so what the tests drive is
// what users run.
//
// A member left empty is a part this configuration does not have; a
// command that reads it answers that its state is not managed. Members are
// set before any command runs and not reassigned while commands run; the
// objects they point to guard themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/one_shot.h"
#include "local_server/lan_server_state.h"
#include "shell/updater.h"

namespace vanto {

class AppHandle;
struct Brq2Host;
class Brq2Manager;
class CyranoManager;
class GuardAnswerThreads;
class LocalServerManager;
class UpdateInstallation;
class VaultManager;
class WakeLockManager;
class WindowStateStore;
struct CyranoHost;
struct LanServerHost;
struct PendingUpdateState;
struct ShutdownGuard;
struct SingleInstanceGuard;
struct StripViewCache;
struct TrayStatus;
struct UpdateGate;
struct VaultFolderLock;

struct ProgramServices {
  // ---- always built ----
  std::shared_ptr<VaultManager> vault;          // the competitions of the data folder
  std::shared_ptr<LocalServerManager> server;   // the LAN server's run
  std::shared_ptr<CyranoManager> cyrano;        // the Cyrano link's state
  std::shared_ptr<Brq2Manager> brq2;            // the BRQ2 link's state
  std::shared_ptr<WakeLockManager> wake_locks;  // the wake-lock reasons held

  // ---- built when the page's events have a receiver (ProgramSurroundings::emit) ----
  std::shared_ptr<LanServerHost> lan_host;  // what a LAN server run needs of the program
  std::shared_ptr<CyranoHost> cyrano_host;  // what the Cyrano link needs of the program; binds a real socket
  std::shared_ptr<Brq2Host> brq2_host;      // what the BRQ2 link needs of the program

  // ---- built when there is a window system (ProgramSurroundings::app) ----
  std::shared_ptr<AppHandle> app;           // the windows, events and tray; not owned
  std::shared_ptr<UpdateGate> update_gate;  // armed: the page may skip the update offered at start
  OneShot::Receiver update_skipped;         // the receiving side of update_gate, for the start-up task
  std::shared_ptr<PendingUpdateState> pending_update;
  std::shared_ptr<ShutdownGuard> shutdown;
  std::shared_ptr<GuardAnswerThreads> guard_answers;  // threads carrying quit-guard dialog answers
  std::shared_ptr<StripViewCache> strip_view;
  std::shared_ptr<TrayStatus> tray;  // no status item or icon until set-up has a tray
  std::shared_ptr<UpdateInstallation> installation;
  std::shared_ptr<Updater> updater;  // only when one is configured

  // ---- the program's set-up fills these in from its own steps ----
  std::shared_ptr<SingleInstanceGuard> single_instance;
  std::shared_ptr<VaultFolderLock> vault_lock;
  std::shared_ptr<WindowStateStore> window_state;
};

// What the services need of the program around them. The program passes
// its own; the vault driver and the tests pass fakes or leave parts out.
struct ProgramSurroundings {
  // Hands an event with its JSON payload to the page; any thread, never
  // waits. Empty: no LAN, Cyrano or BRQ2 host is built.
  std::function<void(std::string_view event, std::string payload_json)> emit;
  // The embedded web application for LAN browsers.
  AssetResolver lan_assets;
  // The window system. Empty: none of the window-system members is built.
  std::shared_ptr<AppHandle> app;
  // Checks for updates; empty: no update checks.
  std::shared_ptr<Updater> updater;
  // Installs an update; empty: installing is not available.
  UpdateInstaller installer;
  // The LAN server, the Cyrano socket and the BRQ2 broker listen on
  // 127.0.0.1 only, nothing is announced and the links know no LAN address.
  bool loopback_only = false;
};

// Builds the services on `data_dir` (the vault as build_vault_manager sets
// it up, `recovered_from_crash` as there).
ProgramServices build_program_services(const std::filesystem::path& data_dir, bool recovered_from_crash,
                                       ProgramSurroundings surroundings = {});

}  // namespace vanto

// The page's metadata and permission commands through the command
// dispatcher, against a hosted competition whose LAN event stream the test
// reads.
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "common/json/decode.h"
#include "common/json/document.h"
#include "local_server/local_server_manager.h"
#include "shell/dispatcher.h"
#include "support/vault_fixture.h"
#include "vault/competition_meta.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;

// Puts the fixture's vault and a server manager into the services that commands work with, so a
// test can send a command and then look at the same competition in memory and on disk. The manager
// has no run until host() installs one.
class MetadataCommands : public testing::VaultTest {
 protected:
  MetadataCommands() {
    services_.vault = manager_;
    services_.server = server_;
  }

  // Dispatches on the gui loop and then blocks the test thread until the command has answered. The
  // callback refers to the promise on this stack frame, so the function must not return before
  // get() does. A command that answered twice would make set_value throw.
  CommandResult call(std::string name, std::string payload) {
    std::promise<CommandResult> answer;
    gui_.run_and_wait([&] {
      dispatch_invoke(env_, CommandCall{std::move(name), std::move(payload), "main",
                                        [&](CommandResult r) { answer.set_value(std::move(r)); }});
    });
    return answer.get_future().get();
  }

  // Makes the server host `id`, the competition opened through the vault.
  void host(std::string_view id) {
    auto state = std::make_shared<LanServerState>();
    state->competitionId = std::string(id);
    state->vault = open(id);
    // Subscribes before the state is moved into the run below, since the move leaves `state` null.
    // A receiver taken here is in place before any command can broadcast.
    stream_.emplace(state->events.subscribe());
    server_->with_state([&](std::optional<RunningLocalServer>& running) {
      running = RunningLocalServer{};
      running->state = std::move(state);
    });
  }
  // The metaVersions the hosted run broadcast since it started.
  std::vector<std::uint64_t> broadcast_meta_versions() {
    std::vector<std::uint64_t> out;
    // Takes what is waiting without blocking, so a second call returns just the versions sent
    // since the first. Events of other kinds are dropped, and an entry that carries no event ends
    // the read. host() must have been called, because stream_ is empty until then.
    while (auto r = stream_->try_receive()) {
      if (!r->event) break;
      if (auto* meta = std::get_if<LanMetaEvent>(&*r->event)) out.push_back(meta->metaVersion);
    }
    return out;
  }
  LocalServerMeta stored(std::string_view id) { return open(id)->lock()->meta; }
  LocalServerMeta on_disk(std::string_view id) {
    std::ifstream in(vault() / std::string(id) / "meta.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Text that can't be decoded fails the test and shows the text, but the caller still gets a
    // default object, so its own checks run and may fail as well.
    auto meta = json::read_text<LocalServerMeta>(text);
    EXPECT_TRUE(meta) << text;
    return meta.value_or(LocalServerMeta{});
  }
  // Makes writing meta.json fail: a folder stands in its place.
  void block_meta(std::string_view id) {
    const fs::path p = vault() / std::string(id) / "meta.json";
    // The file has to go first, since a folder can't be created over it. The entry inside keeps
    // the folder from being empty, so neither a plain remove nor a rename of a file onto it can
    // succeed.
    fs::remove(p);
    fs::create_directories(p / "x");
  }
  void queue_ops(std::string_view id, std::vector<std::string> ids) {
    // Changes the metadata in memory and writes nothing, so these operations reach meta.json with
    // the next write that a command makes.
    auto c = open(id)->lock();
    for (std::string& op : ids) {
      c->meta.pendingMetaOps.push_back(PendingMetaOp{std::move(op), "rename_event", json::Object{}});
    }
  }
  static std::vector<std::string> op_ids(const LocalServerMeta& meta) {
    std::vector<std::string> out;
    for (const PendingMetaOp& op : meta.pendingMetaOps) out.push_back(op.id);
    return out;
  }

  Runtime runtime_{2, 2};
  LoopThread gui_;
  ScriptedDialogs dialogs_;
  ProgramServices services_;
  // Built from the four members above it. Members are initialised in the order of their
  // declaration, so those must stay before this one.
  CommandEnv env_{runtime_, gui_, dialogs_, services_};
  std::shared_ptr<LocalServerManager> server_ = std::make_shared<LocalServerManager>();
  std::optional<LanEventReceiver> stream_;
};

const std::string kSync = R"({"competitionId":"c1","meta":{"competitionId":"c1","competition":{"name":"Open"}}})";
const std::string kPermissions = R"({"competitionId":"c1","permissions":{"r1":{"exact":["k"]}}})";
const std::string kAck = R"({"competitionId":"c1","ids":["op1"]})";

TEST_F(MetadataCommands, EachCommandSaysWhenNothingWasDone) {
  const std::vector<std::string> commands = {"local_server_sync_meta", "local_server_set_permissions",
                                             "local_server_ack_meta_ops"};
  const std::vector<std::string> payloads = {kSync, kPermissions, kAck};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(call(commands[i], payloads[i]), std::unexpected(std::string("Local server is not running")))
        << commands[i];
  }
  host("c2");
  // Gives the acknowledge command something it could remove from c1, so the check on the queue
  // below would notice if it acted in spite of its error.
  queue_ops("c1", {"op1"});
  for (std::size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(call(commands[i], payloads[i]), std::unexpected(std::string("Different competition is hosted")))
        << commands[i];
  }
  EXPECT_EQ(stored("c1").metaVersion, 1u);
  EXPECT_TRUE(stored("c1").refereePermissions.empty());
  EXPECT_EQ(op_ids(stored("c1")), std::vector<std::string>{"op1"});
  EXPECT_TRUE(broadcast_meta_versions().empty());
}

TEST_F(MetadataCommands, ArgumentsAreReadBeforeTheServerIsLookedAt) {
  // This meta has no competitionId and its competition is empty. The error speaks of the meta
  // although no server runs, so the decoding must come first.
  auto refused = call("local_server_sync_meta", R"({"competitionId":"c1","meta":{"competition":{}}})");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("meta"), std::string::npos) << refused.error();
  EXPECT_NE(refused.error(), "Local server is not running");
}

TEST_F(MetadataCommands, SyncAnswersTheNextVersionsWhateverTheDocumentSaysAndTellsTheStreams) {
  host("c1");
  queue_ops("c1", {"op1"});
  // The document claims version 40 and an empty queue. The competition is at version 1, so the
  // answers are 2 and then 3, and op1 stays queued.
  const std::string carrying_versions =
      R"({"competitionId":"c1","meta":{"competitionId":"c1","metaVersion":40,"pendingMetaOps":[],)"
      R"("competition":{"name":"Open"}}})";
  EXPECT_EQ(call("local_server_sync_meta", carrying_versions), "2");
  EXPECT_EQ(call("local_server_sync_meta", kSync), "3");
  EXPECT_EQ(broadcast_meta_versions(), (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(on_disk("c1").metaVersion, 3u);
  EXPECT_EQ(op_ids(on_disk("c1")), std::vector<std::string>{"op1"}) << "a sync never touches the queue";

  // The stream was drained by the check above, so an empty read after this point speaks for the
  // failed sync alone.
  block_meta("c1");
  auto failed = call("local_server_sync_meta", kSync);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not persist metadata: ")) << failed.error();
  EXPECT_TRUE(broadcast_meta_versions().empty()) << "nothing is broadcast for a failed sync";
}

TEST_F(MetadataCommands, AcknowledgedOperationsLeaveTheQueueInOrderAndMetaJsonIsAlwaysWritten) {
  host("c1");
  queue_ops("c1", {"op1", "op2", "op3", "op4"});
  // The ids come in another order than the queue and one of them is unknown. The unknown one is
  // ignored, and op2 and op4 stay in their old order.
  EXPECT_EQ(call("local_server_ack_meta_ops", R"({"competitionId":"c1","ids":["op3","op1","nope"]})"), "null");
  EXPECT_EQ(op_ids(stored("c1")), (std::vector<std::string>{"op2", "op4"}));
  EXPECT_EQ(op_ids(on_disk("c1")), (std::vector<std::string>{"op2", "op4"}));

  // With the file gone, reading the queue back from disk can succeed only if the acknowledgement
  // with no ids wrote it anew.
  fs::remove(vault() / "c1" / "meta.json");
  EXPECT_EQ(call("local_server_ack_meta_ops", R"({"competitionId":"c1","ids":[]})"), "null");
  EXPECT_EQ(op_ids(on_disk("c1")), (std::vector<std::string>{"op2", "op4"})) << "rewritten with nothing removed";
  EXPECT_EQ(stored("c1").metaVersion, 1u);
  EXPECT_TRUE(broadcast_meta_versions().empty());

  block_meta("c1");
  auto failed = call("local_server_ack_meta_ops", R"({"competitionId":"c1","ids":["op2"]})");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not save acknowledged metadata ops: ")) << failed.error();
  // The queue held op2 and op4 before this call. op2 is gone although the command reported an
  // error, so the removal comes before the write and isn't undone.
  EXPECT_EQ(op_ids(stored("c1")), std::vector<std::string>{"op4"}) << "memory keeps the removal";
}

TEST_F(MetadataCommands, PermissionsReplaceTheRefereesAndKeepTheCaptainsWhenNotGiven) {
  host("c1");
  // The two allowlists are given in different shapes: r1 as an array, whose first element is read
  // as the exact keys, and e1:t1 as an object with a named member. The array has no second
  // element, and that part is left empty.
  ASSERT_EQ(call("local_server_set_permissions", R"({"competitionId":"c1","permissions":{"r1":[["k1"]]},)"
                                                 R"("captainPermissions":{"e1:t1":{"exact":["lineup"]}}})"),
            "null");
  EXPECT_EQ(on_disk("c1").refereePermissions, (RefereePermissions{{"r1", RefereeAllowlist{{"k1"}, {}}}}));
  EXPECT_EQ(
      call("local_server_set_permissions", R"({"competitionId":"c1","permissions":{},"captainPermissions":null})"),
      "null");
  // The second call gave an empty object for the referees, which clears them, and null for the
  // captains, which counts as not given and leaves e1:t1 in place.
  const LocalServerMeta meta = on_disk("c1");
  EXPECT_TRUE(meta.refereePermissions.empty());
  EXPECT_EQ(meta.captainPermissions, (CaptainPermissions{{"e1:t1", CaptainAllowlist{{"lineup"}}}}));
  // Unlike a sync, a change of permissions neither raises the version nor reaches the event
  // stream.
  EXPECT_EQ(meta.metaVersion, 1u);
  EXPECT_TRUE(broadcast_meta_versions().empty());
}

}  // namespace
}  // namespace vanto

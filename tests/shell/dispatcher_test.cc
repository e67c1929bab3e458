/*
 * Checks the way of a command from its name and payload to its answer: finding the name, reading
 * the arguments, finding the managed state and replying. Most tests use call(), which dispatches
 * on the GUI loop and then waits for the reply. The return value of dispatch_invoke tells just
 * whether the name is known; the result comes through the callback, possibly later and from
 * another thread. Error texts are compared in full.
 */
#include "shell/dispatcher.h"

#include <future>

#include <gtest/gtest.h>

#include "shell/program_services.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

class Dispatcher : public ::testing::Test {
 protected:
  // Dispatches on the GUI thread as the host does and waits for the answer;
  // nothing when the name is not a command.
  // With `parsed`, the payload comes as the "args" of a parsed request, as
  // the vault driver hands it over.
  std::optional<CommandResult> call(std::string name, std::optional<std::string> payload = "{}", bool parsed = false) {
    std::promise<CommandResult> answer;
    bool found = false;
    CommandCall c{std::move(name), std::move(payload), "main",
                  [&](CommandResult r) { answer.set_value(std::move(r)); }};
    // A parsed call needs a payload, since value() throws without one. The arguments sit between
    // two other members, so a wrong token index would pick up something else.
    if (parsed) {
      auto doc = std::make_shared<json::Document>();
      EXPECT_TRUE(doc->parse(R"({"command":"x","args":)" + c.payload.value() + R"(,"window":[0]})"));
      doc->root().for_each_member([&](std::string_view key, json::Node value, std::uint32_t) {
        if (key == "args") c.args_token = value.index();
      });
      // This text is not JSON, so a dispatcher that read it instead of the parsed document would
      // fail the cases.
      c.payload = "not read";
      c.parsed = std::move(doc);
    }
    // This waits for the dispatch, not for the answer: an asynchronous command may reply after it
    // returns, which is why the result goes through a promise.
    gui_.run_and_wait([&] { found = dispatch_invoke(env_, std::move(c)); });
    // An unknown name gets no reply, so waiting for one here would block for good.
    if (!found) return std::nullopt;
    return answer.get_future().get();
  }

  testing::TempDir dir_;
  Runtime runtime_{2, 2};
  LoopThread gui_;
  ScriptedDialogs dialogs_;
  ProgramServices services_ = build_program_services(dir_.path(), false);
  // Built from the members above, so it must stay declared after them.
  CommandEnv env_{runtime_, gui_, dialogs_, services_};
};

TEST_F(Dispatcher, KnowsExactlyItsFiftySixNames) {
  EXPECT_EQ(command_names().size(), 56u);
  // A missing letter, a trailing space, a capital or a hyphen must each miss, so names match whole
  // and exactly. The made-up names of 8 and 35 characters and the empty one cover lookups by
  // length.
  for (const char* name : {"vault_statu", "vault_status ", "Vault_status", "vault-status", "a2345678",
                           "a2345678901234567890123456789012345", "", "vault_log_al"}) {
    EXPECT_FALSE(call(name)) << name;
  }
  EXPECT_TRUE(call("vault_status", R"({"competitionId":"c1"})"));
  EXPECT_EQ(command_not_found("x"), "Command x not found");
}

TEST_F(Dispatcher, ArgumentRules) {
  struct Case {
    const char* command;
    std::optional<std::string> payload;
    std::string answer;  // "ok:<json>" or the error text
  };
  const std::string count = "invalid args `count` for command `vault_set_unsynced_count`: ";
  const std::string port = "invalid args `port` for command `cyrano_start`: ";
  const std::string no_cyrano =
      "state not managed for field `cyrano` on command `cyrano_start`. You must call `.manage()` before using this "
      "command";
  // The cases show the order of the checks. A port that is absent, null or 65535 gets as far as
  // the missing cyrano state, so the port is optional; 70000 does not fit u16 and is refused
  // before the state is looked up. A number with a fraction or exponent counts as floating point
  // even when whole, so 1e3 is refused for u64 and shown as 1000.0. Unknown keys are ignored, and
  // an array payload is treated as an object without keys.
  const Case cases[] = {
      {"vault_status", "{}",
       "invalid args `competitionId` for command `vault_status`: command vault_status missing required key "
       "competitionId"},
      {"vault_status", std::nullopt,
       "invalid args `competitionId` for command `vault_status`: command vault_status expected a value for key "
       "competitionId but the IPC call used a bytes payload"},
      {"vault_status", "[1,2]",
       "invalid args `competitionId` for command `vault_status`: command vault_status missing required key "
       "competitionId"},
      {"vault_status", R"({"competitionId":7})",
       "invalid args `competitionId` for command `vault_status`: invalid type: integer `7`, expected a string"},
      {"vault_set_unsynced_count", R"({"competitionId":"c1","count":-1})",
       count + "invalid value: integer `-1`, expected u64"},
      {"vault_set_unsynced_count", R"({"competitionId":"c1","count":2.5})",
       count + "invalid type: floating point `2.5`, expected u64"},
      {"vault_set_unsynced_count", R"({"competitionId":"c1","count":1e3})",
       count + "invalid type: floating point `1000.0`, expected u64"},
      {"vault_set_unsynced_count", R"({"competitionId":"c1","count":null})",
       count + "invalid type: null, expected u64"},
      {"vault_set_unsynced_count", R"({"competitionId":"c1","count":0,"extra":[1,{}]})", "ok:null"},
      {"cyrano_start", "{}", no_cyrano},
      {"cyrano_start", R"({"port":null})", no_cyrano},
      {"cyrano_start", R"({"port":65535})", no_cyrano},
      {"cyrano_start", R"({"port":70000})", port + "invalid value: integer `70000`, expected u16"},
      {"brq2_publish", R"({"topic":"t","payload":"p","qos":256})",
       "invalid args `qos` for command `brq2_publish`: invalid value: integer `256`, expected u8"},
      {"vault_set_tournament_lock", R"({"locked":"yes"})",
       "invalid args `locked` for command `vault_set_tournament_lock`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"vault_sync_cursor_set", R"({"competitionId":"c1","cloudRead":1,"uploadedIds":[1]})",
       "invalid args `uploadedIds` for command `vault_sync_cursor_set`: invalid type: integer `1`, expected a string"},
      {"vault_log_append", R"({"competitionId":"c1","entries":[{"id":"a"}]})",
       "invalid args `entries` for command `vault_log_append`: missing field `key`"},
      {"vault_snapshot_now", R"({"competitionId":"c1"})",
       "invalid args `reason` for command `vault_snapshot_now`: command vault_snapshot_now missing required key "
       "reason"},
  };
  for (const Case& c : cases) {
    // Both ways of handing over the arguments must give the same answer, down to the wording.
    for (bool parsed : {false, true}) {
      if (parsed && !c.payload) continue;  // a bytes payload has no text to parse
      auto r = call(c.command, c.payload, parsed);
      ASSERT_TRUE(r) << c.command;
      const std::string got = *r ? "ok:" + **r : r->error();
      EXPECT_EQ(got, c.answer) << c.command << " " << c.payload.value_or("<bytes>") << (parsed ? " parsed" : "");
    }
  }
}

TEST_F(Dispatcher, ParsedCallsWithoutArgumentsHaveNoKeys) {
  auto doc = std::make_shared<json::Document>();
  ASSERT_TRUE(doc->parse(R"({"command":"vault_status"})"));
  std::promise<CommandResult> answer;
  gui_.run_and_wait([&] {
    // The payload is empty here too, but because a parsed document is present the answer is about
    // a missing key, as for "{}", and not about a bytes payload.
    CommandCall c{"vault_status", std::nullopt, "main", [&](CommandResult r) { answer.set_value(std::move(r)); }};
    c.parsed = doc;
    dispatch_invoke(env_, std::move(c));
  });
  EXPECT_EQ(answer.get_future().get().error(),
            "invalid args `competitionId` for command `vault_status`: command vault_status missing required key "
            "competitionId");
}

TEST_F(Dispatcher, AsynchronousCommandsAnswerFromTheirTask) {
  std::promise<CommandResult> answer;
  bool found = false;
  gui_.run_and_wait([&] {
    // The reply writes to a local promise by reference, so the test must take the answer before it
    // returns.
    found = dispatch_invoke(env_, CommandCall{"vault_snapshot_now", R"({"competitionId":"c1"})", "main",
                                              [&](CommandResult r) { answer.set_value(std::move(r)); }});
  });
  // The name counts as found even though the arguments turn out to be wrong: that error arrives
  // through the reply like any other result.
  EXPECT_TRUE(found) << "handled before the answer";
  const CommandResult r = answer.get_future().get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `reason` for command `vault_snapshot_now`: command vault_snapshot_now missing required key "
            "reason");
}

TEST_F(Dispatcher, AStateThatWasNeverRegistered) {
  // No state is registered in here. The arguments are valid, so the error can come only from the
  // lookup of the vault state.
  ProgramServices empty;
  const CommandEnv bare{runtime_, gui_, dialogs_, empty};
  std::promise<CommandResult> answer;
  gui_.run_and_wait([&] {
    dispatch_invoke(bare, CommandCall{"vault_status", R"({"competitionId":"c1"})", "main",
                                      [&](CommandResult r) { answer.set_value(std::move(r)); }});
  });
  EXPECT_EQ(answer.get_future().get().error(),
            "state not managed for field `vault` on command `vault_status`. You must call `.manage()` before using "
            "this command");
}

}  // namespace
}  // namespace vanto

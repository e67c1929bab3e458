/*
 * Checks the status records of the Cyrano and BRQ2 links, both as JSON text with a fixed field
 * order and as snapshots taken from their managers. The Cyrano snapshot combines the manager's own
 * fields with those of its listener, if one is set. The BRQ2 status is prepared by a coroutine, so
 * a small helper runs it on a runtime and waits for the result.
 */
#include <gtest/gtest.h>

#include <future>

#include "links/brq2_manager.h"
#include "links/cyrano_manager.h"

namespace vanto {
namespace {

TEST(LinkStatus, CyranoStatusIsWrittenInOrderWithNulls) {
  CyranoStatus s;
  s.port = 50100;
  s.sendProblem = "Network is unreachable";
  s.addresses = {{"cable", "eth0", "10.0.0.2"}};
  s.packetsReceived = 12;
  s.knownPistes = 3;
  EXPECT_EQ(to_json(s),
            R"({"port":50100,"listening":false,"problem":null,"sendProblem":"Network is unreachable",)"
            R"("addresses":[{"kind":"cable","network":"eth0","ip":"10.0.0.2"}],"packetsReceived":12,"knownPistes":3,)"
            R"("lastError":null})");
}

TEST(LinkStatus, CyranoSnapshotReadsTheManagerAndTheListener) {
  CyranoManager m;
  CyranoStatus idle = snapshot_cyrano_status(m);
  EXPECT_EQ(idle.port, 50100);
  EXPECT_FALSE(idle.listening);
  EXPECT_FALSE(idle.problem);
  EXPECT_EQ(idle.packetsReceived, 0u);
  EXPECT_EQ(idle.knownPistes, 0u);
  // Both sides list the machine's addresses separately, so this holds only while its interfaces
  // stay the same between the two calls.
  EXPECT_EQ(idle.addresses, list_lan_addresses());

  m.port = 50200;
  m.problem.set("Address already in use");
  m.lastError.set("Connection refused");
  m.packetsReceived = 7;
  EXPECT_EQ(snapshot_cyrano_status(m).port, 50200) << "not listening: the manager's port";

  auto l = std::make_shared<CyranoListener>(50300);
  l->pisteSenders.with([](auto& pistes) {
    pistes["1"] = "192.168.1.20";
    pistes["2"] = "192.168.1.21";
  });
  // Setting the listener is what turns listening on and makes its port win over the manager's
  // 50200. The manager's problem, last error and packet count still show.
  m.listener.set(l);
  CyranoStatus s = snapshot_cyrano_status(m);
  EXPECT_EQ(s.port, 50300) << "listening: the listener's port";
  EXPECT_TRUE(s.listening);
  EXPECT_EQ(s.knownPistes, 2u);
  EXPECT_EQ(s.problem, "Address already in use");
  EXPECT_EQ(s.lastError, "Connection refused");
  EXPECT_EQ(s.packetsReceived, 7u);
}

TEST(LinkStatus, Brq2StartsAsADisconnectedBroker) {
  Brq2Manager m;
  EXPECT_EQ(to_json(m.reported_status()),
            R"({"mode":"broker","state":"disconnected","host":"vanto-broker.local","port":1883,"addresses":[],)"
            R"("mdnsHost":null,"clientCount":0,"clients":[],"problem":null})");
  m.with_state([](Brq2State& s) {
    EXPECT_TRUE(std::holds_alternative<Brq2Idle>(s.link));
    EXPECT_TRUE(s.onlineTopics.empty());
    EXPECT_EQ(s.generation, 0u);
  });
}

TEST(LinkStatus, Brq2ClientsAreWrittenInOrder) {
  Brq2Status s;
  s.state = "listening";
  s.clientCount = 1;
  s.clients = {Brq2ClientInfo{4, "box-4", "192.168.1.40", "2", std::nullopt, "1.3", 1000, 2500}};
  s.mdnsHost = "vanto-broker.local";
  EXPECT_EQ(to_json(s),
            R"({"mode":"broker","state":"listening","host":"vanto-broker.local","port":1883,"addresses":[],)"
            R"("mdnsHost":"vanto-broker.local","clientCount":1,"clients":[{"connId":4,"clientId":"box-4",)"
            R"("ip":"192.168.1.40","piste":"2","device":null,"fwVersion":"1.3","connectedAtMs":1000,)"
            R"("lastSeenMs":2500}],"problem":null})");
}

// The coroutine keeps only references and a pointer, so the runtime, the manager and the promise
// must outlive it up to the point where the value is set.
asio::awaitable<void> prepare(Runtime& rt, const Brq2Manager& m, std::promise<Brq2Status>* out) {
  out->set_value(co_await prepare_brq2_status(rt, m));
}

Brq2Status prepared(Runtime& rt, const Brq2Manager& m) {
  std::promise<Brq2Status> out;
  rt.spawn(prepare(rt, m, &out));
  // Blocks the test thread until the coroutine has delivered, which keeps the local promise alive
  // while it is needed.
  return out.get_future().get();
}

TEST(LinkStatus, PreparedBrq2StatusListsAddressesOnlyInBrokerMode) {
  Runtime rt(1, 1);
  Brq2Manager m;
  // A made-up address shows whether a result came from the stored status or from a fresh listing
  // of the machine's interfaces.
  const std::vector<LanAddress> stored{{"cable", "eth9", "10.9.9.9"}};
  m.with_state([&](Brq2State& s) { s.status.addresses = stored; });
  EXPECT_EQ(prepared(rt, m).addresses, list_lan_addresses());
  EXPECT_EQ(m.reported_status().addresses, stored) << "nothing is stored";

  m.with_state([&](Brq2State& s) {
    s.status.mode = "client";
    s.status.state = "connected";
  });
  // Outside broker mode the stored status passes through as it is, made-up address included.
  const Brq2Status client = prepared(rt, m);
  EXPECT_EQ(client.addresses, stored);
  EXPECT_EQ(client.state, "connected");
}

}  // namespace
}  // namespace vanto

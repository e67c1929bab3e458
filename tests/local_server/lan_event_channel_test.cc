#include "local_server/lan_event_channel.h"

#include <future>

#include <gtest/gtest.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "common/runtime.h"

namespace vanto {
namespace {

std::uint64_t position(const LanReceived& r) {
  EXPECT_TRUE(r.event);
  return r.event ? std::get<LanLogEvent>(*r.event).position : 0;
}

TEST(LanEventChannel, AReceiverGetsWhatWasSentAfterItSubscribedInOrder) {
  LanEventSender tx;
  tx.send(LanLogEvent{1});  // before anyone listens: lost
  LanEventReceiver rx = tx.subscribe();
  tx.send(LanLogEvent{2});
  tx.send(LanMetaEvent{7});
  EXPECT_EQ(position(*rx.try_receive()), 2u);
  auto meta = rx.try_receive();
  ASSERT_TRUE(meta && meta->event);
  EXPECT_EQ(std::get<LanMetaEvent>(*meta->event).metaVersion, 7u);
  EXPECT_FALSE(rx.try_receive());
}

TEST(LanEventChannel, ALaggingReceiverLearnsWhatItMissedAndGoesOnWithTheOldestKept) {
  LanEventSender tx;
  LanEventReceiver slow = tx.subscribe();
  LanEventReceiver fast = tx.subscribe();
  for (std::uint64_t i = 1; i <= kLanEventCapacity + 5; ++i) {
    tx.send(LanLogEvent{i});
    EXPECT_EQ(position(*fast.try_receive()), i);  // the sender is never held up by the slow one
  }
  auto lag = slow.try_receive();
  ASSERT_TRUE(lag);
  EXPECT_FALSE(lag->event);
  EXPECT_EQ(lag->missed, 5u);
  for (std::uint64_t i = 6; i <= kLanEventCapacity + 5; ++i) EXPECT_EQ(position(*slow.try_receive()), i);
  EXPECT_FALSE(slow.try_receive());
}

TEST(LanEventChannel, ReceiversSeeTheEndOnceTheSenderIsGoneAndWhatWasKeptIsRead) {
  auto tx = std::make_unique<LanEventSender>();
  LanEventReceiver rx = tx->subscribe();
  tx->send(LanLogEvent{1});
  tx.reset();
  EXPECT_EQ(position(*rx.try_receive()), 1u);
  EXPECT_TRUE(rx.try_receive()->closed);
}

// Awaits one receive on a strand of the runtime.
std::future<LanReceived> receive_on(Runtime& rt, LanEventReceiver& rx, asio::cancellation_signal* cancel = nullptr) {
  auto done = std::make_shared<std::promise<LanReceived>>();
  auto future = done->get_future();
  auto task = [](LanEventReceiver& rx, std::shared_ptr<std::promise<LanReceived>> done) -> asio::awaitable<void> {
    done->set_value(co_await rx.receive());
  };
  auto strand = asio::make_strand(rt.executor());
  if (cancel) {
    asio::co_spawn(strand, task(rx, done), asio::bind_cancellation_slot(cancel->slot(), asio::detached));
  } else {
    asio::co_spawn(strand, task(rx, done), asio::detached);
  }
  return future;
}

TEST(LanEventChannel, AWaitingReceiverWakesForASendTheCloseOrItsCancellation) {
  Runtime rt(2, 1);
  using namespace std::chrono_literals;
  {
    LanEventSender tx;
    LanEventReceiver rx = tx.subscribe();
    auto got = receive_on(rt, rx);
    EXPECT_EQ(got.wait_for(50ms), std::future_status::timeout);
    tx.send(LanLogEvent{9});
    ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(position(got.get()), 9u);
  }
  {
    auto tx = std::make_unique<LanEventSender>();
    LanEventReceiver rx = tx->subscribe();
    auto got = receive_on(rt, rx);
    tx.reset();
    ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(got.get().closed);
  }
  {
    LanEventSender tx;
    LanEventReceiver rx = tx.subscribe();
    asio::cancellation_signal cancel;
    auto got = receive_on(rt, rx, &cancel);
    EXPECT_EQ(got.wait_for(50ms), std::future_status::timeout);
    // The signal is emitted where the awaiting task runs, as a stream's end does.
    std::promise<void> emitted;
    asio::post(rt.executor(), [&] {
      cancel.emit(asio::cancellation_type::terminal);
      emitted.set_value();
    });
    emitted.get_future().wait();
    ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(got.get().closed);
  }
}

asio::awaitable<void> receive_holding(LanEventReceiver rx, std::shared_ptr<int> /*held while waiting*/) {
  co_await rx.receive();
}

// A waiting stream holds what owns the sender (its server's state), so its
// wait must belong to the runtime, which destroys it when torn down, and
// never to the channel: with the sender alive that would be a cycle.
TEST(LanEventChannel, AWaitTheRuntimeDropsLetsGoOfItsTaskWhileTheSenderLives) {
  for (const bool cancelled : {false, true}) {
    LanEventSender tx;
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    {
      asio::cancellation_signal cancel;  // outlives the context, whose wait holds its slot
      asio::io_context io;
      asio::co_spawn(io, receive_holding(tx.subscribe(), std::move(held)),
                     asio::bind_cancellation_slot(cancel.slot(), asio::detached));
      io.poll();  // the task now waits
      ASSERT_FALSE(watch.expired());
      // Cancelled, but torn down before the task could resume.
      if (cancelled) cancel.emit(asio::cancellation_type::terminal);
    }
    EXPECT_TRUE(watch.expired()) << (cancelled ? "cancelled" : "waiting");
  }
}

}  // namespace
}  // namespace vanto

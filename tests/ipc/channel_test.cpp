// The channel between two ends: in one process where the order of delivery must be exact, and against
// the peer program where another process's behaviour matters (its window going away, hanging, garbage).
#include "app/log/log_utils.h"
#include "basic_lib/message_window.h"
#include "common/test_env.h"
#include "ipc/channel.h"
#include "ipc/ipc_message.h"
#include "peer_process.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class CRecorder : public IChannelListener2 {
 public:
  explicit CRecorder(std::int32_t routing = 0) : routing_(routing) {}
  void OnMessageReceived(const IPC::Message& m) override { types.push_back(m.type()); }
  std::int32_t GetRoutingId() override { return routing_; }
  void OnChannelError(bool session_ending) override {
    ++errors;
    last_session_ending = session_ending;
  }
  std::vector<std::uint32_t> types;
  int errors = 0;
  bool last_session_ending = true;

 private:
  std::int32_t routing_;
};

// Each test its own channel name, so that windows left by another test never answer.
QString UniqueName(const char* what) {
  static int serial = 0;
  return QStringLiteral("T%1-%2-%3").arg(QCoreApplication::applicationPid()).arg(QLatin1String(what)).arg(++serial);
}

IPC::Message Msg(std::int32_t routing, std::uint32_t type) {
  IPC::Message m(routing, type, 2);
  m.WriteInt(7);
  return m;
}

TEST(Channel, NamesAreCutAtTheirLimit) {
  EXPECT_EQ(CChannel::ClientName(QStringLiteral("x")), QStringLiteral("Vistra.Client.MsgClass.x"));
  EXPECT_EQ(CChannel::ServerName(QStringLiteral("x")), QStringLiteral("Vistra.Server.MsgClass.x"));
  EXPECT_EQ(CChannel::ClientName(QString(400, QLatin1Char('n'))).size(), CChannel::kMaxNameLength);
}

TEST(Channel, EmptyNameCreatesNothingAndSendsNothing) {
  CChannel channel;
  EXPECT_FALSE(channel.Create(QString(), true));
  EXPECT_FALSE(channel.IsCreated());
  EXPECT_FALSE(channel.Send(Msg(0, 1), false, false));
}

// A broadcast with nobody at the other end still reaches this end's listeners; a routed one does not.
TEST(Channel, BroadcastWithoutPeerReachesOwnListeners) {
  struct Case {
    const char* what;
    std::int32_t routing;
    bool queued;
    bool deliver_now;
    bool reaches_self;
  };
  const Case cases[] = {
      {"broadcast, queued block", 0, false, false, true},
      {"broadcast, deliver-now block", 0, false, true, true},
      {"broadcast from the sender thread", 0, true, false, true},
      {"routed message", 5, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CChannel channel;
    ASSERT_TRUE(channel.Create(UniqueName("bcast"), true));
    CRecorder listener(5);
    channel.AddListener(&listener);
    const bool sent = channel.Send(Msg(c.routing, 3), c.queued, c.deliver_now);
    // Only a queued send reports success without a peer: it was handed over.
    EXPECT_EQ(sent, c.queued);
    test_env::PumpUntil([&] { return !listener.types.empty(); }, c.reaches_self ? 10000ms : 300ms);
    EXPECT_EQ(listener.types.size(), c.reaches_self ? 1u : 0u);
    channel.Close();
  }
}

// Both ends in this thread: a deliver-now block is handled inside the send, a queued one by the loop.
TEST(Channel, DeliverNowInsideTheSendQueuedOnlyFromTheLoop) {
  const QString name = UniqueName("order");
  CChannel server;
  ASSERT_TRUE(server.Create(name, false));
  CChannel client;
  ASSERT_TRUE(client.Create(name, true));
  CRecorder at_server(1);
  server.AddListener(&at_server);

  EXPECT_TRUE(client.Send(Msg(1, 4), false, true));
  EXPECT_EQ(at_server.types, std::vector<std::uint32_t>{4});

  at_server.types.clear();
  EXPECT_TRUE(client.Send(Msg(1, 6), false, false));
  EXPECT_TRUE(at_server.types.empty());
  EXPECT_TRUE(test_env::PumpUntil([&] { return !at_server.types.empty(); }, 10000ms));
  EXPECT_EQ(at_server.types, std::vector<std::uint32_t>{6});
}

TEST(Channel, RoutingPicksListenersAndAListenerMayRemoveItselfWhileCalled) {
  const QString name = UniqueName("routing");
  CChannel server;
  ASSERT_TRUE(server.Create(name, false));
  CChannel client;
  ASSERT_TRUE(client.Create(name, true));
  CRecorder one(1), two(2);
  struct CSelfRemover : CRecorder {
    CChannel* channel = nullptr;
    CSelfRemover() : CRecorder(2) {}
    void OnMessageReceived(const IPC::Message& m) override {
      CRecorder::OnMessageReceived(m);
      channel->RemoveListener(this);
    }
  } remover;
  remover.channel = &server;
  server.AddListener(&one);
  server.AddListener(&two);
  server.AddListener(&remover);
  server.AddListener(&one);  // once only

  ASSERT_TRUE(client.Send(Msg(2, 8), false, true));
  ASSERT_TRUE(client.Send(Msg(2, 9), false, true));
  EXPECT_TRUE(one.types.empty());
  EXPECT_EQ(two.types, (std::vector<std::uint32_t>{8, 9}));
  EXPECT_EQ(remover.types, std::vector<std::uint32_t>{8});
}

TEST(Channel, SendAfterCloseFails) {
  CChannel channel;
  ASSERT_TRUE(channel.Create(UniqueName("closed"), true));
  channel.Close();
  channel.Close();
  EXPECT_FALSE(channel.Send(Msg(0, 1), false, false));
  EXPECT_FALSE(channel.Send(Msg(0, 1), true, false));
}

// ---------------------------------------------------------------------------------------------------
// Against another process.

TEST(ChannelPeer, DeliverNowBlockIsHandledBeforeTheSendReturns) {
  const QString name = UniqueName("peer-now");
  CPeerProcess peer;
  ASSERT_TRUE(peer.Start({QStringLiteral("serve"), name}));
  CChannel client;
  ASSERT_TRUE(client.Create(name, true));
  ASSERT_TRUE(client.Send(Msg(1, 5), false, true));
  // The peer printed before it answered: the line is in the pipe already.
  EXPECT_EQ(peer.CountNow(QStringLiteral("got type=5 routing=1")), 1);

  ASSERT_TRUE(client.Send(Msg(1, 6), true, false));
  EXPECT_TRUE(peer.WaitLine(QStringLiteral("got type=6 routing=1")));
}

TEST(ChannelPeer, PeerBlocksReachListenersOnThisThread) {
  const QString name = UniqueName("peer-in");
  CPeerProcess peer;
  ASSERT_TRUE(peer.Start({QStringLiteral("serve"), name}));
  CChannel client;
  ASSERT_TRUE(client.Create(name, true));
  CRecorder listener(2);
  client.AddListener(&listener);
  peer.Command(QStringLiteral("send 3 2 now"));
  peer.Command(QStringLiteral("send 4 2"));
  peer.Command(QStringLiteral("send 5 1"));
  ASSERT_TRUE(peer.WaitLine(QStringLiteral("sent")));
  ASSERT_TRUE(test_env::PumpUntil([&] { return peer.Count(QStringLiteral("sent 1")) == 3; }, 20000ms));
  test_env::PumpUntil([&] { return listener.types.size() >= 2; }, 10000ms);
  EXPECT_EQ(listener.types, (std::vector<std::uint32_t>{3, 4}));
}

TEST(ChannelPeer, PeerGoingAwayIsToldOnceToSecondListeners) {
  const QString name = UniqueName("peer-gone");
  CPeerProcess peer;
  ASSERT_TRUE(peer.Start({QStringLiteral("serve"), name}));
  CChannel client;
  ASSERT_TRUE(client.Create(name, true));
  ASSERT_TRUE(client.impl()->PeerKnown());
  CRecorder second(1);
  struct CPlain : IChannelListener {
    void OnMessageReceived(const IPC::Message&) override {}
    std::int32_t GetRoutingId() override { return 1; }
  } plain;
  client.AddListener(&second);
  client.AddListener(&plain);

  peer.Stop();
  EXPECT_TRUE(test_env::PumpUntil([&] { return second.errors > 0; }, 10000ms));
  test_env::PumpFor(2500ms);  // two more turns of the watch
  EXPECT_EQ(second.errors, 1);
  EXPECT_FALSE(second.last_session_ending);
  // The sender thread was told to stop with the peer: nothing more can be queued.
  EXPECT_FALSE(client.Send(Msg(1, 1), true, false));
}

TEST(ChannelPeer, PeerStartedLaterIsFoundByTheWatch) {
  const QString name = UniqueName("peer-late");
  CChannel client;
  ASSERT_TRUE(client.Create(name, true));
  EXPECT_FALSE(client.impl()->PeerKnown());
  CPeerProcess peer;
  ASSERT_TRUE(peer.Start({QStringLiteral("serve"), name}));
  EXPECT_TRUE(test_env::PumpUntil([&] { return client.impl()->PeerKnown(); }, 10000ms));
}

class ChannelHungPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library log keeps its first file for the whole process.
    log_path_ = test_env::HomeDir() + QStringLiteral("/channel.log");
    LogUtils::LoggerImpl::Instance().Init(log_path_, QStringLiteral("ipc"), 1, 0);
    LogUtils::LoggerImpl::Instance().SetLevel(1);
    log_start_ = test_env::ReadAll(log_path_).size();
    name_ = UniqueName("hung");
    ASSERT_TRUE(peer_.Start({QStringLiteral("hung"), name_}));
    ASSERT_TRUE(client_.Create(name_, true));
  }
  void TearDown() override {
    peer_.Kill();
    LogUtils::LoggerImpl::Instance().SetLevel(LogUtils::kLevelOff);
  }
  // What this test added to the log.
  QString Log() { return QString::fromUtf8(test_env::ReadAll(log_path_).mid(log_start_)); }

  QString log_path_;
  qsizetype log_start_ = 0;
  QString name_;
  CPeerProcess peer_;
  CChannel client_;
};

TEST_F(ChannelHungPeer, SendGivesUpAndLogsTheFailure) {
  client_.impl()->SetSendTimeout(500);
  EXPECT_FALSE(client_.Send(Msg(1, 3), false, false));
  EXPECT_TRUE(Log().contains(QStringLiteral("CChannelImpl::SendImpl, SendMessageTimeout failed, error=1460")));
}

// The sender is stuck in a send longer than Close waits: Close returns anyway, and the sender, still
// running after the channel is gone, touches nothing that was freed (the sanitizer builds check that).
TEST_F(ChannelHungPeer, CloseDoesNotWaitForeverForAQueuedSend) {
  client_.impl()->SetSendTimeout(60000);
  ASSERT_TRUE(client_.Send(Msg(1, 3), true, false));
  ASSERT_TRUE(client_.Send(Msg(1, 4), true, false));
  ASSERT_TRUE(peer_.WaitLine(QStringLiteral("hung-took-block")));
  client_.Close();
  EXPECT_TRUE(client_.impl()->IsClosed());
  peer_.Kill();  // ends the stuck send; the second message is never sent
}

TEST_F(ChannelHungPeer, CloseWaitsForTheSendInProgress) {
  client_.impl()->SetSendTimeout(1500);
  ASSERT_TRUE(client_.Send(Msg(1, 3), true, false));
  ASSERT_TRUE(peer_.WaitLine(QStringLiteral("hung-took-block")));
  client_.Close();
  // The send ran to its own time-out before Close returned.
  EXPECT_TRUE(Log().contains(QStringLiteral("error=1460")));
}

// Malformed blocks are refused whole, broken frames cost only their connection, and the channel keeps
// working for the one valid message the peer sends after them.
TEST(ChannelPeer, GarbageFromThePeerIsSurvived) {
  const QString name = UniqueName("garbage");
  CChannel client;
  ASSERT_TRUE(client.Create(name, true));
  CRecorder listener(1);
  client.AddListener(&listener);
  CPeerProcess peer;
  ASSERT_TRUE(peer.Start({QStringLiteral("garbage"), name}));
  ASSERT_TRUE(peer.WaitLine(QStringLiteral("garbage-sent")));
  ASSERT_TRUE(test_env::PumpUntil([&] { return !listener.types.empty(); }, 10000ms));
  test_env::PumpFor(200ms);  // nothing of the garbage follows it
  EXPECT_EQ(listener.types, std::vector<std::uint32_t>{9});

  CChannel server;
  ASSERT_TRUE(server.Create(name, false));
  CRecorder at_server(1);
  server.AddListener(&at_server);
  EXPECT_TRUE(client.Send(Msg(1, 2), false, true));
  EXPECT_EQ(at_server.types, std::vector<std::uint32_t>{2});
}

}  // namespace

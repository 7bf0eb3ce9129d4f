// Plays the tray program's side of the channel, and a misbehaving peer, for the channel tests.
//
//   vistra_ipc_peer serve NAME          server end of channel NAME; prints what it receives
//   vistra_ipc_peer hung NAME           a server window that takes every block and never answers
//   vistra_ipc_peer main-window CLASS   owns a main window of that class
//   vistra_ipc_peer garbage NAME        sends malformed blocks and frames to the client end, then a valid one
//
// Every mode prints "ready" once set up, then reads commands from stdin, one a line:
//   send TYPE ROUTING [now]             (serve) a message with an int payload of 7, queued or deliver-now
//   send-raw-to TITLE DWDATA TEXT       a data block to a named window (for the receivers)
//   quit                                exit
// Received messages are printed as "got type=T routing=R size=N".
#include "basic_lib/local_ipc.h"
#include "basic_lib/local_ipc_frame.h"
#include "ipc/channel.h"
#include "ipc/ipc_message.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace {

void Say(const QString& line) {
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

class CEchoListener : public IChannelListener2 {
 public:
  explicit CEchoListener(std::int32_t routing) : routing_(routing) {}
  void OnMessageReceived(const IPC::Message& m) override {
    Say(QStringLiteral("got type=%1 routing=%2 size=%3").arg(m.type()).arg(m.routing_id()).arg(m.size()));
  }
  std::int32_t GetRoutingId() override { return routing_; }
  void OnChannelError(bool) override { Say(QStringLiteral("peer-gone")); }

 private:
  std::int32_t routing_;
};

QByteArray Le32(std::uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

QByteArray Block(const IPC::Message& m) { return QByteArray(m.data(), static_cast<qsizetype>(m.size())); }

// Blocks that must be refused whole, and frames that must cost only their own connection.
void SendGarbage(const QString& name, std::vector<std::unique_ptr<QLocalSocket>>* keep_open) {
  const local_ipc::RemoteWindow client = local_ipc::FindWindow(CChannel::ClientName(name));
  if (!client.valid()) {
    Say(QStringLiteral("no-client"));
    return;
  }
  IPC::Message good(0, 9, 2);
  good.WriteInt(7);
  QByteArray longer = Block(good) + QByteArray(8, 'x');  // longer than its payload size says
  QByteArray shorter = Block(good);
  shorter.replace(0, 4, Le32(1000));  // payload size beyond the block
  QByteArray odd_header = Block(good) + QByteArray(2, 'y');
  const QByteArray blocks[] = {QByteArray(), QByteArray("abc"), QByteArray(16, '\xFF'), longer, shorter,
                               odd_header,   QByteArray(4096, '\x5A')};
  for (const QByteArray& b : blocks) {
    for (std::uint64_t tag : {CChannel::kQueuedBlock, CChannel::kDeliverNowBlock, std::uint64_t{0x1234}})
      local_ipc::SendCopyData(client, 0, tag, b, 5000);
  }
  const QString path = local_ipc::SocketPath(client);
  // Not a frame at all.
  auto junk = std::make_unique<QLocalSocket>();
  junk->connectToServer(path);
  if (junk->waitForConnected(2000)) {
    junk->write(QByteArray(64, '\x01'));
    junk->waitForBytesWritten(2000);
  }
  // A frame whose length field promises more than ever comes.
  local_ipc::Request stalled;
  stalled.message = WM_COPYDATA;
  stalled.dwData = CChannel::kDeliverNowBlock;
  stalled.bytes = Block(good);
  QByteArray cut = local_ipc::EncodeRequest(stalled);
  cut.replace(12, 4, Le32(1000));
  auto stall = std::make_unique<QLocalSocket>();
  stall->connectToServer(path);
  if (stall->waitForConnected(2000)) {
    stall->write(cut);
    stall->waitForBytesWritten(2000);
  }
  // Sends many requests and never reads an answer.
  auto deaf = std::make_unique<QLocalSocket>();
  deaf->connectToServer(path);
  if (deaf->waitForConnected(2000)) {
    local_ipc::Request ignored = stalled;
    ignored.dwData = 0x1234;
    const QByteArray frame = local_ipc::EncodeRequest(ignored);
    for (int i = 0; i < 200; ++i) deaf->write(frame);
    deaf->flush();
  }
  keep_open->push_back(std::move(junk));
  keep_open->push_back(std::move(stall));
  keep_open->push_back(std::move(deaf));
  // The channel still works: one valid deliver-now broadcast with type 9.
  local_ipc::SendCopyData(client, 0, CChannel::kDeliverNowBlock, Block(good), 5000);
  Say(QStringLiteral("garbage-sent"));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) return 2;
  const QString mode = args[1];
  const QString name = args[2];

  std::unique_ptr<CChannel> channel;
  CEchoListener listener(1);
  std::unique_ptr<local_ipc::CLocalWindow> window;
  std::vector<std::unique_ptr<QLocalSocket>> keep_open;

  if (mode == QLatin1String("serve")) {
    channel = std::make_unique<CChannel>();
    if (!channel->Create(name, false)) return 3;
    channel->AddListener(&listener);
  } else if (mode == QLatin1String("hung")) {
    window = std::make_unique<local_ipc::CLocalWindow>(
        CChannel::ServerName(name),
        [](const local_ipc::Request&) -> LRESULT {
          Say(QStringLiteral("hung-took-block"));
          QThread::sleep(60);
          return 1;
        },
        local_ipc::kMaxChannelBlock);
  } else if (mode == QLatin1String("main-window")) {
    window = std::make_unique<local_ipc::CLocalWindow>(
        name, [] { return QStringLiteral("peer main window"); }, [](const local_ipc::Request&) -> LRESULT { return 0; });
  } else if (mode == QLatin1String("garbage")) {
    SendGarbage(name, &keep_open);
  } else {
    return 2;
  }
  Say(QStringLiteral("ready"));

  // Commands arrive on a reader thread and run on the main thread.
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
      if (words.isEmpty()) continue;
      QMetaObject::invokeMethod(&app, [&, words] {
        if (words[0] == QLatin1String("quit")) {
          app.quit();
        } else if (words[0] == QLatin1String("send") && words.size() >= 3 && channel) {
          IPC::Message m(words[2].toInt(), words[1].toUInt(), 2);
          m.WriteInt(7);
          const bool now = words.size() > 3 && words[3] == QLatin1String("now");
          const bool ok = channel->Send(m, false, now);
          Say(QStringLiteral("sent %1").arg(ok ? 1 : 0));
        } else if (words[0] == QLatin1String("send-raw-to") && words.size() >= 4) {
          const local_ipc::RemoteWindow target = local_ipc::FindWindow(words[1]);
          const LRESULT r = target.valid()
                                ? local_ipc::SendCopyData(target, 5, words[2].toULongLong(), words[3].toUtf8(), 5000)
                                : -1;
          Say(QStringLiteral("answer %1").arg(r));
        }
      });
    }
    QMetaObject::invokeMethod(&app, [&] { app.quit(); });
  });
  const int rc = app.exec();
  channel.reset();
  window.reset();
  keep_open.clear();
  reader.detach();
  std::fflush(stdout);
  std::_Exit(rc);
}

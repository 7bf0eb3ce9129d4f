#include "basic_lib/desktop_open.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace desktop_open {

namespace {
constexpr int kBusTimeoutMs = 3000;
}

bool ShowInFolder(const QString& path) {
  const QFileInfo file(path);
  if (!file.exists()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
}

bool OpenWith(const QString& path) {
  const QFileInfo file(path);
  if (!file.exists()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    const int fd = ::open(QFile::encodeName(file.absoluteFilePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      QDBusUnixFileDescriptor handle(fd);  // keeps its own duplicate
      ::close(fd);
      QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                         QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.OpenURI"),
                                                         QStringLiteral("OpenFile"));
      call << QString() << QVariant::fromValue(handle) << QVariantMap{{QStringLiteral("ask"), true}};
      const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
      if (reply.type() == QDBusMessage::ReplyMessage) return true;
    }
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

}  // namespace desktop_open

/*
 * Sends one notification as a D-Bus call to the freedesktop notification service on the session
 * bus, after checking that the bus is connected and the service registered.
 */
#include "ui/windows/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace trevalo::windows {

bool SendDesktopNotification(const QString& Title, const QString& Text) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QString service = "org.freedesktop.Notifications";
  if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service)) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(service, "/org/freedesktop/Notifications", service, "Notify");
  // The icon by its name in the installed icon theme.
  call << QString("Trevalo") << 0u << QString(TREVALO_APP_ID) << Title << Text << QStringList() << QVariantMap() << -1;
  // send does not wait for a reply, so true means only that the call was queued.
  return bus.send(call);
}

}  // namespace trevalo::windows

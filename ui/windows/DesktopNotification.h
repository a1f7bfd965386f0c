// Notifications through the desktop's notification service.
#pragma once

#include <QString>

namespace trevalo::windows {

// Sends one notification; false when the session has no notification service.
bool SendDesktopNotification(const QString& Title, const QString& Text);

}  // namespace trevalo::windows

/*
 * Shows desktop notifications through libnotify, with one mutex serialising calls to show().
 */
#include "host/notifier.hpp"

#include <libnotify/notify.h>

namespace varnolt {

Notifier::Notifier(const std::string& app_name) { ready_ = notify_init(app_name.c_str()) != FALSE; }

void Notifier::show(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex_);
  // Retries an initialisation that failed earlier, so one failure does not silence later
  // notifications.
  if (!ready_) ready_ = notify_init("Varnolt IDE") != FALSE;
  if (!ready_) return;
  NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  GError* error = nullptr;
  notify_notification_show(n, &error);
  if (error) g_error_free(error);
  g_object_unref(n);
}

}  // namespace varnolt

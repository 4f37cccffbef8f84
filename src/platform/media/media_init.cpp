#include "platform/media/media_init.h"

#include <gst/gst.h>

#include <mutex>

namespace cdk::media {

bool ensureInitialized() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    GError* error = nullptr;
    ok = gst_init_check(nullptr, nullptr, &error);
    if (error) {
      g_printerr("GStreamer could not start: %s\n", error->message);
      g_error_free(error);
    }
  });
  return ok;
}

}  // namespace cdk::media

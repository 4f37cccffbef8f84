#include "platform/media/media_init.h"

#include <malloc.h>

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

void setAllocatorPolicy() {
  // Pictures are blocks of megabytes made and freed by the streaming
  // threads. With its adaptive threshold the allocator serves them from the
  // threads' arenas after the first one is freed, and a pipeline's arenas
  // keep that memory after the pipeline goes (a show with a 1080p clip
  // looping grew by hundreds of MB). A fixed threshold keeps every large block a
  // mapping of its own, given back when freed.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // The rest is small blocks of short-lived streaming threads: two arenas
  // keep them from spreading over one arena per thread (measured flat over
  // 60 s of a loop and 16 cue/take/End All cycles, against +36 MB without).
  mallopt(M_ARENA_MAX, 2);
}

}  // namespace cdk::media

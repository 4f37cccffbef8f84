#pragma once
// GStreamer start-up for the whole process.

namespace cdk::media {

// Initialises GStreamer once per process. Safe to call from any thread, any
// number of times; every entry point of the media layer calls it, so callers
// only need it when they use GStreamer directly. Returns false when GStreamer
// could not start (then every probe reports its file as not media).
bool ensureInitialized();

// The allocator's policy for a program of large pictures; call it first in
// main, before any thread starts.
void setAllocatorPolicy();

}  // namespace cdk::media

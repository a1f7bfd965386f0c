// The test as the engine's front end: it delivers the engine's queued notices
// on its own thread while it waits.
#pragma once

#include "base/Event.h"
#include "engine/FFmpegEngine.h"

namespace trevalo::test {

// Delivers Engine's notices on the calling thread until Event is set.
inline void DeliverUntil(TFFmpegEngine& Engine, const TEvent& Event) {
  while (!Event.IsSet()) Engine.DeliverNotices(5);
}

}  // namespace trevalo::test

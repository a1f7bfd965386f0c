// The FFmpeg libraries' own log output, routed into the engine's logger: the
// library callback assembles whole lines per thread, prefixes each with the
// context that wrote it, and sends it the way of the conversion that owns the
// context, whichever thread of the library wrote it.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "base/Logger.h"

namespace trevalo {

// Installs the library log callback and makes the library's level follow the
// logger's; the loader calls it once avutil is bound.
void InstallLibraryLogHook();

// The library's log contexts (formats, codecs, filters, scalers) of one
// conversion: a line written with one of them, or with a context whose
// parent or filter graph is one of them, goes the conversion's route even
// when a thread of the library's own writes it. A context that writes a line
// on a routed thread is learned; a session registers the contexts it opens on
// another thread, and forgets them all when it frees them.
void RegisterLogContext(const void* Context, const TLogRoute& Route);
void ForgetLogContexts(const void* Sender);
// The route of a context as the callback finds it (empty: none).
TLogRoute LogContextRoute(void* Context);

// Keeps the error messages that the library logs on the constructing thread
// while the object lives, whatever the log level: a library call that fails
// often says why only in its log (an encoder that refuses its settings).
// Objects nest; the innermost one collects. Use on one thread only.
class TLibraryErrorCapture {
 public:
  // Silence: the library's messages of this thread stay out of the log
  // meanwhile (for trials whose refusals are expected).
  explicit TLibraryErrorCapture(bool Silence = false);
  ~TLibraryErrorCapture();
  TLibraryErrorCapture(const TLibraryErrorCapture&) = delete;
  TLibraryErrorCapture& operator=(const TLibraryErrorCapture&) = delete;

  // The messages in order, without the context prefix, joined by "; ".
  std::string Text() const;
  // Takes a piece of a message (the callback's text, possibly without its line end).
  void Add(const std::string& Piece);
  bool Silences() const { return FSilence; }

 private:
  TLibraryErrorCapture* FOuter;
  bool FSilence;
  std::vector<std::string> FMessages;
  std::string FPending;
};

// The callback itself (public so that tests can feed it directly).
void LibraryLogCallback(void* Context, int Level, const char* Fmt, va_list Args);

}  // namespace trevalo

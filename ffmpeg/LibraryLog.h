// The FFmpeg libraries' own log output, routed into the engine's logger: the
// library callback assembles whole lines per thread and prefixes each with
// the context that wrote it.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace trevalo {

// Installs the library log callback and makes the library's level follow the
// logger's; the loader calls it once avutil is bound.
void InstallLibraryLogHook();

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

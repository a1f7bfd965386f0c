// The FFmpeg libraries' own log output, routed into the engine's logger: the
// library callback assembles whole lines per thread and prefixes each with
// the context that wrote it.
#pragma once

#include <cstdarg>

namespace trevalo {

// Installs the library log callback and makes the library's level follow the
// logger's; the loader calls it once avutil is bound.
void InstallLibraryLogHook();

// The callback itself (public so that tests can feed it directly).
void LibraryLogCallback(void* Context, int Level, const char* Fmt, va_list Args);

}  // namespace trevalo

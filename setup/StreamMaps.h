// Checks of the stream maps against the files they name: each map asks for an
// input stream that exists, and the maps match the output streams one to one.
#pragma once

#include <string>

#include "setup/OptionState.h"

namespace trevalo {

class TSession;

// The map as an option value: "0:1", or "0:1:0:0" when it syncs to another stream.
std::string StreamMapText(const TStreamMap& Map);

// Raises when the map, or its sync stream, asks for a stream that an open input
// does not have. A map of an input that is not open yet passes, unless
// AllInputsOpen says that no further input will come.
void CheckStreamMapSources(const TSession& Session, const TStreamMap& Map, bool AllInputsOpen);

// For an output file that has all its streams: every map asks for a stream of
// an open input and, when maps were given, there is one per output stream.
void CheckStreamMaps(const TSession& Session);

}  // namespace trevalo

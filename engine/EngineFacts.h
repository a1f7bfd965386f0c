// What the front ends ask of the engine besides its tasks: the loaded
// libraries' versions, the encoder a codec name really gets, the clean-up
// of what killed runs left behind, and files opened in probes of their own.
// The libraries must be loaded (LoadLibraries of an engine) for all but the clean-up.
#pragma once

#include <string>

namespace trevalo {

class TCustomAVProbe;

// "libavcodec 59.37.100, libavformat 59.27.100, ..." of the loaded libraries.
std::string LibraryVersions();

// The encoder an output asking for Codec by name gets: Codec itself, the
// encoder that takes its place when this build lacks it, or empty when the
// libraries have neither.
std::string EncoderUsedFor(const std::string& Codec);

// Removes the temporary files of an output named FinalName that no writer
// holds any longer (left by a run that was killed); how many went.
int RemoveAbandonedOutputs(const std::string& FinalName);

// The first of the engine option lines (name=value, one per line, as a
// task's extra options take them) whose value its option cannot take, with
// the reason: "g=abc: Invalid value ...". Checked once with nothing opened,
// so that a front end can refuse the value before any file starts; empty
// when every line can be taken (names that no option knows included: a task
// warns of those).
std::string RefusedEngineOption(const std::string& Lines);

// A message of the engine or of the libraries as users read it: the marks
// by which file names are handed to the libraries ("unicode:utf8:") removed,
// so that only the names themselves remain.
std::string PlainEngineText(std::string Text);

// Opens FileName in a probe of the caller's own: false with the reason users
// read in Error ("name: reason" for a file that cannot be opened or read).
bool LoadInProbe(TCustomAVProbe& Probe, const std::string& FileName, std::string& Error);

}  // namespace trevalo

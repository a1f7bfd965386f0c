// The stream maps are checked when they are given and when an output file is
// complete, so that a map that cannot work stops the set-up with the map's
// own text instead of the run with a count.
#include "setup/StreamMaps.h"

#include "base/Exceptions.h"
#include "setup/Session.h"

namespace trevalo {
namespace {

// Pluralizes with a bare "s": Count(1, "map") gives "1 map", and Count(0, "stream") gives "0
// streams".
std::string Count(size_t Number, const char* Noun) {
  return Format("%zu %s%s", Number, Noun, Number == 1 ? "" : "s");
}

// The checks run in order: a negative stream, then the file's range, then a pass for an input not
// yet open, then the stream's range. Role names the pair in the message.
void CheckStream(const TSession& Session, const TStreamMap& Map, int File, int Stream, const char* Role,
                 bool AllInputsOpen) {
  const int inputs = Session.InputCount();
  if (Stream < 0)
    throw FFmpegException(Format("Stream map \"%s\" asks for %s #%d.%d, which cannot exist",
                                 StreamMapText(Map).c_str(), Role, File, Stream));
  // A file index past the inputs fails only when no more inputs will come; otherwise the next line
  // lets it pass, because that input may still be opened.
  if (File < 0 || (File >= inputs && AllInputsOpen))
    throw FFmpegException(Format("Stream map \"%s\" asks for %s #%d.%d, but there is no input file #%d (the task has %s)",
                                 StreamMapText(Map).c_str(), Role, File, Stream, File,
                                 Count(static_cast<size_t>(inputs), "input file").c_str()));
  if (File >= inputs) return;
  const AVFormatContext* context = Session.InputFile(File).Context.get();
  // A null context counts as zero streams, so every stream index of it is refused.
  const int streams = context ? static_cast<int>(context->nb_streams) : 0;
  if (Stream < 0 || Stream >= streams)
    throw FFmpegException(Format("Stream map \"%s\" asks for %s #%d.%d, which does not exist: input file #%d has %s",
                                 StreamMapText(Map).c_str(), Role, File, Stream, File,
                                 Count(static_cast<size_t>(streams), "stream").c_str()));
}

}  // namespace

std::string StreamMapText(const TStreamMap& Map) {
  // The short form is used when the sync pair equals the source pair. For example, 0:1 syncing to
  // 0:1 prints "0:1", and syncing to 0:0 prints "0:1:0:0".
  if (Map.SyncFileIndex == Map.FileIndex && Map.SyncStreamIndex == Map.StreamIndex)
    return Format("%d:%d", Map.FileIndex, Map.StreamIndex);
  return Format("%d:%d:%d:%d", Map.FileIndex, Map.StreamIndex, Map.SyncFileIndex, Map.SyncStreamIndex);
}

void CheckStreamMapSources(const TSession& Session, const TStreamMap& Map, bool AllInputsOpen) {
  // The source is checked first, and a failure throws, so the sync stream is reported only for a
  // map whose source is valid.
  CheckStream(Session, Map, Map.FileIndex, Map.StreamIndex, "input stream", AllInputsOpen);
  CheckStream(Session, Map, Map.SyncFileIndex, Map.SyncStreamIndex, "sync stream", AllInputsOpen);
}

void CheckStreamMaps(const TSession& Session) {
  const auto& maps = Session.Options.StreamMaps;
  // Each map is checked on its own before the count, so a bad index is reported with the map's own
  // text rather than as a count mismatch.
  for (const TStreamMap& map : maps) CheckStreamMapSources(Session, map, true);
  // With no maps given, the one-to-one rule does not apply.
  if (maps.empty()) return;
  // Counted as the run counts them: a joined repeat feeds the streams of its file once more.
  size_t streams = 0;
  for (int j = 0; j < Session.OutputCount(); ++j) {
    const TOutputFile& file = Session.OutputFile(j);
    // A joined file adds the stream count of the file it joins. For example, file 0 with 2 streams
    // and file 1 joined to it give 4.
    streams += (file.JoinedTo >= 0 ? Session.OutputFile(file.JoinedTo) : file).Streams.size();
  }
  if (maps.size() == streams) return;
  std::string list;
  for (const TStreamMap& map : maps)
    list += Format("%s%s for input stream #%d.%d", list.empty() ? "" : ", ", StreamMapText(map).c_str(),
                   map.FileIndex, map.StreamIndex);
  throw FFmpegException(Format("Stream maps must match the output streams one to one: %s (%s) for %s",
                               Count(maps.size(), "map").c_str(), list.c_str(),
                               Count(streams, "output stream").c_str()));
}

}  // namespace trevalo

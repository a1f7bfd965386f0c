// The handlers that the option table of the dispatcher points to; the value
// parsers they use are in OptionValues.h.
#pragma once

#include <string>

#include "setup/OptionValues.h"
#include "base/Text.h"

namespace trevalo {

// Only declared here: each handler takes the session by reference, so this header needs no
// definition of the session.
class TSession;

// Handlers of the option table: (session, option name, value).
namespace OptionHandler {
// Bound to the global row loglevel; like every handler here, it receives the row's name as Name
// and the unparsed option text as Value.
void LogLevel(TSession& Session, const std::string& Name, const std::string& Value);
void ForcedFormat(TSession& Session, const std::string& Name, const std::string& Value);
void StreamMap(TSession& Session, const std::string& Name, const std::string& Value);
void MetaDataMap(TSession& Session, const std::string& Name, const std::string& Value);
void RecordingTime(TSession& Session, const std::string& Name, const std::string& Value);
void StartTime(TSession& Session, const std::string& Name, const std::string& Value);
void InputTsOffset(TSession& Session, const std::string& Name, const std::string& Value);
void InputTsScale(TSession& Session, const std::string& Name, const std::string& Value);
void RecordTimestamp(TSession& Session, const std::string& Name, const std::string& Value);
void Metadata(TSession& Session, const std::string& Name, const std::string& Value);
// The help text of the timelimit row says the value is ignored.
void TimeLimit(TSession& Session, const std::string& Name, const std::string& Value);
void Target(TSession& Session, const std::string& Name, const std::string& Value);
// Its row is bounded from 0 to kMaxCodecThreads, so CheckOptionValue also calls it, on a scratch
// session with nothing opened.
void Threads(TSession& Session, const std::string& Name, const std::string& Value);
// One handler for the rows b, vb and ab, each bounded from 0 to INT_MAX; Name tells which of them
// made the call.
void BitRate(TSession& Session, const std::string& Name, const std::string& Value);
void FrameRate(TSession& Session, const std::string& Name, const std::string& Value);
void FrameSize(TSession& Session, const std::string& Name, const std::string& Value);
void FrameAspect(TSession& Session, const std::string& Name, const std::string& Value);
void PixelFormat(TSession& Session, const std::string& Name, const std::string& Value);
void SampleFormat(TSession& Session, const std::string& Name, const std::string& Value);
// Shared by the rows croptop, cropbottom, cropleft and cropright, each bounded from 0 to INT_MAX.
void Crop(TSession& Session, const std::string& Name, const std::string& Value);
void QScale(TSession& Session, const std::string& Name, const std::string& Value);
// Shared by the rows vcodec, acodec and scodec.
void Codec(TSession& Session, const std::string& Name, const std::string& Value);
// Its row is bounded from 1 to 2, so CheckOptionValue runs it on a scratch session as well.
void Pass(TSession& Session, const std::string& Name, const std::string& Value);
void Vstats(TSession& Session, const std::string& Name, const std::string& Value);
void VideoHook(TSession& Session, const std::string& Name, const std::string& Value);
// Shared by the rows vfilters and vf.
void VideoFilters(TSession& Session, const std::string& Name, const std::string& Value);
// Shared by the rows intra_matrix and inter_matrix.
void Matrix(TSession& Session, const std::string& Name, const std::string& Value);
// Shared by the rows vtag, atag and stag.
void CodecTag(TSession& Session, const std::string& Name, const std::string& Value);
// Shared by the rows newvideo, newaudio and newsubtitle.
void NewStream(TSession& Session, const std::string& Name, const std::string& Value);
void StreamId(TSession& Session, const std::string& Name, const std::string& Value);
void AudioSampleRate(TSession& Session, const std::string& Name, const std::string& Value);
void AudioChannels(TSession& Session, const std::string& Name, const std::string& Value);
void FileSizeLimit(TSession& Session, const std::string& Name, const std::string& Value);
// Shared by the rows absf, vbsf and sbsf.
void BitstreamFilter(TSession& Session, const std::string& Name, const std::string& Value);
// Shared by the rows apre, vpre, spre and fpre.
void Preset(TSession& Session, const std::string& Name, const std::string& Value);
}  // namespace OptionHandler

}  // namespace trevalo

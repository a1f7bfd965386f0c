// The conversion proper of one session run: stream tables, codec opening, the
// packet loop, the audio and video output paths, the packet writer and the
// progress report. One TTranscoder lives for one Transcode call; its tables
// own every library object they create, so any exit frees them.
#pragma once

#include <array>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ffmpeg/FFmpegApi.h"
#include "ffmpeg/LibraryNames.h"
#include "ffmpeg/LibraryPtr.h"
#include "ffmpeg/PictureConverter.h"
#include "setup/Session.h"
#include "transcoder/EncoderWorker.h"
#include "transcoder/PictureScaler.h"
#include "transcoder/RunControl.h"

namespace trevalo {

inline constexpr int64_t kMicroseconds = 1000000;
inline constexpr AVRational kMicrosecondBase{1, 1000000};
// A jump of the timestamps larger than this is damage (a recorder's wrapped
// or scrambled clock, a broken composition offset), not a pause to fill with
// repeated pictures or silence: it is folded away. Real pauses in recordings
// are seconds to minutes long and stay.
inline constexpr int64_t kImplausibleGapUs = 600 * kMicroseconds;
// Jumps ahead of more than a second are pauses worth a warning. A file keeps
// at most this much of them in all: a damaged file whose every tag jumps ahead
// would otherwise become hours of repeated pictures; the jumps beyond it are
// folded away. The budget is a file's, over all its streams.
inline constexpr int64_t kReportedGapUs = kMicroseconds;
inline constexpr int64_t kKeptGapBudgetUs = 120 * kMicroseconds;
// Frames that may wait for an encoder's own thread: enough to ride out an
// uneven picture, few enough that the decoded pictures held stay small.
inline constexpr size_t kVideoWorkerDepth = 4;
inline constexpr size_t kVideoWorkerBatch = 2;
inline constexpr size_t kAudioWorkerDepth = 16;
// Floating-point sound lives within -1..1; a decoder fed damaged data gives
// values up to 1e38 and beyond, which some encoders (AAC) take minutes per
// frame to quantize. Samples beyond this level are damage and are silenced.
inline constexpr double kDamagedSampleLevel = 64.0;
inline constexpr size_t kAudioWorkerBatch = 8;

struct TInputFileState {
  bool EofReached = false;
  // How far the file's packets reached, in microseconds from its start, and
  // the file's offset when its first packet came (the offset's later changes
  // fold discontinuities away). INT64_MIN until a packet with a time came.
  int64_t ReachedUs = INT64_MIN;
  int64_t BaseOffsetUs = INT64_MIN;
  bool NoPacket = false;  // the last read asked to try again later
  int FirstStream = 0;  // index of the file's stream 0 in the input-stream table
  int StreamCount = 0;
};

// A video filter graph between a buffer source and a buffer sink. A graph
// takes pictures of one size and format only: a picture of another one has
// the chain rebuilt from Describe.
struct TFilterChain {
  TFilterGraphPtr Graph;
  AVFilterContext* Source = nullptr;  // owned by the graph
  AVFilterContext* Sink = nullptr;
  int Width = 0, Height = 0, PixelFormat = -1;  // of the pictures the graph takes
  std::function<std::string(int Width, int Height)> Describe;
};

struct TInputStreamState {
  int FileIndex = 0;
  int Index = 0;
  AVStream* Stream = nullptr;
  AVCodecContext* Decoder = nullptr;  // owned by the input file's stream
  const AVCodec* ForcedDecoder = nullptr;
  bool Discard = true;  // until some output stream takes it as its source
  bool DecodingNeeded = false;
  int64_t Start = 0;                    // wall clock at set-up, for rate emulation
  int64_t NextPts = AV_NOPTS_VALUE;     // microseconds
  int64_t Pts = 0;                      // microseconds, of the data handled now
  bool IsStart = true;
  bool PastRecordingTime = false;
  bool Flushed = false;
  float Quality = 0;
  // Timing that stopped advancing or ran backwards: the last packet's dts
  // (microseconds, as corrected), and the packets whose times were rebuilt,
  // where that began and whether the times went back or stood still there.
  int64_t LastDtsUs = AV_NOPTS_VALUE;
  int RebuiltPackets = 0;
  int64_t RebuiltFromUs = 0;
  bool RanBackwards = false;
  int64_t DecodedUs = 0;  // the play time of everything decoded
  // Jumps ahead kept as pauses: how many, their sum and the first one's place
  // and size; and the jumps beyond the budget, folded away.
  int KeptGaps = 0;
  int64_t KeptGapUs = 0, FirstGapAtUs = 0, FirstGapUs = 0;
  int FoldedGaps = 0;
  int64_t FoldedGapUs = 0;
  std::unique_ptr<TFilterChain> Deinterlacer;  // on the decoded pictures, before the hooks
};

// Closes a C file when its owner goes.
struct TFileCloser {
  void operator()(FILE* File) const { std::fclose(File); }
};

// The second pass's statistics, handed to an encoder as its stats_in: the
// block belongs to us and is taken back from the encoder when freed.
class TStatsIn {
 public:
  TStatsIn() = default;
  ~TStatsIn() { Reset(nullptr, nullptr); }
  TStatsIn(const TStatsIn&) = delete;
  TStatsIn& operator=(const TStatsIn&) = delete;
  // Block: from the library's allocator, owned from here on.
  void Reset(AVCodecContext* Encoder, char* Block) {
    if (FEncoder) FEncoder->stats_in = nullptr;
    FBlock.reset(Block);
    FEncoder = Encoder;
    if (FEncoder) FEncoder->stats_in = Block;
  }

 private:
  AVCodecContext* FEncoder = nullptr;  // owned by the output file's stream
  std::unique_ptr<char, TAvFreeDeleter> FBlock;
};

// The video path of an encoded stream: the scaler or the "vf" chain that
// brings decoded pictures to the encoder's size and format, and the crop bands.
struct TVideoPath {
  bool VideoResample = false;
  bool VideoCrop = false;
  // The reading thread's scaler, and the encoder thread's where the encoder has one: each picture is scaled by
  // whichever of the two has time (see PictureToEncode).
  std::unique_ptr<TPictureScaler> Scaler;
  std::unique_ptr<TPictureScaler> WorkerScaler;
  std::unique_ptr<TFilterChain> Filters;  // the "vf" chain into the encoder's size and format
  int ResampleWidth = 0, ResampleHeight = 0, ResamplePixFmt = -1;
  int TopBand = 0, BottomBand = 0, LeftBand = 0, RightBand = 0;
  // Bands as asked for, on a picture of the initial size: they follow a change of the input size.
  int InitialTopBand = 0, InitialBottomBand = 0, InitialLeftBand = 0, InitialRightBand = 0;
  int InitialWidth = 0, InitialHeight = 0;
  // The picture encoded last, as handed to the encoder (unscaled when its
  // thread scaled it): a gap in the times repeats it, the picture before the
  // gap, and not the one after it.
  TFramePtr LastPicture;
  bool LastScaledOnWorker = false;
};

// The audio path of an encoded stream: the resampler, what it was made for,
// and the FIFO that gathers samples into the encoder's frames.
struct TAudioPath {
  bool AudioResample = false;
  TSwrContextPtr Resampler;
  // What the resampler was made for: frames of another kind need a new one.
  int ResamplerChannels = 0, ResamplerFormat = -1, ResamplerRate = 0;
  AVChannelOrder ResamplerOrder = AV_CHANNEL_ORDER_UNSPEC;
  uint64_t ResamplerMask = 0;
  TAudioFifoPtr Fifo;
  int64_t NextAudioPts = AV_NOPTS_VALUE;  // samples: first position the next frame may take
  // The container plays sound as one unbroken run of samples (AVI, MPEG
  // program streams, raw audio): a late start or a pause is written as
  // silence, since a jump in the sound's timestamps would be lost or refused.
  bool ContinuousSound = false;
  bool SoundBesidePictures = false;  // the file has a video stream too
};

// The packet writer's bitstream filters, in the order the stream's options name them.
struct TPacketWriter {
  const std::vector<std::string>* BitstreamFilterNames = nullptr;  // owned by the session's stream record
  std::vector<TBsfContextPtr> BitstreamFilters;
};

// Two passes: the statistics log (written in pass 1 unless the encoder keeps
// it itself) and pass 2's statistics.
struct TTwoPass {
  std::string PassLogFileName;
  std::unique_ptr<FILE, TFileCloser> LogFile;
  TStatsIn StatsIn;
};

// What the encoder said of the last video picture it gave, for the report.
struct TEncodedPicture {
  float LastQuality = -1.0f;  // quantizer
  int LastPictureType = AV_PICTURE_TYPE_NONE;
  // Sums of squared errors per plane Y, U, V (option "psnr").
  uint64_t LastErrors[3] = {0, 0, 0};
};

// A copied stream that was copied because the source already fit (a copy
// asked for by name is not): previews show its key pictures, decoded for that alone.
struct TCopyPreview {
  bool FittedCopy = false;
  TCodecContextPtr PreviewDecoder;
  bool PreviewUnavailable = false;
};

struct TOutputStreamState {
  int FileIndex = 0;
  int Index = 0;
  int SourceIndex = 0;
  int SyncIndex = 0;  // input stream whose timestamps drive A/V sync
  AVFormatContext* Container = nullptr;
  AVStream* Stream = nullptr;
  AVCodecContext* Encoder = nullptr;  // owned by the output file's stream
  const AVCodec* ForcedEncoder = nullptr;
  bool EncodingNeeded = false;
  int FrameNumber = 0;
  int64_t SyncOpts = 0;  // video: frames in the encoder time base; audio: samples
  bool ReportActive = false;
  // Microseconds taken off the sync time: the sum of the implausible jumps folded away.
  int64_t SyncShiftUs = 0;
  TEncodedPicture Encoded;
  TVideoPath Video;
  TAudioPath Audio;
  TPacketWriter Writer;
  TTwoPass TwoPass;
  TCopyPreview CopyPreview;
  // The encoder's own thread, when the run has cores to spare. Last: it stops
  // before anything else of the stream goes.
  std::unique_ptr<TEncoderWorker> Worker;
};

class TTranscoder {
 public:
  TTranscoder(TSession& Session, TRunControl& Control);
  TTranscoder(const TTranscoder&) = delete;
  TTranscoder& operator=(const TTranscoder&) = delete;
  // Converts the session's inputs into its outputs; throws FFmpegException.
  void Run();

 private:
  // Stream set-up.
  void BuildInputTables();
  void CheckOutputsAndMaps();
  void BindSources();
  int ChooseSource(const TOutputStreamState& Out) const;
  // Packets of an input stream among the first few thousand of its file, counted once per file.
  int64_t CountedPackets(const TInputStreamState& In) const;
  void SetUpOutputStream(TOutputStreamState& Out);
  void SetUpStreamCopy(TOutputStreamState& Out, TInputStreamState& In);
  void PrepareEncoding(TOutputStreamState& Out, TInputStreamState& In);
  void CheckSubtitleKinds(const TOutputStreamState& Out, const TInputStreamState& In) const;

  // Two-pass statistics files.
  void OpenTwoPassFiles();
  void OpenTwoPassFile(TOutputStreamState& Out, const std::string& FileName);
  static void WriteTwoPassStatistics(const TTwoPass& TwoPass, const AVCodecContext& Encoder);
  // Refuses a second pass whose encoder would not open, before it opens here.
  void TryPassTwoEncoder(TOutputStreamState& Out, const AVCodec& Encoder);
  void CheckPassTwoBitRate(const TOutputStreamState& Out, const std::vector<uint8_t>& Log,
                           const std::string& FileName) const;

  // Codec opening, headers, metadata.
  void ShareCores(AVCodecContext& Codec) const;
  void ShareEncoderCores(AVCodecContext& Codec, const AVCodec& Encoder, bool OwnThread) const;
  // The cores this run may use: the user's thread count, or its share of the machine.
  int RunCores() const;
  // Whether the stream's encoder gets a thread of its own (a TEncoderWorker, made when it opens).
  bool EncodesOnOwnThread(const TOutputStreamState& Out, const AVCodec& Encoder) const;
  // The encoder that OpenEncoders will open for Out (null: none is found).
  const AVCodec* EncoderFor(const TOutputStreamState& Out) const;
  void OpenEncoders();
  // What of an input stream's parameters is missing or out of range (empty when nothing is).
  std::string DamagedSourceParameters(const TInputStreamState& In) const;
  void OpenDecoders();
  void OpenDecoder(TInputStreamState& In);
  // Text subtitle encoders take their styles from the decoder of their source.
  void CopySubtitleHeader(TOutputStreamState& Out);
  void InitTimestamps();
  void ApplyMetadataMaps();
  void CopyChapters();
  void WriteHeaders();
  void OpenBitstreamFilters();
  void DumpFormatsAndMapping();
  void CloseEncoders();
  void CloseDecoders();
  [[noreturn]] void FailWithDump(const std::string& Message);

  // Main loop.
  void Loop();
  int ChooseInput();
  bool CorrectTimestamps(AVPacket& Packet, TInputStreamState& In);
  // Sound and pictures whose times stop advancing or run backwards go on
  // from where their own durations say they stand, as a player plays them.
  void RebuildStalledTimestamps(AVPacket& Packet, TInputStreamState& In);
  // Warnings for rebuilt timing, and for outputs that hold less than half of
  // what decoded from their source.
  void RecordTimingFindings();
  // Joining: input K has ended; the next one continues the output. True after the last input.
  bool SwitchInput(int K);
  void EndSequence();
  // Notes how far an input's packets reach (after timestamp correction).
  void TrackReach(const AVPacket& Packet, const TInputStreamState& In);
  // The run's findings about its inputs: an input that ended clearly before
  // its known duration, packets the decoders could not take.
  void RecordInputFindings();
  // Every output stream must have received data, else the run has nothing to show for it.
  void CheckEveryStreamWritten();
  // Finished outputs go from their temporary names to their own.
  void CommitOutputs(bool Complete);
  // End of the last packet written to a stream, in seconds.
  double WrittenSeconds(const TOutputStreamState& Out) const;
  // Microseconds from the first packet written to an output file to the end
  // of its last, over all its streams; 0 when nothing was written.
  int64_t WrittenSpanUs(int FileIndex) const;

  // Video filter chains and picture pre-processing.
  std::unique_ptr<TFilterChain> BuildFilterChain(const AVCodecContext& Decoder, const AVStream& Stream,
                                                 std::function<std::string(int, int)> Describe);
  // (Re)builds a chain's graph for pictures of the given size, format and aspect.
  void ConfigureChain(TFilterChain& Chain, int Width, int Height, int PixelFormat, AVRational Aspect);
  std::string VideoFilterDescription(const TVideoPath& Video, const AVCodecContext& Encoder, int Width,
                                     int Height) const;
  void BuildVideoFilters(TOutputStreamState& Out, TInputStreamState& In);
  // Sends a picture (null: the end) through a chain and hands on every picture that comes out.
  void RunChain(TFilterChain& Chain, TInputStreamState& In, AVFrame* Picture,
                const std::function<void(AVFrame&)>& Consume);
  void PreprocessPicture(int InputIndex, AVFrame& Picture);
  // Sends a picture through each output's own "vf" chain (or hands it on as it is).
  void FilterPicture(int InputIndex, AVFrame& Picture);
  bool HasVideoFilters(int InputIndex) const;
  void CustomHook(const TInputStreamState& In, AVFrame& Picture);
  void FrameHooks(const TInputStreamState& In, AVFrame& Picture);
  bool WriteBackBitmap(const TBitmap& Bitmap, AVFrame& Picture);
  void FlushFilters(int InputIndex);

  // Packet decoding and dispatch.
  // No packet: flush the decoder, and with DrainEncoders also the encoders it feeds.
  int Dispatch(int InputIndex, AVPacket* Packet, bool DrainEncoders = true);
  void HandleDecodedFrame(int InputIndex, AVFrame& Frame);
  // Decodes a subtitle packet and encodes what comes out for every output of the stream.
  int DecodeSubtitle(int InputIndex, const AVPacket& Packet);
  // Decoded data on its way to the outputs that encode it.
  // Only: to that output alone instead of every output of the input.
  void DeliverFrame(int InputIndex, AVFrame& Frame, TOutputStreamState* Only = nullptr);
  void CopyPacket(TOutputStreamState& Out, TInputStreamState& In, const AVPacket& Packet);
  // A copied video's preview: its key pictures, at most once per preview interval.
  void PreviewKeyPicture(TOutputStreamState& Out, const TInputStreamState& In, const AVPacket& Packet);
  void FlushEncoders(int InputIndex);
  void FlushAudioFifo(TOutputStreamState& Out);

  // Packet writer.
  void WritePacket(TOutputStreamState& Out, AVPacket* Packet);
  // A null packet drains the chain from Level on.
  void FilterAndWrite(TOutputStreamState& Out, AVPacket* Packet, size_t Level);
  // The bitstream filters give what they hold back; they take no packet after that.
  void FlushBitstreamFilters(TOutputStreamState& Out);
  void WriteFiltered(TOutputStreamState& Out, AVPacket* Packet);
  // Sends a frame (null drains) and writes every packet the encoder gives; the bytes written.
  int Encode(TOutputStreamState& Out, const AVFrame* Frame, bool ScaleOnWorker = false);
  // Statistics and writing of one encoded packet; its size.
  int WriteEncoded(TOutputStreamState& Out, AVPacket& Packet);
  // The message of a failed encoding.
  static const char* EncodingFailure(const AVCodecContext& Encoder);

  // Audio output path.
  void AudioOutput(TOutputStreamState& Out, TInputStreamState& In, AVFrame& Frame);
  void EnsureResampler(TOutputStreamState& Out, const AVFrame& Frame);
  // Encodes the samples the resampler still holds; the FIFO takes them for framed encoders.
  void DrainResampler(TOutputStreamState& Out);
  void EncodeAudioBlock(TOutputStreamState& Out, AVFrame& Block);
  void EncodeFifoFrames(TOutputStreamState& Out);
  void ApplyVolume(AVFrame& Frame) const;
  // Silences the samples of a decoded float block that no sound can have; how many there were.
  int64_t SilenceDamagedSamples(AVFrame& Frame) const;

  // Video output path.
  int VideoOutput(TOutputStreamState& Out, TInputStreamState& In, AVFrame& Picture);
  int FrameCount(TOutputStreamState& Out, double SyncIpts);
  // Seconds of the sync stream's time for an output, with implausible jumps
  // from where the output stands (seconds) folded away.
  double FoldedSyncTime(TOutputStreamState& Out, double StandsAt);
  TFramePtr PictureToEncode(TOutputStreamState& Out, AVFrame& Picture, int Copies, bool& ScaleOnWorker);
  void FollowSizeChange(TOutputStreamState& Out, const AVFrame& Picture);
  // OwnThread: the encoder has a thread of its own, which takes the cores slices would use.
  void MakeScaler(TVideoPath& Video, const AVCodecContext& Encoder, bool OwnThread, int SourceFormat);
  // The step an encoder's own thread runs on pictures handed to it unscaled; none for streams that do not scale.
  static TEncoderWorker::TPrepare WorkerScaling(TOutputStreamState& Out);
  // Hands an encoded picture to the preview-bitmap hook or else the preview window, at most once per preview interval.
  // PtsUs: the picture's time in microseconds.
  void PreviewStep(const AVFrame& Picture, int64_t PtsUs);
  // Whether some preview is asked for now.
  uint8_t WantedPreview() const;
  // Whether a preview is asked for and its interval has passed at Now (microseconds, the library's clock).
  bool PreviewDue(int64_t Now) const;

  // Progress report and the per-frame video statistics file.
  void Report(bool Last, int CurrentInput);
  void WriteVideoStats(const TOutputStreamState& Out, int FrameSize);

  AVFormatContext* OutputContext(int FileIndex) const;

  TSession& FSession;
  TRunControl& FControl;
  TOptionState& FOptions;  // the session's
  std::vector<TInputFileState> FInputFiles;
  std::vector<std::unique_ptr<TInputStreamState>> FInputStreams;
  std::vector<std::unique_ptr<TOutputStreamState>> FOutputStreams;
  TFramePtr FDecodedFrame;
  std::unordered_map<const AVStream*, double> FStreamEnd;
  std::unordered_map<const AVStream*, double> FStreamStart;  // seconds, of the first packet written
  std::unordered_map<const AVStream*, int64_t> FStreamPackets;  // packets written per stream
  int FDamagedPackets = 0;  // packets the decoders refused
  int64_t FDamagedSamples = 0;  // decoded audio samples silenced as damage
  mutable std::unordered_map<int, std::vector<int64_t>> FPacketCounts;  // per input file, by stream index
  // Last dts written per copied stream (stream time base): joined inputs share the stream.
  std::unordered_map<const AVStream*, int64_t> FLastCopiedDts;
  int FJoinGroupSize = 0;  // streams of output file 0: one group of them per joined input
  int FCurrentInput = 0;
  int FNoPacketCount = 0;
  // Picture pre-processing.
  int FPreprocessedCount = 0;
  bool FHookStopped = false;
  TPictureConverter FHookConverter;
  TSwsContextPtr FHookScaler;
  // Encoded subtitles, one at a time: 1 MiB once the first one comes.
  std::vector<uint8_t> FSubtitleBuffer;
  // Preview bitmaps.
  TPictureConverter FPreviewConverter;
  int64_t FLastPreview = 0;  // library clock of the last preview, microseconds
  std::unique_ptr<FILE, TFileCloser> FVstatsFile;

  // Counters of the run, for the report.
  int64_t FVideoBytes = 0;
  int64_t FAudioBytes = 0;
  int64_t FExtraBytes = 0;
  std::array<int64_t, 52> FQpHistogram{};
  int FFramesDuplicated = 0;
  int FFramesDropped = 0;
  bool FDupDropChanged = false;
  int64_t FTimerStart = 0;
};

}  // namespace trevalo

#pragma once

#include "host/control_directory.h"
#include "host/platform/pcm_output.h"
#include "host/platform/serial_queue.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quorbel {

// A sound output that writes what it plays into a folder instead of a sound card: for end-to-end
// runs and demonstrations of the program on machines without one (QUORBEL_AUDIO_OUTPUT_FOLDER).
//
// A playback takes as long as its audio would be heard: the frames appended count as played at the
// playback's sample rate on the monotonic clock (monotonic_clock.h), never ahead of what has been
// appended, so a pause in the audio handed over is a pause in the playback, as on a device. When a
// playback ends (drained, or stopped, or let go before either), what was heard (the frames played,
// at the playback's volume) is written as "playback-NNNN.wav" (16-bit mono, numbered from 0001 in
// the order the playbacks were opened), and then one line is appended to "playbacks.jsonl":
// {"file":"playback-0001.wav","sampleRate":22050,"frames":12345,"ended":"finished"} ("stopped" for a
// playback stopped before its end). From its opening until then, an empty "playback-NNNN.playing"
// marks the playback as sounding, so that whoever watches the folder can tell speech still going on
// from speech that has ended. The files are written off the loop, one after the other, in the order
// of the playbacks' opening and ending; a WAV file appears whole (written under another name first),
// before its line, and the mark goes after the line.
class FilePcmOutput final : public PcmOutput {
public:
    static inline const QString journalName = QStringLiteral("playbacks.jsonl");

    explicit FilePcmOutput(ControlDirectory folder);
    ~FilePcmOutput() override;

    std::unique_ptr<PcmPlayback> open(int sampleRate, float volume) override;

    // Waits until everything handed to the writer so far is in the folder. For tests.
    void waitUntilWritten();

    // The name of the playback numbered `number` ("playback-0001.wav").
    static QString playbackFileName(int number);
    // The mark of the playback numbered `number` while it sounds ("playback-0001.playing").
    static QString playingMarkName(int number);
    // A 16-bit mono WAV document of `frames`.
    static QByteArray wavDocument(std::span<const std::int16_t> frames, int sampleRate);

    struct Writer;

private:
    std::shared_ptr<Writer> writer_;
    int opened_ = 0;
};

}  // namespace quorbel

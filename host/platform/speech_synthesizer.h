#pragma once

#include "foundation/async/scheduler.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace quorbel {

// One text to speak. Utterances are compared by identity: the reports of a synthesizer name the
// very object that was handed to it.
struct SpeechUtterance {
    QString text;
    // A voice id of the installed voices (see EspeakVoiceId for the form).
    QString voiceId;
    // Silence played before the speech; part of the utterance's audio.
    Milliseconds preUtteranceDelay{0};
    // 0..1.
    float volume = 1.0f;
};
using SpeechUtterancePtr = std::shared_ptr<const SpeechUtterance>;

// Why a synthesizer could not speak an utterance.
enum class SpeechOutputFailure {
    // No audio output device, or the device refused to open.
    outputUnavailable,
    // The device failed or stopped taking audio while the utterance played, or rendering failed.
    outputFailed,
    // No installed voice has the utterance's voice id (any more), or the voices are unavailable.
    voiceUnavailable,
};

// Rendered audio of one utterance: 16-bit mono samples at `sampleRate`. A buffer without samples
// marks the end of a rendering.
struct SpeechAudioBuffer {
    std::span<const std::int16_t> samples;
    int sampleRate = 0;
};
// Receives the buffers of one rendering in order, on the renderer's own thread.
using SpeechAudioBufferCallback = std::function<void(const SpeechAudioBuffer& buffer)>;

// Receives a synthesizer's reports about the utterances handed to it, on the loop's thread and
// never from inside the synthesizer's own call that caused them.
class SpeechSynthesizerDelegate {
public:
    virtual ~SpeechSynthesizerDelegate() = default;
    // The first audio frame of the utterance (its leading silence included) was played.
    virtual void speechDidStart(const SpeechUtterancePtr& utterance) = 0;
    // Playback reached a word; the first such report of an utterance is its first word.
    virtual void speechWillSpeakWord(const SpeechUtterancePtr& utterance) = 0;
    // Playback drained: the last frame was played.
    virtual void speechDidFinish(const SpeechUtterancePtr& utterance) = 0;
    // The utterance was dropped by stopSpeaking().
    virtual void speechDidCancel(const SpeechUtterancePtr& utterance) = 0;
    // The utterance could not be played; it is over.
    virtual void speechDidFail(const SpeechUtterancePtr& utterance, SpeechOutputFailure failure) = 0;
};

// A speech synthesizer driven from the loop's thread: it speaks the utterances handed to it one
// after the other and reports their progress to its delegate.
class SpeechSynthesizing {
public:
    virtual ~SpeechSynthesizing() = default;

    // The delegate is held weakly; reports stop when it is gone or replaced.
    virtual void setDelegate(std::weak_ptr<SpeechSynthesizerDelegate> delegate) = 0;
    // From speak() until the utterance has ended (finished, cancelled or failed); for a queue of
    // utterances, until the last has ended.
    virtual bool isSpeaking() const = 0;
    // Queues the utterance for playback behind those already handed over.
    virtual void speak(SpeechUtterancePtr utterance) = 0;
    // Drops the playing and queued utterances at once; each gets a cancel report. False when the
    // synthesizer refuses.
    virtual bool stopSpeaking() = 0;
    // Renders the utterance into memory instead of playing it: the buffers reach `callback` in
    // order, then one empty buffer marks the end. Every rendering ends so, also one that failed,
    // was cancelled or had no voice to speak with. Nothing is heard and no report is made.
    virtual void write(SpeechUtterancePtr utterance, SpeechAudioBufferCallback callback) = 0;
};

using SpeechSynthesizerFactory = std::function<std::shared_ptr<SpeechSynthesizing>()>;

// The voices the synthesizers can speak with.
class SpeechVoices {
public:
    virtual ~SpeechVoices() = default;
    // Whether an installed voice has exactly this id.
    virtual bool hasVoice(const QString& voiceId) = 0;
};

}  // namespace quorbel

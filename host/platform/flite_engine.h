#pragma once

#include "host/platform/serial_queue.h"
#include "host/platform/speech_engine.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct cst_voice_struct;

namespace quorbel {

struct FliteLibrary;

// The speech engine on CMU Flite (Debian package libflite1), whose voices are clearer than
// espeak-ng's: each is recorded speech of one speaker, modelled statistically (or, for kal16, cut
// into diphones), and sounds far less robotic. Flite pronounces with its US English lexicon whatever
// the speaker, so a voice's accent is its speaker's voice over US pronunciation.
//
// Voice ids are "flite:" followed by the voice's name ("flite:cmu_us_slt"). The voices offered are
// those of `offeredVoices` whose library is installed; each is of the quality "enhanced".
//
// Flite and each of its voices are libraries of their own, loaded when the engine starts, on the
// thread that starts it; without Flite the engine is unavailable and says which package to install.
// Flite keeps its voices in globals (one of each per process), so every call into it, from any
// engine, is made under one process-wide lock.
//
// A text is spoken sentence by sentence (utterancePieces): Flite computes a sentence whole before
// its first sample, so a long text would otherwise keep the learner waiting.
class FliteEngine final : public SpeechEngine {
public:
    static const QString voiceIdPrefix;

    struct OfferedVoice {
        // Flite's name of the voice, as its library and registration are named ("cmu_us_slt").
        QString voice;
        QString displayName;
        // The language tag the catalogue lists it under.
        QString locale;
        PlatformVoiceGender gender;
    };
    static const std::vector<OfferedVoice>& offeredVoices();

    // The text as Flite can speak it: Flite reads ASCII, so letters with accents lose them,
    // typographic quotes, dashes and ellipses become their ASCII forms, and other characters
    // outside ASCII, like control characters, become spaces.
    static QString speakableText(const QString& text);
    // The text in the pieces that are each synthesised on their own, in order: its sentences, and
    // a sentence longer than maximumPieceLength cut at its last clause break (or space) before
    // that length. A full stop after a title ("Mr.", "Dr.") or an initial ends no sentence.
    static constexpr qsizetype maximumPieceLength = 240;
    static QStringList utterancePieces(const QString& text);

    // The library to load; empty: the one the program was built against. Each voice's library is
    // named after it (FliteLibrary::voiceLibrary).
    explicit FliteEngine(QString library = {});
    ~FliteEngine() override;
    FliteEngine(const FliteEngine&) = delete;
    FliteEngine& operator=(const FliteEngine&) = delete;

    bool ownsVoiceId(const QString& voiceId) const override;
    void startInBackground() override;
    bool isAvailable() override;
    QString unavailableReason() override;
    std::optional<int> voiceSampleRate(const QString& voiceId) override;
    std::vector<PlatformVoice> installedVoices() override;
    std::shared_ptr<Ticket> render(QString text, QString voiceId, BlockSink onBlock, EndSink onEnd) override;

private:
    struct Voice {
        cst_voice_struct* voice = nullptr;
        int sampleRate = 0;
    };
    struct Job {
        QStringList pieces;
        std::optional<Voice> voice;
        BlockSink onBlock;
        EndSink onEnd;
        std::shared_ptr<Ticket> ticket;
    };

    // Loads Flite and the offered voices not loaded yet; the first call is the engine's start.
    void load();
    std::optional<Voice> voiceOf(const QString& voiceId);
    Outcome renderNow(const Job& job);

    const QString library_;
    std::once_flag started_;
    // Held by a load from start to end (it may wait for a rendering); never taken on the loop.
    std::mutex loadLock_;
    // Guards the members below; held only for moments.
    std::mutex stateLock_;
    // Set by the first load that finds Flite, then kept.
    std::unique_ptr<const FliteLibrary> functions_;
    QString unavailableReason_;
    // The loaded voices by id.
    std::map<QString, Voice> voices_;

    std::atomic<bool> stopping_{false};
    // Last: it ends (running what is left, as cancelled) before the members above go.
    SerialQueue renderings_;
};

}  // namespace quorbel

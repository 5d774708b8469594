#pragma once

#include "host/platform/serial_queue.h"
#include "host/platform/speech_data_check.h"
#include "host/platform/speech_engine.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

struct cst_voice_struct;

namespace quorbel {

struct FliteLibrary;
class RenderedSpeechQueue;

// The speech engine on CMU Flite (Debian package libflite1), whose voices are clearer than
// espeak-ng's: each is recorded speech of one speaker, modelled statistically (or, for kal16, cut
// into diphones), and sounds far less robotic. Flite pronounces with its US English lexicon whatever
// the speaker, so a voice's accent is its speaker's voice over US pronunciation.
//
// Voice ids are "flite:" followed by the voice's name ("flite:cmu_us_slt"). The voices offered are
// those of `offeredVoices` whose library is installed and sound; each is of the quality "enhanced".
//
// Flite and each of its voices are libraries of their own. Listing the voices opens none of them:
// it finds each library's file where the dynamic loader would and checks it (SpeechLibraryCheck)
// against the package's record, since a damaged library ends the process inside its opening. A
// voice's libraries are opened when the voice first speaks (or is warmed), on the engine's thread,
// from the files found and checked again just before. A voice whose file is damaged, or whose
// library then does not load, is listed among damagedVoices() with the problem said once on the
// console; without Flite the engine is unavailable and says which package to install.
//
// Flite keeps its voices in globals (one of each per process), so every call into it, from any
// engine, is made under one process-wide lock, held only for those calls. Flite renders on a thread
// of its own and hands each stretch of samples, as it comes, to a queue that never waits for the
// sound output (RenderedSpeechQueue); the engine's thread takes them from there and hands them to
// the sink, which may wait for room. So the learner hears a sentence as soon as Flite has its first
// samples, and neither Flite nor its lock waits for playback.
//
// A text is spoken sentence by sentence (utterancePieces): Flite analyses a sentence whole before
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
        // The sample rate the voice renders at, known before its library is opened; a library that
        // renders at another one is not the voice offered.
        int sampleRate;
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
    // named after it (FliteLibrary::voiceLibrary). The files are checked against the package's
    // record (FliteLibrary::debianPackage, found when the engine starts) or, when given, `package`
    // (none: no record).
    explicit FliteEngine(QString library = {});
    FliteEngine(QString library, std::optional<SpeechDataPackage> package);
    ~FliteEngine() override;
    FliteEngine(const FliteEngine&) = delete;
    FliteEngine& operator=(const FliteEngine&) = delete;

    bool ownsVoiceId(const QString& voiceId) const override;
    void startInBackground() override;
    bool isAvailable() override;
    QString unavailableReason() override;
    std::optional<int> voiceSampleRate(const QString& voiceId) override;
    // Looks at the files again (voices installed, repaired or damaged since are found), opening none.
    std::vector<PlatformVoice> installedVoices() override;
    std::vector<PlatformVoice> damagedVoices() override;
    std::shared_ptr<Ticket> render(QString text, QString voiceId, BlockSink onBlock, EndSink onEnd) override;

private:
    struct Voice {
        cst_voice_struct* voice = nullptr;
        int sampleRate = 0;
    };
    // What a look at the files found.
    struct Survey {
        // The file of the library found, and of each library the voices need.
        std::optional<QString> library;
        std::vector<QString> dependencies;
        // Why no voice can speak (Flite is not installed, or a library every voice needs is damaged);
        // empty when none of that.
        QString engineProblem;
        // The file of each offered voice found sound, and the problem of each one found damaged.
        std::map<QString, QString> voiceFiles;
        std::map<QString, QString> damaged;
    };
    struct Job {
        // The text's pieces as Flite reads them (Latin-1).
        QList<QByteArray> pieces;
        QString voiceId;
        BlockSink onBlock;
        EndSink onEnd;
        std::shared_ptr<Ticket> ticket;
    };

    // Looks at the files now and keeps what it found; the first call is the engine's start.
    void survey();
    Survey look();
    void start();
    // The voice opened (opening it, on Flite's thread, the first time); none when it cannot be.
    std::optional<Voice> openVoice(const QString& voiceId);
    // Records a library that did not open (by its file, until the file changes) and says so.
    void failed(const QString& path, const QString& problem);
    // On Flite's thread: the job's pieces rendered into the queue, which is then finished.
    void synthesise(const Job& job, RenderedSpeechQueue& queue) noexcept;
    // On the engine's thread: what the queue is given handed to the job's sink, block by block.
    Outcome handOver(const Job& job, RenderedSpeechQueue& queue);

    const QString library_;
    std::once_flag started_;
    // Held by a look at the files, so that two at once read each file once; guards the record.
    std::mutex surveyLock_;
    bool packageKnown_ = false;
    std::optional<SpeechDataPackage> package_;
    // Guards the members below; held only for moments.
    std::mutex stateLock_;
    Survey latest_;
    // Libraries that did not open, by file: the problem, and which version of the file it was.
    struct Failure {
        QString problem;
        std::optional<FileIdentity> file;
    };
    std::map<QString, Failure> failures_;
    // The problems said on the console, each said once.
    std::set<QString> said_;
    // Set by the first voice opened, then kept; only Flite's thread opens.
    std::unique_ptr<const FliteLibrary> functions_;
    // The voices opened by id.
    std::map<QString, Voice> voices_;

    std::atomic<bool> stopping_{false};
    // Flite's thread: it starts the engine, opens the voices and renders each utterance, in the
    // order asked, into the utterance's queue. It may begin an utterance while the one before is
    // still being handed over, and waits for the hand-over only between pieces.
    SerialQueue synthesis_;
    // The engine's thread: it hands each utterance's blocks to its sink, then reports its end, which
    // comes only once the utterance's synthesis is over. Last: it ends (running what is left, as
    // cancelled) before the members above go, and then Flite's thread has nothing left to run for it.
    SerialQueue renderings_;
};

}  // namespace quorbel

#pragma once

#include "host/platform/serial_queue.h"
#include "host/platform/speech_data_check.h"
#include "host/platform/speech_engine.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace quorbel {

struct EspeakLibrary;

// The speech engine on espeak-ng. espeak-ng keeps its state in globals, so every call into it, from
// any engine, is made under one process-wide lock; it is started by the first engine that starts,
// and every engine started later shares it, its data folder included (espeak-ng cannot start twice
// in a process). The engine's voice list is read when it starts, and again at every listVoices(),
// so that voices installed since can be spoken.
//
// libespeak-ng itself is loaded when the engine starts (EspeakLibrary), on the thread that starts
// it. espeak-ng crashes on damaged data, so its data folder is checked (SpeechDataCheck) before it
// starts: damaged data, or a library that cannot be loaded, leave the engine unavailable, with a
// reason that says how to repair them.
//
// Its voice ids are EspeakVoiceId's: any language voice with any variant speaks, and the voice
// catalogue offers a few of them (espeakCatalogueVoices).
class EspeakEngine final : public SpeechEngine {
public:
    // Where espeak-ng's data are and what they are checked against.
    struct Data {
        // The folder espeak-ng-data itself (its name must be "espeak-ng-data").
        QString dataFolder;
        std::optional<SpeechDataPackage> package;
        // The file name of the library to load; empty: the one the program was built against.
        QString library{};
    };
    // The espeak-ng-data package's folder and record.
    static Data debianData();
    // The files espeak-ng reads when it starts and speaks English, relative to the data folder.
    static QStringList requiredDataFiles();

    // The text as espeak-ng can speak all of it: a NUL would end it early, and other control
    // characters, unpaired surrogates and noncharacters are not speech. Controls become spaces
    // (they may separate words); the others are removed.
    static QString speakableText(const QString& text);

    explicit EspeakEngine(Data data);
    // With the Debian package's data, looked for when espeak-ng starts (on the engine's thread when
    // started in the background), not when the engine is made: the look-up reads two folders.
    EspeakEngine();
    ~EspeakEngine() override;
    EspeakEngine(const EspeakEngine&) = delete;
    EspeakEngine& operator=(const EspeakEngine&) = delete;

    bool ownsVoiceId(const QString& voiceId) const override;
    void startInBackground() override;
    bool isAvailable() override;
    QString unavailableReason() override;
    // The sample rate of every rendering; 0 when unavailable.
    int sampleRate();
    std::optional<int> voiceSampleRate(const QString& voiceId) override;
    // The espeak-ng voice name of a voice id ("gmw/en-US+f3"); none when the id is malformed or no
    // installed voice or variant matches it.
    std::optional<QByteArray> voiceName(const QString& voiceId);

    // An entry of espeak-ng's voice list.
    struct ListedVoice {
        // "gmw/en-US" for a language voice, "!v/f3" for a variant, "mb/mb-en1" for an MBROLA voice.
        QByteArray identifier;
        QString name;
        // The first language code the voice lists, in lower case ("en-us"); "variant" for variants.
        QString language;
        // espeak-ng's own: 0 none, 1 male, 2 female.
        int gender = 0;
    };
    struct VoiceList {
        std::vector<ListedVoice> languageVoices;
        std::vector<ListedVoice> variants;
    };
    // Reads espeak-ng's voice data again, in espeak-ng's order, and speaks with what it finds from
    // now on. While a rendering holds espeak-ng (it may wait for the sound output for as long as a
    // reply is spoken), the list read last answers instead. Empty when espeak-ng is unavailable.
    VoiceList listVoices();
    std::vector<PlatformVoice> installedVoices() override;

    // The text is made speakable first.
    std::shared_ptr<Ticket> render(QString text, QString voiceId, BlockSink onBlock, EndSink onEnd) override;

private:
    struct Job {
        QByteArray text;
        QByteArray voiceName;
        BlockSink onBlock;
        EndSink onEnd;
        std::shared_ptr<Ticket> ticket;
    };
    // The voice list, read once when espeak-ng starts.
    struct Voices {
        // Language code as espeak-ng lists it first for a voice -> the voice's identifier.
        std::map<QString, QByteArray> identifiers;
        std::set<QString> variants;
    };

    void start();
    // Reads the voice list and makes it the one spoken with; called with the espeak-ng lock held.
    VoiceList readVoicesLocked();
    Outcome renderNow(const Job& job);

    // Read only by start(), once.
    const std::optional<Data> data_;
    // Loaded by start(); none when unavailable.
    std::unique_ptr<const EspeakLibrary> library_;
    std::once_flag started_;
    // Set when espeak-ng has started for this engine.
    int sampleRate_ = 0;
    QString unavailableReason_;
    // Guards voices_ and listed_ alone, so that looking a voice up never waits for a rendering.
    mutable std::mutex voicesLock_;
    Voices voices_;
    VoiceList listed_;

    std::atomic<bool> stopping_{false};
    // Last: it ends (running what is left, as cancelled) before the members above go.
    SerialQueue renderings_;
};

}  // namespace quorbel

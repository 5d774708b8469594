#pragma once

#include "product/interfaces/audio_permissions.h"
#include "product/interfaces/quality_event_sink.h"
#include "product/interfaces/speech_recognition.h"
#include "product/services/speech_input/speech_recognition_failure_diagnostics.h"

#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

namespace quorbel::test {

// Speech recognition whose every call waits until the test answers it.
class ScriptedSpeechRecognition final : public SpeechRecognition {
public:
    // The dialect is dropped, so a test can check that a start happened but not which dialect it
    // was given.
    Future<void> start(EnglishDialect) override { return push(starts); }
    Future<SpeechRecognitionResult> stop() override {
        stops.push_back(std::make_shared<Promise<SpeechRecognitionResult>>());
        return stops.back()->future();
    }
    Future<void> cancel() override { return push(cancels); }
    Future<void> check(EnglishDialect) override { return push(checks); }
    BroadcastStream<SpeechRecognitionSnapshot>& snapshots() override { return stream; }

    // One entry per call in call order: back() is the latest call, and an earlier index reaches a
    // call that the code under test has already given up on.
    std::vector<std::shared_ptr<Promise<void>>> starts;
    std::vector<std::shared_ptr<Promise<void>>> checks;
    std::vector<std::shared_ptr<Promise<SpeechRecognitionResult>>> stops;
    std::vector<std::shared_ptr<Promise<void>>> cancels;
    BroadcastStream<SpeechRecognitionSnapshot> stream;

private:
    // The promise is shared, so a test can hold on to it and answer it even after the list has
    // grown or been cleared.
    static Future<void> push(std::vector<std::shared_ptr<Promise<void>>>& calls) {
        calls.push_back(std::make_shared<Promise<void>>());
        return calls.back()->future();
    }
};

// Keeps every diagnostic; fails each save while `failing` is set.
class RecordingSpeechFailureStore final : public SpeechRecognitionFailureDiagnosticStore {
public:
    Future<void> save(SpeechRecognitionFailureDiagnostic diagnostic) override {
        // Recorded before the outcome is decided, so `saved` counts attempted saves, including
        // failed and held ones, while `written` counts finished ones.
        saved.push_back(diagnostic);
        // Checked before holdingWrites, so with both flags set a save fails at once and is not
        // held.
        if (failing) {
            return makeFailedFuture<void>(std::make_exception_ptr(StateError(QStringLiteral("disk full"))));
        }
        if (holdingWrites) {
            held.emplace_back();
            return held.back().future();
        }
        ++written;
        return makeReadyFuture();
    }
    // Completes the held writes, oldest first.
    void releaseWrites() {
        for (auto& write : held) {
            // Counted before completing, so a listener that runs on completion already sees this
            // write in the total.
            ++written;
            write.complete();
        }
        // The promises are used up; leaving them here would complete them a second time at the
        // next release.
        held.clear();
    }

    std::vector<SpeechRecognitionFailureDiagnostic> saved;
    bool failing = false;
    // Saves complete only at releaseWrites(), as a slow disk would.
    bool holdingWrites = false;
    std::vector<Promise<void>> held;
    // Saves that have completed.
    std::size_t written = 0;
};

class RecordingQualityEvents final : public QualityEventSink {
public:
    void report(const QualityEvent& event) override { events.push_back(event); }
    std::vector<QualityEvent> events;
};

// Permissions that answer what the test sets, recording the order of the questions.
class ScriptedAudioPermissions final : public AudioPermissions {
public:
    // The two status calls give fixed answers and do not follow the flags below, which steer only
    // the ensure calls.
    Future<AudioPermissionStatus> microphoneStatus() override { return makeReadyFuture(AudioPermissionStatus::authorized); }
    Future<AudioPermissionStatus> speechRecognitionStatus() override {
        return makeReadyFuture(AudioPermissionStatus::denied);
    }
    Future<bool> ensureMicrophoneAuthorized() override {
        asked.append(QStringLiteral("microphone"));
        return makeReadyFuture(microphone);
    }
    Future<bool> ensureSpeechRecognitionAuthorized() override {
        asked.append(QStringLiteral("speechRecognition"));
        return makeReadyFuture(speechRecognition);
    }
    Future<void> openMicrophoneSettings() override { return note(QStringLiteral("microphone settings")); }
    Future<void> openSpeechRecognitionSettings() override { return note(QStringLiteral("recognition settings")); }
    Future<void> openDictationSettings() override { return note(QStringLiteral("dictation settings")); }
    Future<void> openSoundInputSettings() override { return note(QStringLiteral("sound input settings")); }
    Future<void> restartApplication() override { return note(QStringLiteral("restart")); }
    Future<AudioSettingsAvailability> settingsAvailability() override { return makeReadyFuture(settings); }

    // What the matching ensure call answers. Both start out granted, so a test sets only the
    // refusals it needs.
    bool microphone = true;
    bool speechRecognition = true;
    AudioSettingsAvailability settings = AudioSettingsAvailability::all();
    // Holds permission requests and opened settings in one list, in call order; status and
    // availability queries leave no entry.
    QStringList asked;

private:
    // Shared by the calls that have no answer to give: they leave their label and succeed
    // immediately.
    Future<void> note(const QString& what) {
        asked.append(what);
        return makeReadyFuture();
    }
};

}  // namespace quorbel::test

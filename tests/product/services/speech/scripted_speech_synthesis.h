#pragma once

#include "product/interfaces/speech_synthesis.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

namespace quorbel::test {

// A speech synthesizer whose every call waits until the test answers it. Records the calls in
// order, e.g. "speak Hello.", "speakWithoutLeadIn Hi.", "preview Hello!", "stop", "prepare <id>".
class ScriptedSpeechSynthesis final : public SpeechSynthesis {
public:
    struct Utterance {
        SpeechUtteranceRequest request;
        bool withoutLeadIn;
        std::shared_ptr<Promise<void>> ended;
    };
    struct Preview {
        QString text;
        QString voiceId;
        std::shared_ptr<Promise<VoicePreviewPlayback>> started;
        std::shared_ptr<Promise<void>> finished;
    };

    Future<void> speak(SpeechUtteranceRequest request) override { return utter(std::move(request), false); }
    Future<void> speakWithoutLeadIn(SpeechUtteranceRequest request) override {
        return utter(std::move(request), true);
    }
    Future<VoicePreviewPlayback> startVoicePreview(QString text, QString voiceId) override {
        log.append(QStringLiteral("preview ") + text);
        previews.push_back(Preview{text, voiceId, std::make_shared<Promise<VoicePreviewPlayback>>(),
                                   std::make_shared<Promise<void>>()});
        return previews.back().started->future();
    }
    Future<void> stop() override {
        log.append(QStringLiteral("stop"));
        stops.push_back(std::make_shared<Promise<void>>());
        if (stopEndsUtterances) {
            endSounding();
        }
        return stops.back()->future();
    }
    Future<void> prepareVoice(QString voiceId) override {
        log.append(QStringLiteral("prepare ") + voiceId);
        return makeReadyFuture();
    }
    void mark(QString name) override { log.append(QStringLiteral("mark ") + name); }

    // Ends every utterance and started preview that is still sounding, as the host does on stop.
    void endSounding() {
        for (auto& utterance : utterances) {
            if (!utterance.ended->isCompleted()) {
                utterance.ended->complete();
            }
        }
        for (auto& preview : previews) {
            if (!preview.finished->isCompleted()) {
                preview.finished->complete();
            }
        }
    }
    // Answers everything still waiting, so that nothing is left suspended when a test ends (a
    // waiting run keeps its service alive, and the service keeps this synthesizer).
    void answerEverything() {
        for (auto& preview : previews) {
            if (!preview.started->isCompleted()) {
                preview.started->completeException(StateError(QStringLiteral("The test has ended.")));
            }
        }
        endSounding();
        answerStops();
    }
    void answerStops() {
        for (auto& stop : stops) {
            if (!stop->isCompleted()) {
                stop->complete();
            }
        }
    }
    // Answers the preview's start with a playback that ends with `finished`.
    void startPreview(std::size_t index) {
        previews.at(index).started->complete(VoicePreviewPlayback{previews.at(index).finished->future()});
    }

    QStringList log;
    std::vector<Utterance> utterances;
    std::vector<Preview> previews;
    std::vector<std::shared_ptr<Promise<void>>> stops;
    // A stop ends what sounds at once (the stop's answer still waits for answerStops()).
    bool stopEndsUtterances = true;

private:
    Future<void> utter(SpeechUtteranceRequest request, bool withoutLeadIn) {
        log.append((withoutLeadIn ? QStringLiteral("speakWithoutLeadIn ") : QStringLiteral("speak ")) + request.text);
        utterances.push_back(Utterance{std::move(request), withoutLeadIn, std::make_shared<Promise<void>>()});
        return utterances.back().ended->future();
    }
};

}  // namespace quorbel::test

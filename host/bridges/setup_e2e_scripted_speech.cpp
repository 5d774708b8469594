// The scripted speech recognition channel of the controlled setup boundary, with the stop that
// one profile holds until the harness releases it through the gate file.

#include "foundation/json/json.h"
#include "host/bridges/setup_e2e_boundary_adapter.h"

namespace quorbel {

const QString SetupE2EBoundaryAdapter::gateOpenFailedCode = QStringLiteral("e2e_gate_open_failed");
const QString SetupE2EBoundaryAdapter::gateReleaseText = QStringLiteral("release");
const QString SetupE2EBoundaryAdapter::deferredSnapshotTranscript = QStringLiteral("Hello, I want to practice");

namespace {

const QString noSpeechStopCode = QStringLiteral("speech_native_error.kAFAssistantErrorDomain.1110");
const QString nativeStopErrorCode = QStringLiteral("speech_native_error.controlled.stop");

ChannelMap update(const QString& transcript, std::int64_t elapsedMilliseconds, double level) {
    return ChannelMap{{QStringLiteral("transcript"), transcript},
                      {QStringLiteral("elapsedMilliseconds"), elapsedMilliseconds},
                      {QStringLiteral("level"), level},
                      {QStringLiteral("peak"), level}};
}

// Far more than "release"; a larger gate file is not the release.
constexpr qint64 gateReadLimit = 64 * 1024;

}  // namespace

void SetupE2EBoundaryAdapter::registerSpeechRecognition(ChannelRegistry& registry) {
    registry.setStreamHandler(SpeechRecognitionBridge::updatesChannelName, speechEvents_);
    registry.setMethodCallHandler(SpeechRecognitionBridge::methodChannelName,
                                  [weak = weak_from_this()](const MethodCall& call, MethodResult result) {
                                      if (const auto self = weak.lock()) {
                                          self->handleSpeechCall(call, result);
                                      } else {
                                          result.notImplemented();
                                      }
                                  });
}

void SetupE2EBoundaryAdapter::handleSpeechCall(const MethodCall& call, const MethodResult& result) {
    if (call.method == QLatin1String("start")) {
        if (const std::optional<QString> code = speechStartErrorCode()) {
            result.error(*code);
            return;
        }
        result.success();
        Scheduler::current().startTimer(Milliseconds{0}, [events = speechEvents_, transcript = speechTranscript()] {
            events->send(update(transcript, 1000, 0.7));
        });
    } else if (call.method == QLatin1String("stop")) {
        speechStop(result);
    } else if (call.method == QLatin1String("cancel")) {
        stopPostStopSnapshots();
        result.success();
    } else {
        result.notImplemented();
    }
}

void SetupE2EBoundaryAdapter::speechStop(const MethodResult& result) {
    if (profile_ == Profile::speechNoSpeech) {
        result.error(noSpeechStopCode);
        return;
    }
    if (profile_ == Profile::speechStopNativeError) {
        result.error(nativeStopErrorCode);
        return;
    }
    const ChannelMap finalResult{{QStringLiteral("transcript"), speechTranscript()},
                                 {QStringLiteral("elapsedMilliseconds"), 1000},
                                 {QStringLiteral("peak"), 0.7}};
    if (profile_ == Profile::speechConversationTranscriptDeferred && gatePath_) {
        if (heldStopResult_) {
            // One stop is held at a time; a second one while it waits is refused at once, as the
            // real bridge refuses a stop while another one waits, and the first stays held.
            result.error(SpeechRecognitionBridge::notActiveCode);
            return;
        }
        hold(finalResult, *gatePath_, result);
        return;
    }
    result.success(finalResult);
}

void SetupE2EBoundaryAdapter::hold(const ChannelMap& finalResult, const QString& gatePath, const MethodResult& answer) {
    writeReceipt(false);
    std::unique_ptr<FileEventWatch> watch = FileEventWatch::open(
        gatePath, FileEventWatch::Kind::fileWrites, [weak = weak_from_this(), finalResult] {
            if (const auto self = weak.lock()) {
                self->checkRelease(finalResult);
            }
        });
    if (!watch) {
        answer.error(gateOpenFailedCode);
        return;
    }
    heldStopResult_ = answer;
    gateSource_ = std::move(watch);

    stopPostStopSnapshots();
    remainingSnapshots_ = postStopSnapshotCount;
    postStopSnapshotTimer_ = Scheduler::current().startPeriodicTimer(postStopSnapshotInterval, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->sendPostStopSnapshot();
        }
    });
}

void SetupE2EBoundaryAdapter::sendPostStopSnapshot() {
    if (!heldStopResult_ || remainingSnapshots_ <= 0) {
        stopPostStopSnapshots();
        return;
    }
    --remainingSnapshots_;
    speechEvents_->send(update(deferredSnapshotTranscript, 1500, 0.8));
    if (remainingSnapshots_ == 0) {
        stopPostStopSnapshots();
    }
}

void SetupE2EBoundaryAdapter::stopPostStopSnapshots() {
    if (postStopSnapshotTimer_) {
        postStopSnapshotTimer_->cancel();
        postStopSnapshotTimer_.reset();
    }
}

void SetupE2EBoundaryAdapter::checkRelease(const ChannelMap& finalResult) {
    ++gateChecks_;
    if (!gate_) {
        return;
    }
    // Read inside the folder opened at launch; a link in the gate's place is not read through.
    const std::optional<QByteArray> content = gate_->folder.readFile(gate_->name, gateReadLimit);
    if (!content || *content != gateReleaseText.toUtf8()) {
        return;
    }
    writeReceipt(true);
    stopPostStopSnapshots();
    if (heldStopResult_) {
        const MethodResult answer = *heldStopResult_;
        heldStopResult_.reset();
        answer.success(finalResult);
    }
    // Closes the gate file; this runs inside the watch's own callback, which allows it.
    gateSource_.reset();
}

void SetupE2EBoundaryAdapter::writeReceipt(bool released) const {
    if (!gate_) {
        return;
    }
    Json receipt = Json::object();
    receipt["ready"] = true;
    receipt["released"] = released;
    // Written whole beside it and moved into place, inside the gate's folder; a link in the way is
    // replaced, never written through. A failure is ignored.
    const QString name = gate_->name + QStringLiteral(".receipt.json");
    const QString next = name + QStringLiteral(".tmp");
    if (!gate_->folder.writeFile(next, writeJsonBytes(receipt)) || !gate_->folder.rename(next, name)) {
        gate_->folder.remove(next);
    }
}

}  // namespace quorbel

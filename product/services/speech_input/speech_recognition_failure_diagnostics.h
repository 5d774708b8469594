#pragma once

#include "foundation/async/future.h"
#include "product/interfaces/quality_event_sink.h"
#include "product/models/external_capability_failure.h"
#include "product/services/speech_input/speech_recognition_failure.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace quorbel {

// One line of the speech-recognition failure journal: a classified failure, and the host's
// attempt number or the time waited where they apply.
struct SpeechRecognitionFailureDiagnostic {
    SpeechRecognitionFailure failure;
    std::optional<int> attempt;
    std::optional<std::chrono::milliseconds> waited;

    // Of a capability failure at a stage: classified from its code; the final attempt of a
    // SpeechRecognitionAttemptFailure; no waited time.
    static SpeechRecognitionFailureDiagnostic fromCapabilityFailure(const ExternalCapabilityFailure& failure,
                                                                    const QString& stage);

    // {"domain", "code", "stage", "variant", then "reason", "waited_ms" and "attempt" when
    // present}, compact, in this key order.
    QByteArray toJsonLine() const;

    bool operator==(const SpeechRecognitionFailureDiagnostic&) const = default;
};

// Where the diagnostics go. A failed write fails the save.
class SpeechRecognitionFailureDiagnosticStore {
public:
    virtual ~SpeechRecognitionFailureDiagnosticStore() = default;
    virtual Future<void> save(SpeechRecognitionFailureDiagnostic diagnostic) = 0;
};

// The journal speech-recognition-failure-diagnostic.jsonl: one line per save, appended and
// flushed off the loop; the folder is created there when missing. No header. Bounded as every
// journal is: past a few megabytes the file becomes "<name>.1" and a new one starts.
class FileSpeechRecognitionFailureDiagnosticStore final : public SpeechRecognitionFailureDiagnosticStore {
public:
    static const QString fileName;

    // The journal in the application's data folder.
    static std::shared_ptr<FileSpeechRecognitionFailureDiagnosticStore> production();

    explicit FileSpeechRecognitionFailureDiagnosticStore(QString path) : path_(std::move(path)) {}

    Future<void> save(SpeechRecognitionFailureDiagnostic diagnostic) override;

    const QString& path() const { return path_; }

private:
    QString path_;
};

// The store every writer uses: the journal line first, then one quality event of kind
// speechRecognitionFailure named after the failure kind, sent without waiting. When the line
// cannot be written the save fails and no event is sent.
class ReportingSpeechRecognitionFailureDiagnosticStore final : public SpeechRecognitionFailureDiagnosticStore {
public:
    ReportingSpeechRecognitionFailureDiagnosticStore(std::shared_ptr<SpeechRecognitionFailureDiagnosticStore> file,
                                                     std::shared_ptr<QualityEventSink> qualityEvents)
        : file_(std::move(file)), qualityEvents_(std::move(qualityEvents)) {}

    Future<void> save(SpeechRecognitionFailureDiagnostic diagnostic) override;

private:
    std::shared_ptr<SpeechRecognitionFailureDiagnosticStore> file_;
    std::shared_ptr<QualityEventSink> qualityEvents_;
};

}  // namespace quorbel

/*
 * Tests how a speech failure travels from a code string to a stored line. A code is split into
 * domain, number and reason and given a kind; a diagnostic adds the waiting time or attempt number
 * and renders itself as one line of JSON. The file store appends that line, and the reporting
 * store around it then sends a quality event carrying the kind. The standard time limits are
 * checked here too, as plain arithmetic.
 */
#include "product/services/speech_input/speech_recognition_failure.h"
#include "product/services/speech_input/speech_recognition_failure_diagnostics.h"

#include "foundation/async/virtual_scheduler.h"
#include "foundation/files/file_operations.h"
#include "product/models/speech_recognition_values.h"
#include "tests/product/services/speech_input/speech_input_test_doubles.h"
#include "tests/support/async_test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using namespace std::chrono_literals;
using Kind = SpeechRecognitionFailureKind;

// A native code reads as prefix, domain and number, separated by dots; a time-out code has a label
// in place of the number, and that label becomes the reason. A code of neither form gets an empty
// domain, number 0 and kind unknown.
TEST(SpeechRecognitionFailureTest, ClassificationTable) {
    struct Case {
        QString code;
        QString domain;
        std::int64_t number;
        Kind kind;
        std::optional<QString> reason;
    };
    // The kind depends on domain and number together: 1 is transient under quorbelRetry but
    // unknown under pocketsphinx. A number that is absent, not numeric or followed by a further
    // part keeps the domain but reads as 0, so kLSRErrorDomain.102.7 is unknown although 102 alone
    // is a configuration failure.
    const Case cases[] = {
        {"speech_native_error.kLSRErrorDomain.102", "kLSRErrorDomain", 102, Kind::configuration, std::nullopt},
        {"speech_native_error.kLSRErrorDomain.201", "kLSRErrorDomain", 201, Kind::configuration, std::nullopt},
        {"speech_native_error.kLSRErrorDomain.300", "kLSRErrorDomain", 300, Kind::unknown, std::nullopt},
        {"speech_native_error.kAFAssistantErrorDomain.1110", "kAFAssistantErrorDomain", 1110, Kind::noSpeech,
         std::nullopt},
        {"speech_native_error.kAFAssistantErrorDomain.1100", "kAFAssistantErrorDomain", 1100, Kind::conflict,
         std::nullopt},
        {"speech_native_error.kAFAssistantErrorDomain.203", "kAFAssistantErrorDomain", 203, Kind::transient,
         std::nullopt},
        {"speech_native_error.kAFAssistantErrorDomain.1101", "kAFAssistantErrorDomain", 1101, Kind::transient,
         std::nullopt},
        {"speech_native_error.kAFAssistantErrorDomain.1107", "kAFAssistantErrorDomain", 1107, Kind::transient,
         std::nullopt},
        {"speech_native_error.quorbelRetry.1", "quorbelRetry", 1, Kind::transient, QString("retry_attempt_ceiling")},
        {"speech_native_error.quorbelRetry.2", "quorbelRetry", 2, Kind::unknown, std::nullopt},
        {"speech_native_error.pocketsphinx.1", "pocketsphinx", 1, Kind::unknown, std::nullopt},
        {"speech_native_error.kLSRErrorDomain", "kLSRErrorDomain", 0, Kind::unknown, std::nullopt},
        {"speech_native_error.kLSRErrorDomain.102.7", "kLSRErrorDomain", 0, Kind::unknown, std::nullopt},
        {"speech_native_error.kLSRErrorDomain.x", "kLSRErrorDomain", 0, Kind::unknown, std::nullopt},
        {"speech_recognition_timeout.recognizer_start", "speech_recognition_timeout", 0, Kind::transient,
         QString("recognizer_start")},
        {"audio_input_busy", "", 0, Kind::unknown, std::nullopt},
        {"microphone_permission_required", "", 0, Kind::unknown, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.code.toStdString());
        // The stage comes from the caller and is copied as given; it plays no part in the parsing.
        const auto failure = SpeechRecognitionFailure::fromNativeCode(entry.code, QStringLiteral("stop"));
        EXPECT_EQ(failure.domain, entry.domain);
        EXPECT_EQ(failure.code, entry.number);
        EXPECT_EQ(failure.stage, QStringLiteral("stop"));
        EXPECT_EQ(failure.kind, entry.kind);
        EXPECT_EQ(failure.reason, entry.reason);
    }
}

TEST(SpeechRecognitionLimitsTest, TheStopBound) {
    const auto& limits = SpeechRecognitionLimits::standard();
    EXPECT_EQ(limits.startTimeout, 6s);
    EXPECT_EQ(limits.cancelTimeout, 4s);
    // Recordings of up to 3 s are counted as 3 s, so 500 ms gives 4 + 3 * (3 + 2) = 19 s and not 4
    // + 3 * (0.5 + 2) = 11.5 s.
    EXPECT_EQ(limits.finalizationFor(500ms), 19s);
    EXPECT_EQ(limits.finalizationFor(3'000'000us), 19s);
    // The first microsecond above the floor adds three, since the recording's length enters the
    // limit three times.
    EXPECT_EQ(limits.finalizationFor(3'000'001us), 19s + 3us);
    EXPECT_EQ(limits.finalizationFor(10s), 40s);
}

// Compares exact bytes, so the order of the keys is part of the format. QJsonObject sorts its keys
// and could not give this order, which begins with domain, code, stage and variant. The kind is
// written under the key "variant".
TEST(SpeechRecognitionFailureDiagnosticTest, LinesTable) {
    struct Case {
        const char* name;
        SpeechRecognitionFailureDiagnostic diagnostic;
        const char* line;
    };
    // Only the waiting time is set, so these lines have waited_ms and no attempt key; unset values
    // are left out, not written as null.
    const auto timeout = [](const char* code, const char* stage, std::chrono::milliseconds waited) {
        SpeechRecognitionFailureDiagnostic diagnostic;
        diagnostic.failure = SpeechRecognitionFailure::fromNativeCode(code, stage);
        diagnostic.waited = waited;
        return diagnostic;
    };
    // The counterpart for retries: the attempt is set and the waiting time is not. A reason still
    // appears when the code itself brings one, as quorbelRetry.1 does.
    const auto attempt = [](const char* code, int number) {
        SpeechRecognitionFailureDiagnostic diagnostic;
        diagnostic.failure = SpeechRecognitionFailure::fromNativeCode(code, QStringLiteral("stop"));
        diagnostic.attempt = number;
        return diagnostic;
    };
    // The last two rows use the same factory with different failures: the plain one has no attempt
    // to report, while the attempt failure passes its number 4 into the line.
    const Case cases[] = {
        {"a start time-out", timeout("speech_recognition_timeout.recognizer_start", "start", 6000ms),
         R"({"domain":"speech_recognition_timeout","code":0,"stage":"start","variant":"transient","reason":"recognizer_start","waited_ms":6000})"},
        {"a stop time-out after 10 s", timeout("speech_recognition_timeout.recognizer_stop", "stop", 40000ms),
         R"({"domain":"speech_recognition_timeout","code":0,"stage":"stop","variant":"transient","reason":"recognizer_stop","waited_ms":40000})"},
        {"a retried attempt", attempt("speech_native_error.kAFAssistantErrorDomain.1101", 2),
         R"({"domain":"kAFAssistantErrorDomain","code":1101,"stage":"stop","variant":"transient","attempt":2})"},
        {"the attempt ceiling", attempt("speech_native_error.quorbelRetry.1", 4),
         R"({"domain":"quorbelRetry","code":1,"stage":"stop","variant":"transient","reason":"retry_attempt_ceiling","attempt":4})"},
        {"a busy input at start",
         SpeechRecognitionFailureDiagnostic::fromCapabilityFailure(
             ExternalCapabilityFailure(QStringLiteral("audio_input_busy")), QStringLiteral("start")),
         R"({"domain":"","code":0,"stage":"start","variant":"unknown"})"},
        {"a failed stop after four attempts",
         SpeechRecognitionFailureDiagnostic::fromCapabilityFailure(
             SpeechRecognitionAttemptFailure(QStringLiteral("speech_native_error.kAFAssistantErrorDomain.1110"),
                                             nullptr, 4, {}),
             QStringLiteral("stop")),
         R"({"domain":"kAFAssistantErrorDomain","code":1110,"stage":"stop","variant":"noSpeech","attempt":4})"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The line carries no newline of its own; the file store's output has one after each line.
        EXPECT_EQ(entry.diagnostic.toJsonLine(), QByteArray(entry.line));
    }
}

// The reporting store wraps the file store, so one save through it exercises both. The members
// depend on each other in the order they stand: directory, path, file, events, reporting.
class SpeechRecognitionFailureDiagnosticStoreTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    test::UncaughtErrorCollector uncaught;
    QTemporaryDir directory;
    // The Quorbel subfolder is not created here, so the first save has to make it.
    QString path = directory.filePath(QStringLiteral("Quorbel/speech-recognition-failure-diagnostic.jsonl"));
    std::shared_ptr<FileSpeechRecognitionFailureDiagnosticStore> file =
        std::make_shared<FileSpeechRecognitionFailureDiagnosticStore>(path);
    std::shared_ptr<test::RecordingQualityEvents> events = std::make_shared<test::RecordingQualityEvents>();
    ReportingSpeechRecognitionFailureDiagnosticStore reporting{file, events};

    // The smallest diagnostic: neither a waiting time nor an attempt, so its line ends after the
    // variant.
    static SpeechRecognitionFailureDiagnostic noSpeech() {
        return SpeechRecognitionFailureDiagnostic{
            SpeechRecognitionFailure::fromNativeCode(QStringLiteral("speech_native_error.kAFAssistantErrorDomain.1110"),
                                                     QStringLiteral("stop")),
            std::nullopt, std::nullopt};
    }
};

TEST_F(SpeechRecognitionFailureDiagnosticStoreTest, EachSaveAppendsALineAndReportsItsKind) {
    test::settle(scheduler, reporting.save(noSpeech()));
    // Takes the first line away together with the folder, so the next save must create both folder
    // and file again instead of relying on the first save.
    QDir(directory.filePath(QStringLiteral("Quorbel"))).removeRecursively();
    test::settle(scheduler, reporting.save(noSpeech()));
    SpeechRecognitionFailureDiagnostic timeout;
    timeout.failure = SpeechRecognitionFailure::fromNativeCode(
        QStringLiteral("speech_recognition_timeout.recognizer_cancel"), QStringLiteral("cancel"));
    timeout.waited = 4000ms;
    test::settle(scheduler, reporting.save(timeout));

    // Two lines for three saves, as the first was deleted. The time-out follows the second line,
    // which shows that a save appends and does not overwrite.
    EXPECT_EQ(*readFileBytes(path),
              QByteArray(R"({"domain":"kAFAssistantErrorDomain","code":1110,"stage":"stop","variant":"noSpeech"})"
                         "\n"
                         R"({"domain":"speech_recognition_timeout","code":0,"stage":"cancel","variant":"transient","reason":"recognizer_cancel","waited_ms":4000})"
                         "\n"))
        << "the folder was made again after it was deleted";
    // Deleting the file does not touch the events, so all three saves are counted. The event holds
    // just the kind, not the domain, code or stage.
    ASSERT_EQ(events->events.size(), 3u);
    EXPECT_EQ(events->events[0], QualityEvent(QualityEventKind::speechRecognitionFailure, QStringLiteral("noSpeech")));
    EXPECT_EQ(events->events[2], QualityEvent(QualityEventKind::speechRecognitionFailure, QStringLiteral("transient")));
}

TEST_F(SpeechRecognitionFailureDiagnosticStoreTest, AFailedWriteFailsTheSaveAndSendsNoEvent) {
    // A file where the folder should be.
    createDirectories(directory.path());
    // Opening for writing creates an empty file under the folder's name, so the folder cannot be
    // made and the save must fail.
    QFile blocker(directory.filePath(QStringLiteral("Quorbel")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(test::settle(scheduler, reporting.save(noSpeech())), FileSystemError);
    // The event is sent only once the line is stored, so a failed write reaches the caller as an
    // error and adds nothing to the events.
    EXPECT_TRUE(events->events.empty());
}

}  // namespace
}  // namespace quorbel

#pragma once

#include "foundation/async/future.h"
#include "foundation/async/operation_scope.h"
#include "foundation/async/scheduler.h"
#include "product/implementations/http_transport.h"
#include "product/interfaces/daily_usage_sink.h"
#include "product/interfaces/device_identifier_source.h"
#include "product/interfaces/profile_extraction_failure_diagnostic_store.h"
#include "product/interfaces/quality_event_sink.h"
#include "product/l10n/locale_id.h"
#include "product/language_model/chat_message.h"
#include "product/language_model/language_model_exception.h"
#include "product/language_model/language_model_scope.h"
#include "product/language_model/language_model_selection.h"
#include "product/language_model/llm_attempt_recorder.h"
#include "product/language_model/llm_operation_boundary.h"
#include "product/language_model/local_clock.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

using Json = nlohmann::ordered_json;

// The one client of the worker service, which runs every language-model completion and meters the
// daily allowance. Each completion is one POST to "<base URL>/language-model/complete" with the
// device headers; every failure becomes a LanguageModelException. Nothing is retried here: the
// operations run their attempts through the retry boundary.
class WorkerLanguageModelApi : public std::enable_shared_from_this<WorkerLanguageModelApi> {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{20'000};
    static constexpr std::chrono::milliseconds kParagraphSplitTimeout{5'000};

    // How large an answer may be. What any operation asks for is a few thousand characters at most:
    // a tutor's reply aims at a hundred words or so with its correction and notes, a translation of
    // it, a repaired transcript of a message of at most 9,000 characters. An answer far beyond that
    // is no answer (a model that runs on, a worker fault) and is refused like a malformed one, so
    // the retry boundary tries again and the failure is shown as any other; taken in whole, it
    // would hold up the loop and fill the memory, the state file and the screen.
    // The reply body, JSON and all (room for the content below with every character escaped).
    static constexpr qint64 kMaxReplyBytes = 256 * 1024;
    // The completion's content, the model's own text.
    static constexpr qsizetype kMaxContentCharacters = 16'000;

    // Where the worker is and how it is reached. The composition fills it from the build settings
    // (`environmentConnection`); tests point it at a fake worker.
    struct Connection {
        // An http or https URL with an authority; endpoint paths are appended to it as text.
        QString baseUrl;
        std::shared_ptr<HttpTransport> transport;
        LocalClock clock;
        // The client's own boundary; by default with the real delay and the local clock.
        LlmOperationBoundary boundary;
        // A longer content fails the completion with "invalid_model_response".
        qsizetype maxContentCharacters = kMaxContentCharacters;
    };
    // The worker base URL of the build, the Qt Network transport, the system's time zone.
    static Connection environmentConnection();

    // Throws ArgumentError("baseUrl", "Invalid Worker URL") when the base URL does not parse, has no
    // scheme or authority, or its scheme is neither "http" nor "https".
    WorkerLanguageModelApi(std::shared_ptr<LlmAttemptRecorder> attemptRecorder,
                           std::shared_ptr<DailyUsageSink> dailyUsageSink,
                           std::shared_ptr<DeviceIdentifierSource> deviceIdentifierSource,
                           std::shared_ptr<ProfileExtractionFailureDiagnosticStore> profileExtractionStore,
                           std::shared_ptr<QualityEventSink> qualityEventSink,
                           std::shared_ptr<LanguageModelSelection> languageModelSelection, Connection connection);

    // The instance of the composition: the same arguments over `environmentConnection()`.
    static std::shared_ptr<WorkerLanguageModelApi> fromEnvironment(
        std::shared_ptr<LlmAttemptRecorder> attemptRecorder, std::shared_ptr<DailyUsageSink> dailyUsageSink,
        std::shared_ptr<DeviceIdentifierSource> deviceIdentifierSource,
        std::shared_ptr<ProfileExtractionFailureDiagnosticStore> profileExtractionStore,
        std::shared_ptr<QualityEventSink> qualityEventSink,
        std::shared_ptr<LanguageModelSelection> languageModelSelection);

    // The learner's interface locale, set once by the composition. Reading it unset throws the
    // StateError "learner_language_not_set".
    void setLearnerLanguage(const LocaleId& locale);
    const LocaleId& learnerLanguage() const;
    // The learner's interface locale, or none before it is set.
    const std::optional<LocaleId>& learnerLanguageIfSet() const { return learnerLanguage_; }

    const QString& baseUrl() const { return baseUrl_; }
    const std::shared_ptr<ProfileExtractionFailureDiagnosticStore>& profileExtractionStore() const {
        return profileExtractionStore_;
    }
    const std::shared_ptr<LanguageModelSelection>& languageModelSelection() const { return languageModelSelection_; }
    const std::shared_ptr<LlmAttemptRecorder>& defaultAttemptRecorder() const { return attemptRecorder_; }
    const std::shared_ptr<QualityEventSink>& qualityEventSink() const { return qualityEventSink_; }
    const LocalClock& clock() const { return clock_; }

    // The end of the run: every request still in flight is aborted, its connection closed at once,
    // and later ones fail at once (see HttpTransport::abortAll).
    void abortRequests() { transport_->abortAll(); }

    // ---- Building blocks of the client's operations ----

    // One accepted completion: the trimmed content of the first choice, the whole reply body, the
    // HTTP status, the stage and the request id.
    struct RawCompletion {
        QString content;
        QString rawProviderResponse;
        int httpStatus = 0;
        QString stage;
        QString requestId;
    };

    // One chat completion. Its usage is added to the usage collector in scope (also when the
    // content is then rejected). Fails with a LanguageModelException: a reply body the transport
    // refuses as too long is "invalid_json", a content longer than the connection's
    // maxContentCharacters "invalid_model_response".
    Future<RawCompletion> completeRaw(std::vector<ChatMessage> messages, QString stage,
                                      std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Runs an operation body with a model id in its operation scope: the one already in scope, or
    // the product's model; a LanguageModelException leaving a new scope names that model.
    template <class T>
    static Future<T> attributed(std::function<Future<T>()> body) {
        if (currentScopeValue<QString>(kWorkerLanguageModelIdKey)) {
            return body();
        }
        return runWithScope(kWorkerLanguageModelIdKey, defaultLanguageModelId(),
                            [&body]() { return attributedBody<T>(std::move(body)); });
    }

    // Runs an operation through the client's boundary: the standard policy and the client's
    // default attempt recorder unless others are given.
    template <class T>
    Future<LlmOperationState<T>> runBoundary(QString operationName, LlmOperationBoundary::Operation<T> operation,
                                             LlmRetryPolicy policy = LlmRetryPolicy::standard(),
                                             std::shared_ptr<LlmAttemptRecorder> recorder = nullptr) const {
        LlmOperationBoundary::Options options;
        options.policy = std::move(policy);
        return boundary_.run<T>(std::move(operation), std::move(operationName),
                                recorder ? std::move(recorder) : attemptRecorder_, std::move(options));
    }

    // The trimmed text; a blank one fails with "invalid_input".
    static QString requireText(const QString& text);
    // The failure of a completion whose content was rejected: the code with the completion's status,
    // content, raw reply, stage and request id.
    static LanguageModelException unreadable(const QString& code, const RawCompletion& completion);
    // The leading JSON object of `content`; when there is none, a failure with only `code` and the
    // repair instruction.
    static Json decodeObject(const QString& content, const QString& code,
                             const std::optional<QString>& repairInstruction = std::nullopt);
    // The leading JSON object of a completion's content; when there is none, `unreadable(code)`.
    static Json decodeCompletionObject(const RawCompletion& completion, const QString& code);

private:
    struct ProviderResponse;

    template <class T>
    static Future<T> attributedBody(std::function<Future<T>()> body) {
        try {
            co_return co_await body();
        } catch (const LanguageModelException& failure) {
            throw failure.withLanguageModel();
        }
    }

    Future<ProviderResponse> stablePost(QByteArray body, QString stage, QString requestId,
                                        std::chrono::milliseconds timeout);
    Future<ProviderResponse> post(QByteArray body, QString stage, QString requestId,
                                  std::chrono::milliseconds timeout);
    std::optional<DailyLimitScope> reportDailyLimit(int status, const QByteArray& body);

    std::optional<LocaleId> learnerLanguage_;
    QString baseUrl_;
    std::shared_ptr<HttpTransport> transport_;
    std::shared_ptr<ProfileExtractionFailureDiagnosticStore> profileExtractionStore_;
    std::shared_ptr<LanguageModelSelection> languageModelSelection_;
    std::shared_ptr<DeviceIdentifierSource> deviceIdentifierSource_;
    std::shared_ptr<QualityEventSink> qualityEventSink_;
    std::shared_ptr<DailyUsageSink> dailyUsageSink_;
    LocalClock clock_;
    LlmOperationBoundary boundary_;
    qsizetype maxContentCharacters_;
    std::shared_ptr<LlmAttemptRecorder> attemptRecorder_;
};

// Throws ArgumentError("baseUrl", "Invalid Worker URL", url) unless `url` parses with an http or
// https scheme and an authority. The URL in the error has no user information: a password in it
// would otherwise be shown on the start-up failure view and the console.
void checkWorkerBaseUrl(const QString& url);

}  // namespace quorbel

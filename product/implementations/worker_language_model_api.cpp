/*
 * Sends chat completions to the worker over HTTP and turns its replies into trimmed text or a
 * LanguageModelException with a code. completeRaw() builds the JSON request and reads the model's
 * answer; stablePost() below it translates transport, time-out and format errors into codes;
 * post() at the bottom fetches the device identifier, sends the request and sorts the reply by
 * status. Along the way the sinks learn of remaining time, reached limits and token usage. The
 * learner language must be set before learnerLanguage() is called.
 */
#include "product/implementations/worker_language_model_api.h"

#include "foundation/async/async_helpers.h"
#include "foundation/errors/require_non_null.h"
#include "foundation/json/json.h"
#include "foundation/text/text.h"
#include "product/assets/build_info.h"
#include "product/implementations/socket_http_transport.h"
#include "product/implementations/timed_http_post.h"
#include "product/language_model/leading_json_object.h"
#include "product/language_model/model_usage_collector.h"

#include <QRegularExpression>

#include <limits>

namespace quorbel {

// A 2xx reply whose body parsed as a JSON object. The text is kept beside the parsed form so that
// a later failure can quote what the worker sent.
struct WorkerLanguageModelApi::ProviderResponse {
    Json object;
    QString body;
    int status = 0;
    // Empty when the header is absent or is no integer in range.
    std::optional<int> remainingSeconds;
};

namespace {

// A header value that is a base-10 integer (an optional sign and digits) within the int range.
std::optional<int> integerHeader(const std::optional<QByteArray>& value) {
    if (!value) {
        return std::nullopt;
    }
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = QString::fromLatin1(value->trimmed());
    if (!pattern.match(text).hasMatch()) {
        return std::nullopt;
    }
    // The pattern bounds the form but not the size. "+15" gives 15; "99999999999" fits qlonglong
    // but not int and is refused by the range check; a number too long even for qlonglong clears
    // ok.
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok, 10);
    if (!ok || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

// The URL without its user information ("user:password@"), also when it does not parse: the
// authority runs from after "//" (or the start, without one) to the first "/", "?" or "#", and
// ends its user information at its last "@".
QString withoutUserInformation(const QString& url) {
    const qsizetype slashes = url.indexOf(QStringLiteral("//"));
    const qsizetype start = slashes < 0 ? 0 : slashes + 2;
    qsizetype end = start;
    while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('?') &&
           url[end] != QLatin1Char('#')) {
        ++end;
    }
    // An empty authority has no user information. Without this return, a start of 0 would make the
    // search below begin at -1, which Qt takes as the last character, and an "@" in the path could
    // be found.
    if (end == start) {
        return url;
    }
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), end - 1);
    // An index below start means there is no "@" at all (-1) or only one ahead of the authority,
    // so nothing is cut.
    return at < start ? url : url.left(start) + url.mid(at + 1);
}

}  // namespace

void checkWorkerBaseUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    const bool valid = parsed.isValid() && !scheme.isEmpty() && !parsed.authority().isEmpty() &&
                       !parsed.host().isEmpty() &&
                       (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    if (!valid) {
        // The error carries the URL without its user information, so that a password in it does
        // not travel on with the error.
        throw ArgumentError(QStringLiteral("baseUrl"), QStringLiteral("Invalid Worker URL"),
                            withoutUserInformation(url));
    }
}

WorkerLanguageModelApi::Connection WorkerLanguageModelApi::environmentConnection() {
    HttpReplyLimits limits;
    // Replaces the transport's own default for the body; the limit on heads stays at its default.
    limits.maxBodySize = kMaxReplyBytes;
    return Connection{BuildInfo::workerBaseUrl(),
                      std::make_shared<SocketHttpTransport>(QStringLiteral("Quorbel/") + BuildInfo::version(), limits),
                      LocalClock(), LlmOperationBoundary()};
}

// The transport, the recorder, the identifier source and the two sinks must not be null. The
// profile extraction store and the model selection are taken as they come, so code that uses them
// has to allow for null.
WorkerLanguageModelApi::WorkerLanguageModelApi(
    std::shared_ptr<LlmAttemptRecorder> attemptRecorder, std::shared_ptr<DailyUsageSink> dailyUsageSink,
    std::shared_ptr<DeviceIdentifierSource> deviceIdentifierSource,
    std::shared_ptr<ProfileExtractionFailureDiagnosticStore> profileExtractionStore,
    std::shared_ptr<QualityEventSink> qualityEventSink, std::shared_ptr<LanguageModelSelection> languageModelSelection,
    Connection connection)
    : baseUrl_(std::move(connection.baseUrl)),
      transport_(requireNonNull(std::move(connection.transport), "transport")),
      profileExtractionStore_(std::move(profileExtractionStore)),
      languageModelSelection_(std::move(languageModelSelection)),
      deviceIdentifierSource_(requireNonNull(std::move(deviceIdentifierSource), "deviceIdentifierSource")),
      qualityEventSink_(requireNonNull(std::move(qualityEventSink), "qualityEventSink")),
      dailyUsageSink_(requireNonNull(std::move(dailyUsageSink), "dailyUsageSink")),
      clock_(std::move(connection.clock)),
      boundary_(std::move(connection.boundary)),
      maxContentCharacters_(connection.maxContentCharacters),
      attemptRecorder_(requireNonNull(std::move(attemptRecorder), "attemptRecorder")) {
    // Reads the member, as the parameter's string has been moved into it. A bad URL throws here,
    // so no client exists with one.
    checkWorkerBaseUrl(baseUrl_);
}

std::shared_ptr<WorkerLanguageModelApi> WorkerLanguageModelApi::fromEnvironment(
    std::shared_ptr<LlmAttemptRecorder> attemptRecorder, std::shared_ptr<DailyUsageSink> dailyUsageSink,
    std::shared_ptr<DeviceIdentifierSource> deviceIdentifierSource,
    std::shared_ptr<ProfileExtractionFailureDiagnosticStore> profileExtractionStore,
    std::shared_ptr<QualityEventSink> qualityEventSink,
    std::shared_ptr<LanguageModelSelection> languageModelSelection) {
    // The client has to be owned by a shared_ptr: its coroutines call shared_from_this().
    return std::make_shared<WorkerLanguageModelApi>(
        std::move(attemptRecorder), std::move(dailyUsageSink), std::move(deviceIdentifierSource),
        std::move(profileExtractionStore), std::move(qualityEventSink), std::move(languageModelSelection),
        environmentConnection());
}

void WorkerLanguageModelApi::setLearnerLanguage(const LocaleId& locale) {
    learnerLanguage_ = locale;
}

// Throws until setLearnerLanguage() has been called once. The reference is to the stored value, so
// a later call of the setter changes what it shows; copy it to keep it across an await.
const LocaleId& WorkerLanguageModelApi::learnerLanguage() const {
    if (!learnerLanguage_) {
        throw StateError(QStringLiteral("learner_language_not_set"));
    }
    return *learnerLanguage_;
}

// Returns the text without its outer white space; text that is empty or blank fails with
// "invalid_input".
QString WorkerLanguageModelApi::requireText(const QString& text) {
    QString trimmed = trim(text);
    if (trimmed.isEmpty()) {
        throw LanguageModelException(QStringLiteral("invalid_input"));
    }
    return trimmed;
}

// Builds the exception and leaves the throw to the caller. The completion's status, content, raw
// reply, stage and request id go in, so the failure can be traced to its request.
LanguageModelException WorkerLanguageModelApi::unreadable(const QString& code, const RawCompletion& completion) {
    LanguageModelException::Fields fields;
    fields.httpStatus = completion.httpStatus;
    fields.content = completion.content;
    fields.rawProviderResponse = completion.rawProviderResponse;
    fields.stage = completion.stage;
    fields.requestId = completion.requestId;
    return LanguageModelException(code, std::move(fields));
}

// For content that comes without its completion: the failure holds the code and the repair
// instruction, if there is one, but no status or request id. Errors other than FormatError pass
// through unchanged.
Json WorkerLanguageModelApi::decodeObject(const QString& content, const QString& code,
                                          const std::optional<QString>& repairInstruction) {
    try {
        return decodeLeadingJsonObject(content);
    } catch (const FormatError&) {
        LanguageModelException::Fields fields;
        fields.repairInstruction = repairInstruction;
        throw LanguageModelException(code, std::move(fields));
    }
}

// Does the same for a whole completion, whose fields go into the failure through unreadable().
Json WorkerLanguageModelApi::decodeCompletionObject(const RawCompletion& completion, const QString& code) {
    try {
        return decodeLeadingJsonObject(completion.content);
    } catch (const FormatError&) {
        throw unreadable(code, completion);
    }
}

Future<WorkerLanguageModelApi::RawCompletion> WorkerLanguageModelApi::completeRaw(
    std::vector<ChatMessage> messages, QString stage, std::optional<std::chrono::milliseconds> timeout) {
    // Keeps the client alive while the coroutine is suspended, even if the caller lets go of it.
    auto self = shared_from_this();
    // Made anew on each call, so a repeated attempt has an id of its own. The same id goes into
    // the request body and into failures.
    const QString requestId = QStringLiteral("llm-") + QString::number(uniqueEpochMicros());
    // Read once, before the await, so that the usage is booked to the model the request named even
    // if the selection changes meanwhile.
    const QString model = activeLanguageModelId();

    Json body = Json::object();
    body["model"] = toJsonText(model);
    Json messageList = Json::array();
    for (const ChatMessage& message : messages) {
        Json entry = Json::object();
        entry["role"] = toJsonText(message.role);
        entry["content"] = toJsonText(message.content);
        messageList.push_back(std::move(entry));
    }
    body["messages"] = std::move(messageList);
    body["temperature"] = 0;
    body["response_format"] = Json{{"type", "json_object"}};
    body["stream"] = false;
    body["request_id"] = toJsonText(requestId);

    const ProviderResponse response =
        co_await stablePost(writeJsonBytes(body), stage, requestId, timeout.value_or(kDefaultTimeout));

    // Usage counts before the choices are looked at: a rejected completion still cost tokens.
    const auto usageEntry = response.object.find("usage");
    // A reply without a "usage" entry is passed on as JSON null.
    const std::optional<ModelUsage> usage =
        modelUsageFromProvider(usageEntry != response.object.end() ? *usageEntry : Json(), model);
    if (const auto collector = ModelUsageScope::current()) {
        collector->add(usage);
        // Only this stage is measured, and only with a known token count, since the measurement
        // pairs the characters sent with the tokens counted. Messages of 1200 and 300 characters
        // are recorded as 1500.
        if (stage == QLatin1String("tutor_initial") && usage) {
            std::int64_t inputCharacters = 0;
            for (const ChatMessage& message : messages) {
                inputCharacters += message.content.size();
            }
            collector->addRequestMeasurement(inputCharacters, usage->inputTokens());
        }
    }

    // Captures by reference, which holds because it is called only within this coroutine's body,
    // while the locals exist.
    const auto failure = [&](const QString& code, std::optional<QString> content, bool keepsBody = true) {
        LanguageModelException::Fields fields;
        fields.httpStatus = response.status;
        fields.content = std::move(content);
        if (keepsBody) {
            fields.rawProviderResponse = response.body;
        }
        fields.stage = stage;
        fields.requestId = requestId;
        return LanguageModelException(code, std::move(fields));
    };

    // Only the first choice is read. Each test guards the next, and a reply that fails one falls
    // through to the throw at the end.
    const auto choices = response.object.find("choices");
    if (choices != response.object.end() && choices->is_array() && !choices->empty() &&
        choices->front().is_object()) {
        const Json& choice = choices->front();
        std::optional<QString> content;
        const auto message = choice.find("message");
        if (message != choice.end() && message->is_object()) {
            const auto text = message->find("content");
            if (text != message->end() && text->is_string()) {
                content = jsonString(*text);
            }
        }
        // Checked before the content is accepted, because a cut-off answer can look like a whole
        // one. The partial text goes into the failure.
        const auto finishReason = choice.find("finish_reason");
        if (finishReason != choice.end() && finishReason->is_string() && *finishReason == "length") {
            throw failure(QStringLiteral("model_response_truncated"), content);
        }
        if (content) {
            QString trimmed = trim(*content);
            // The size counts UTF-16 units after trimming, so outer white space is free and an
            // emoji outside the basic plane counts as two. Content exactly at the limit passes.
            if (trimmed.size() > maxContentCharacters_) {
                // Far longer than any answer: neither it nor the body holding it goes into the
                // failure, which diagnostics keep.
                throw failure(QStringLiteral("invalid_model_response"), std::nullopt, false);
            }
            if (!trimmed.isEmpty()) {
                co_return RawCompletion{std::move(trimmed), response.body, response.status, stage, requestId};
            }
        }
    }
    // Reached when there is no usable first choice, no string content, or only white space in it.
    // The raw body is kept, as it is the one clue to what came back.
    throw failure(QStringLiteral("invalid_model_response"), std::nullopt);
}

// Runs post() and lets nothing but LanguageModelException out of its try block, so callers need to
// handle one type and its code. The failures made here carry the stage and the request id, but no
// status or reply text.
Future<WorkerLanguageModelApi::ProviderResponse> WorkerLanguageModelApi::stablePost(
    QByteArray body, QString stage, QString requestId, std::chrono::milliseconds timeout) {
    auto self = shared_from_this();
    const auto failure = [&](const char* code) {
        LanguageModelException::Fields fields;
        fields.stage = stage;
        fields.requestId = requestId;
        return LanguageModelException(QString::fromLatin1(code), std::move(fields));
    };
    try {
        // Awaited inside the try block, so that a failure of post() arrives at the handlers below.
        co_return co_await post(std::move(body), stage, requestId, timeout);
    } catch (const LanguageModelException&) {
        // Already has its code, such as "http_429", and its fields. It must be let through ahead
        // of the catch-all, which would flatten it to "worker_transport".
        throw;
    } catch (const TimeoutError&) {
        // A time-out of the identifier lookup does not end up here, as post() gives that a code of
        // its own.
        throw failure("worker_timeout");
    } catch (const HttpReplyTooLongError&) {
        // The worker answered, with far more than an answer holds: a malformed answer.
        throw failure("invalid_json");
    } catch (const HttpTransportError&) {
        throw failure("worker_transport");
    } catch (const FormatError&) {
        // Among others, the failed UTF-8 check in post().
        throw failure("invalid_json");
    } catch (...) {
        throw failure("worker_transport");
    }
}

Future<WorkerLanguageModelApi::ProviderResponse> WorkerLanguageModelApi::post(QByteArray body, QString stage,
                                                                              QString requestId,
                                                                              std::chrono::milliseconds timeout) {
    auto self = shared_from_this();

    // The device identifier is read before the connection is opened; it gets the step's time-out,
    // so a source that never answers cannot hold the completion forever.
    QString deviceIdentifier;
    // Stays false whether the source throws, fails or overruns the time-out, so the three end in
    // the same exception and no request is sent.
    bool identified = false;
    try {
        deviceIdentifier = co_await withTimeout(deviceIdentifierSource_->deviceIdentifierHash(), timeout);
        identified = true;
    } catch (...) {
    }
    if (!identified) {
        LanguageModelException::Fields fields;
        fields.stage = stage;
        fields.requestId = requestId;
        throw LanguageModelException(QStringLiteral("device_identifier_unavailable"), std::move(fields));
    }

    HttpRequest request;
    request.url = QUrl(baseUrl_ + QStringLiteral("/language-model/complete"));
    request.headers.append({QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json; charset=utf-8")});
    request.headers.append({QByteArrayLiteral("X-QB-Device"), deviceIdentifier.toUtf8()});
    // Read for each request, so an attempt repeated after midnight carries the new date.
    request.headers.append({QByteArrayLiteral("X-QB-Local-Date"), clock_.todayKey().toUtf8()});
    request.body = std::move(body);

    // The time-out applies afresh to each of the three HTTP steps. With the identifier lookup
    // before them, a limit of 10 s allows nearly 40 s in all.
    const HttpResponse response = co_await postWithStepTimeouts(transport_, std::move(request), timeout);

    // Checked on the raw bytes, because QString::fromUtf8 puts replacement characters in place of
    // bad sequences and the damage would go unnoticed.
    if (!isValidUtf8(std::string_view(response.body.constData(), static_cast<std::size_t>(response.body.size())))) {
        throw FormatError(QStringLiteral("The worker's reply is not valid UTF-8."));
    }
    const QString text = QString::fromUtf8(response.body);

    if (response.status >= 200 && response.status <= 299) {
        const auto notAnObject = [&]() {
            LanguageModelException::Fields fields;
            fields.rawProviderResponse = text;
            fields.stage = stage;
            fields.requestId = requestId;
            return LanguageModelException(QStringLiteral("invalid_json"), std::move(fields));
        };
        // Stopped ahead of the parser, so that this failure keeps the text of the reply.
        if (isBlank(text)) {
            throw notAnObject();
        }
        Json object = parseJson(response.body);
        // Valid JSON is not enough: a list or a bare number has no fields for completeRaw() to
        // look up.
        if (!object.is_object()) {
            throw notAnObject();
        }
        const std::optional<int> remainingSeconds =
            integerHeader(httpHeaderValue(response.headers, QByteArrayLiteral("X-QB-Remaining-Seconds")));
        // A header that is absent or unreadable is no failure: the sink is just not told, and the
        // completion goes on. The day is optional even when the seconds are there.
        if (remainingSeconds) {
            std::optional<QString> day;
            if (const auto value = httpHeaderValue(response.headers, QByteArrayLiteral("X-QB-Day"))) {
                day = QString::fromLatin1(*value);
            }
            dailyUsageSink_->remainingSecondsObserved(*remainingSeconds, day);
        }
        co_return ProviderResponse{std::move(object), text, response.status, remainingSeconds};
    }

    // Any status outside 200 to 299 ends here. Redirects are not followed by the socket transport,
    // so a 302 becomes "http_302".
    LanguageModelException::Fields fields;
    // Does more than fill a field: for a daily limit it also notifies both sinks before the
    // exception is thrown.
    fields.dailyLimitScope = reportDailyLimit(response.status, response.body);
    fields.httpStatus = response.status;
    fields.rawProviderResponse = text;
    fields.stage = stage;
    fields.requestId = requestId;
    throw LanguageModelException(QStringLiteral("http_") + QString::number(response.status), std::move(fields));
}

// Tells a daily limit from other 429 replies by its body, which must be an object whose "error" is
// "daily_limit_reached". Returns nothing for other replies, and then no sink is called.
std::optional<DailyLimitScope> WorkerLanguageModelApi::reportDailyLimit(int status, const QByteArray& body) {
    if (status != 429) {
        return std::nullopt;
    }
    // Stands unless the reply names "service"; an absent or unknown scope counts as the device's
    // limit.
    DailyLimitScope scope = DailyLimitScope::device;
    try {
        const Json reply = parseJson(body);
        if (!reply.is_object()) {
            return std::nullopt;
        }
        const auto error = reply.find("error");
        if (error == reply.end() || !error->is_string() || *error != "daily_limit_reached") {
            return std::nullopt;
        }
        const auto scopeEntry = reply.find("scope");
        if (scopeEntry != reply.end() && scopeEntry->is_string() && *scopeEntry == "service") {
            scope = DailyLimitScope::service;
        }
    } catch (...) {
        // A body that cannot be parsed just means this is no daily limit. Letting the error out
        // would hide the "http_429" that post() is about to throw.
        return std::nullopt;
    }
    // Outside the try block, so an exception from a sink is not mistaken for an unreadable body.
    qualityEventSink_->report(QualityEvent(QualityEventKind::dailyLimitReached,
                                           scope == DailyLimitScope::service ? QStringLiteral("daily_limit_service")
                                                                             : QStringLiteral("daily_limit_device")));
    dailyUsageSink_->limitReached(scope);
    return scope;
}

}  // namespace quorbel

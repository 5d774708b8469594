/*
 * Gives the client tests control over their collaborators without a network. A post takes the next
 * script from a queue and walks an exchange through three promises in turn: request sent, response
 * head, response body. Each is completed from a scheduler timer, so a current Scheduler is needed,
 * and a step that the script withholds stays pending until an abort fails it. The other fakes
 * answer from fixed settings or keep what they receive in public lists that a test reads
 * afterwards.
 */
#pragma once

// Test doubles of the worker clients' collaborators: an in-process transport whose exchanges stop at
// a chosen step (for the time-outs that a loopback server cannot produce), and fakes of the device
// identifier, app version, daily usage, quality event and attempt recorder interfaces; and the body
// of the worker's answer to a completion request.

#include "foundation/async/future.h"
#include "foundation/json/json.h"
#include "product/implementations/http_transport.h"
#include "product/interfaces/app_version_source.h"
#include "product/interfaces/daily_usage_sink.h"
#include "product/interfaces/device_identifier_source.h"
#include "product/interfaces/quality_event_sink.h"
#include "product/language_model/llm_attempt_recorder.h"

#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quorbel::test {

// What one exchange of the scripted transport does.
struct ScriptedExchange {
    // Stopping at a step also withholds the steps after it: with beforeHead the request counts as
    // sent, but neither head nor body comes.
    enum class Stop {
        // Every step completes.
        none,
        // The connection is never made.
        beforeSent,
        // The response head never arrives.
        beforeHead,
        // The body never ends.
        beforeBody,
    };
    Stop stop = Stop::none;
    int status = 200;
    HttpHeaders headers;
    QByteArray body = QByteArrayLiteral("{}");
    // Steps that complete are delayed by this much each (on the scheduler).
    Milliseconds stepDelay{0};
};

class ScriptedHttpTransport final : public HttpTransport {
public:
    std::shared_ptr<HttpExchange> post(const HttpRequest& request) override {
        requests.push_back(request);
        ScriptedExchange script;
        // A script is used up by each post, even one refused after abortAll(). With the queue
        // empty, the defaults answer 200 with "{}".
        if (!scripts.empty()) {
            script = scripts.front();
            scripts.pop_front();
        }
        auto exchange = std::make_shared<Exchange>(this);
        // An exchange refused here is returned with all three futures failed already, and it adds
        // to the abort count.
        if (aborted_) {
            exchange->abort();
            return exchange;
        }
        exchanges_.push_back(exchange);
        exchange->run(script);
        return exchange;
    }
    void abortAll() override {
        aborted_ = true;
        // Taking the list out leaves it empty, so a second abortAll() does not abort and count the
        // same exchanges again. Entries whose exchange is gone are skipped.
        for (const auto& entry : std::exchange(exchanges_, {})) {
            if (const auto exchange = entry.lock()) {
                exchange->abort();
            }
        }
    }

    std::deque<ScriptedExchange> scripts;
    std::vector<HttpRequest> requests;
    // Counts every abort() call on an exchange, so one aborted twice adds 2, even if its steps had
    // all completed.
    int aborts = 0;

private:
    class Exchange final : public HttpExchange {
    public:
        explicit Exchange(ScriptedHttpTransport* transport) : transport_(transport) {}

        void run(const ScriptedExchange& script) {
            using Stop = ScriptedExchange::Stop;
            // The timers hold the promises themselves, not the exchange, so a step can still
            // complete after the caller has dropped the exchange.
            auto sent = sentPromise_;
            auto head = headPromise_;
            auto body = bodyPromise_;
            if (script.stop == Stop::beforeSent) {
                return;
            }
            const auto delay = script.stepDelay;
            // Each timer starts the next one, so the delays add up: with a stepDelay of 10 ms the
            // request is sent after about 10, the head comes after 20 and the body after 30.
            Scheduler::current().startTimer(delay, [sent, head, body, script, delay]() {
                // A promise already completed here means that abort() got in first; returning also
                // keeps the later timers from starting.
                if (sent->isCompleted()) {
                    return;
                }
                sent->complete();
                if (script.stop == Stop::beforeHead) {
                    return;
                }
                Scheduler::current().startTimer(delay, [head, body, script, delay]() {
                    if (head->isCompleted()) {
                        return;
                    }
                    head->complete(HttpResponseHead{script.status, script.headers});
                    if (script.stop == Stop::beforeBody) {
                        return;
                    }
                    Scheduler::current().startTimer(delay, [body, script]() {
                        if (!body->isCompleted()) {
                            body->complete(script.body);
                        }
                    });
                });
            });
        }

        Future<void> requestSent() override { return sentPromise_->future(); }
        Future<HttpResponseHead> responseHead() override { return headPromise_->future(); }
        Future<QByteArray> responseBody() override { return bodyPromise_->future(); }
        void abort() override {
            ++transport_->aborts;
            const auto error = std::make_exception_ptr(HttpTransportError(QStringLiteral("aborted")));
            // Only what is still pending fails. An abort after the head has come leaves the first
            // two results as they are and fails the body alone.
            if (!sentPromise_->isCompleted()) {
                sentPromise_->completeError(error);
            }
            if (!headPromise_->isCompleted()) {
                headPromise_->completeError(error);
            }
            if (!bodyPromise_->isCompleted()) {
                bodyPromise_->completeError(error);
            }
        }

    private:
        // Not owned. abort() writes its count through this pointer, so the transport must outlive
        // any exchange that may still be aborted.
        ScriptedHttpTransport* transport_;
        std::shared_ptr<Promise<void>> sentPromise_ = std::make_shared<Promise<void>>();
        std::shared_ptr<Promise<HttpResponseHead>> headPromise_ = std::make_shared<Promise<HttpResponseHead>>();
        std::shared_ptr<Promise<QByteArray>> bodyPromise_ = std::make_shared<Promise<QByteArray>>();
    };

    std::vector<std::weak_ptr<Exchange>> exchanges_;
    bool aborted_ = false;
};

inline const QString kDeviceHash = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Answers with a fixed hash, fails, or never answers.
class FakeDeviceIdentifierSource final : public DeviceIdentifierSource {
public:
    enum class Mode { answer, fail, never };
    Mode mode = Mode::answer;
    int calls = 0;

    Future<QString> deviceIdentifierHash() override {
        // Counted before the mode is looked at, so failing and unanswered calls are included.
        ++calls;
        switch (mode) {
        case Mode::answer:
            return makeReadyFuture(kDeviceHash);
        case Mode::fail:
            return makeFailedFuture<QString>(std::make_exception_ptr(StateError(QStringLiteral("no identifier"))));
        case Mode::never:
            // Kept in a member so that the promise lives on while nobody completes it.
            pending_.push_back(std::make_shared<Promise<QString>>());
            return pending_.back()->future();
        }
        return makeReadyFuture(kDeviceHash);
    }

private:
    std::vector<std::shared_ptr<Promise<QString>>> pending_;
};

class FakeAppVersionSource final : public AppVersionSource {
public:
    // Read at each call, so a test can change it between two calls.
    bool fails = false;
    Future<QString> appVersion() override {
        if (fails) {
            return makeFailedFuture<QString>(std::make_exception_ptr(StateError(QStringLiteral("no version"))));
        }
        return makeReadyFuture(QStringLiteral("1.4.2+37"));
    }
};

class FakeDailyUsageSink final : public DailyUsageSink {
public:
    void remainingSecondsObserved(int seconds, const std::optional<QString>& day) override {
        // A missing day stays an empty optional, and repeated reports are all kept, in order.
        observed.emplace_back(seconds, day);
    }
    void limitReached(DailyLimitScope scope) override { limits.push_back(scope); }

    std::vector<std::pair<int, std::optional<QString>>> observed;
    std::vector<DailyLimitScope> limits;
};

class FakeQualityEventSink final : public QualityEventSink {
public:
    void report(const QualityEvent& event) override { events.push_back(event); }
    std::vector<QualityEvent> events;
};

class FakeAttemptRecorder final : public LlmAttemptRecorder {
public:
    Future<bool> record(const LlmAttemptRecord& record) override {
        records.push_back(record);
        return makeReadyFuture(true);
    }
    std::vector<LlmAttemptRecord> records;
};

inline constexpr std::string_view kCompletionUsage = R"({"prompt_tokens": 1000, "completion_tokens": 200})";

// The worker's answer to a completion request: `content` as the assistant's message, ended for
// `finishReason`, with `usage` (a JSON object) as the tokens it counted.
inline QByteArray completionBody(const QString& content, std::string_view usage = kCompletionUsage,
                                 const char* finishReason = "stop") {
    Json choice = Json::object();
    choice["index"] = 0;
    choice["message"] = Json{{"role", "assistant"}, {"content", toJsonText(content)}};
    choice["finish_reason"] = finishReason;
    Json body = Json::object();
    body["id"] = "cmpl-1";
    body["choices"] = Json::array({choice});
    // Parsed rather than inserted as text, so that usage becomes a nested object and not a quoted
    // string.
    body["usage"] = parseJson(usage);
    return writeJsonBytes(body);
}

}  // namespace quorbel::test

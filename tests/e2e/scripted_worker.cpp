/*
 * Turns each HTTP request into a decoded record, asks the test's answerer what to do with it, and
 * wraps that decision as an HTTP reply. Requests are recorded before the answerer runs, so the
 * list also holds those that stall or get a raw body.
 */
#include "tests/e2e/scripted_worker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorbel::e2e {
namespace {

WorkerRequest decoded(QByteArray target, QByteArray body) {
    WorkerRequest request{std::move(target), std::move(body), {}, {}};
    // Reads request.body because the parameter was moved from just above. A body that isn't valid
    // JSON yields an empty array, so both texts stay empty.
    const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
    for (const QJsonValue& message : messages) {
        const QString role = message.toObject().value(QStringLiteral("role")).toString();
        const QString content = message.toObject().value(QStringLiteral("content")).toString();
        // The first non-empty system text is kept, while each user message overwrites the one
        // before. For system A, user B, assistant C, user D the result is A and D.
        if (role == QLatin1String("system") && request.systemText.isEmpty()) {
            request.systemText = content;
        } else if (role == QLatin1String("user")) {
            request.userText = content;
        }
    }
    return request;
}

test::FakeHeaders jsonHeaders() {
    return {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
}

}  // namespace

QByteArray completionBody(const QString& content) {
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
    QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message},
                       {QStringLiteral("finish_reason"), QStringLiteral("stop")}};
    QJsonObject usage{{QStringLiteral("prompt_tokens"), 100}, {QStringLiteral("completion_tokens"), 20},
                      {QStringLiteral("total_tokens"), 120}};
    QJsonObject body{{QStringLiteral("id"), QStringLiteral("cmpl-e2e")},
                     {QStringLiteral("choices"), QJsonArray{choice}},
                     {QStringLiteral("usage"), usage}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

ScriptedWorker::ScriptedWorker(Answerer answerer) : answerer_(std::move(answerer)) {
    // The responder captures this and reads answerer_ on each call, so an answerer set later
    // applies from the next request on.
    server_.setResponder([this](const test::RecordedRequest& request) -> std::optional<test::FakeWorkerReply> {
        requests_.push_back(decoded(request.target, request.body));
        // The reference handed to the answerer points into requests_ and holds only until the next
        // request is added.
        const WorkerAnswer answer = answerer_(requests_.back());
        switch (answer.kind) {
        case WorkerAnswer::Kind::stall:
            return test::FakeWorkerReply::endingWith(test::FakeWorkerReply::Ending::stallBeforeHeaders);
        case WorkerAnswer::Kind::rawBody:
            return test::FakeWorkerReply::withBody(200, answer.raw, jsonHeaders());
        case WorkerAnswer::Kind::completion:
            break;
        }
        return test::FakeWorkerReply::withBody(200, completionBody(answer.content), jsonHeaders());
    });
}

}  // namespace quorbel::e2e

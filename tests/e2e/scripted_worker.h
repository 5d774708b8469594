#pragma once

#include "tests/support/fake_worker.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace quorbel::e2e {

// One completion request as the worker received it: the path and the JSON body whole, with the
// text of its first system message and of its last user message taken out.
struct WorkerRequest {
    QByteArray target;
    QByteArray body;
    QString systemText;
    QString userText;
};

// What the worker does with a request.
struct WorkerAnswer {
    enum class Kind {
        // 200 with a completion whose message content is `content`.
        completion,
        // Reads the request and never answers (the connection stays open).
        stall,
        // 200 with `raw` as the body, whatever it is.
        rawBody,
    };
    Kind kind = Kind::completion;
    QString content;
    QByteArray raw;

    static WorkerAnswer completionOf(QString content) { return {Kind::completion, std::move(content), {}}; }
    static WorkerAnswer stalled() { return {Kind::stall, {}, {}}; }
    static WorkerAnswer garbage(QByteArray bytes) { return {Kind::rawBody, {}, std::move(bytes)}; }
};

// A loopback worker on 127.0.0.1 that answers by what a request asks for rather than by its place
// in a queue: the program under test makes requests of its own accord (a spoken turn's transcript
// repair, a translation), so the test decides per request with `answerer`. It runs on the thread's
// Qt loop, which the test keeps turning while it waits.
class ScriptedWorker {
public:
    using Answerer = std::function<WorkerAnswer(const WorkerRequest&)>;

    explicit ScriptedWorker(Answerer answerer);

    // "http://127.0.0.1:<port>/api".
    QString baseUrl() const { return server_.baseUrl(); }
    void setAnswerer(Answerer answerer) { answerer_ = std::move(answerer); }
    const std::vector<WorkerRequest>& requests() const { return requests_; }

private:
    test::FakeWorker server_;
    Answerer answerer_;
    std::vector<WorkerRequest> requests_;
};

// The body of a chat-completion reply whose message content is `content`.
QByteArray completionBody(const QString& content);

}  // namespace quorbel::e2e

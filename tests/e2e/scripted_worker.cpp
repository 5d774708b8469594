#include "tests/e2e/scripted_worker.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

namespace quorbel::e2e {
namespace {

WorkerRequest decoded(QByteArray target, QByteArray body) {
    WorkerRequest request{std::move(target), std::move(body), {}, {}};
    const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
    for (const QJsonValue& message : messages) {
        const QString role = message.toObject().value(QStringLiteral("role")).toString();
        const QString content = message.toObject().value(QStringLiteral("content")).toString();
        if (role == QLatin1String("system") && request.systemText.isEmpty()) {
            request.systemText = content;
        } else if (role == QLatin1String("user")) {
            request.userText = content;
        }
    }
    return request;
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

ScriptedWorker::ScriptedWorker(Answerer answerer) : server_(new QTcpServer(this)), answerer_(std::move(answerer)) {
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("the scripted worker cannot listen on 127.0.0.1");
    }
    connect(server_, &QTcpServer::newConnection, this, [this]() { accept(); });
}

ScriptedWorker::~ScriptedWorker() = default;

QString ScriptedWorker::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/api").arg(server_->serverPort());
}

void ScriptedWorker::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ScriptedWorker::readFrom(QTcpSocket* socket) {
    const QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.toLower().startsWith("content-length:")) {
            length = line.mid(15).trimmed().toLongLong();
        }
    }
    if (buffer.size() < headEnd + 4 + length) {
        return;
    }
    socket->setProperty("buffer", QByteArray());
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    requests_.push_back(decoded(requestLine.value(1), buffer.mid(headEnd + 4, length)));
    const WorkerAnswer answer = answerer_(requests_.back());
    if (answer.kind == WorkerAnswer::Kind::stall) {
        return;
    }
    const QByteArray body = answer.kind == WorkerAnswer::Kind::completion ? completionBody(answer.content) : answer.raw;
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
}

}  // namespace quorbel::e2e

#include "tests/support/fake_worker.h"

#include "foundation/errors/errors.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace quorbel::test {
namespace {

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray headOf(const FakeWorkerReply& reply, qsizetype contentLength) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    return head;
}

// The request of the bytes received so far, when they hold a whole one.
std::optional<RecordedRequest> parseRequest(const QByteArray& buffer, qsizetype& consumed) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return std::nullopt;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            contentLength = value.toLongLong();
        }
    }
    const qsizetype bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < contentLength) {
        return std::nullopt;
    }
    request.body = buffer.mid(bodyStart, contentLength);
    consumed = bodyStart + contentLength;
    return request;
}

}  // namespace

std::optional<QByteArray> RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

FakeWorker::FakeWorker() : server_(new QTcpServer(this)) {
    defaultReply_ = FakeWorkerReply::withBody(200, QByteArrayLiteral("{}"));
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        throw StateError(QStringLiteral("The fake worker cannot listen: ") + server_->errorString());
    }
    connect(server_, &QTcpServer::newConnection, this, [this]() { accept(); });
}

FakeWorker::~FakeWorker() = default;

quint16 FakeWorker::port() const {
    return server_->serverPort();
}

QString FakeWorker::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/api").arg(port());
}

void FakeWorker::enqueue(FakeWorkerReply reply) {
    queue_.push_back(std::move(reply));
}

void FakeWorker::setDefaultReply(FakeWorkerReply reply) {
    defaultReply_ = std::move(reply);
}

void FakeWorker::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        socket->setProperty("buffer", QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeWorker::readFrom(QTcpSocket* socket) {
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    if (!buffer.isEmpty() && (buffer.front() < 'A' || buffer.front() > 'Z')) {
        // Not HTTP (a TLS handshake, for example): hang up.
        socket->abort();
        return;
    }
    qsizetype consumed = 0;
    std::optional<RecordedRequest> request = parseRequest(buffer, consumed);
    if (!request) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", buffer.mid(consumed));
    requests_.push_back(std::move(*request));
    FakeWorkerReply reply = defaultReply_;
    if (!queue_.empty()) {
        reply = std::move(queue_.front());
        queue_.pop_front();
    }
    if (reply.delay.count() > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delay, this, [this, guard, reply]() {
            if (guard) {
                answer(guard, reply);
            }
        });
    } else {
        answer(socket, reply);
    }
}

void FakeWorker::answer(QTcpSocket* socket, const FakeWorkerReply& reply) {
    using Ending = FakeWorkerReply::Ending;
    if (reply.raw) {
        socket->write(*reply.raw);
        socket->disconnectFromHost();
        return;
    }
    switch (reply.ending) {
    case Ending::complete:
        socket->write(headOf(reply, reply.body.size()));
        socket->write(reply.body);
        socket->disconnectFromHost();
        break;
    case Ending::stallBeforeHeaders:
        break;
    case Ending::stallAfterHeaders:
        socket->write(headOf(reply, reply.body.size() + 1));
        socket->flush();
        break;
    case Ending::dropBeforeHeaders:
        socket->disconnectFromHost();
        break;
    case Ending::dropMidBody:
        socket->write(headOf(reply, reply.body.size()));
        socket->write(reply.body.left(reply.body.size() / 2));
        socket->disconnectFromHost();
        break;
    }
}

}  // namespace quorbel::test

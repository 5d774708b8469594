/*
 * Runs a small HTTP server and a forwarding proxy on the loopback interface, driven by Qt signals,
 * so both need a running event loop. FakeWorker gathers bytes in a property of each socket until
 * parseRequest() finds a whole request, records it, and answers with a reply from the responder,
 * the queue or the default, tried in that order. The reply's ending decides how much is sent and
 * whether the connection closes. FakeProxy reads one request head, checks the credentials, then
 * relays bytes both ways between the client and an upstream socket that is the client's child.
 */
#include "tests/support/fake_worker.h"

#include "foundation/errors/errors.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace quorbel::test {

extern const char kFakeWorkerCertificate[];
extern const char kFakeWorkerKey[];

namespace {

QSslCertificate fakeWorkerCertificate() {
    return QSslCertificate(QByteArray(kFakeWorkerCertificate), QSsl::Pem);
}

QTcpServer* makeServer(FakeWorker::Security security, QObject* parent) {
    if (security == FakeWorker::Security::plain) {
        return new QTcpServer(parent);
    }
    auto* server = new QSslServer(parent);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(fakeWorkerCertificate());
    configuration.setPrivateKey(QSslKey(QByteArray(kFakeWorkerKey), QSsl::Rsa, QSsl::Pem));
    // The server asks the client for no certificate. Whether the client accepts the server's one
    // is decided by the client's own configuration.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(configuration);
    return server;
}

// The first match wins when a header is repeated. A header that is present but empty gives an
// empty value, while an absent one gives nullopt.
std::optional<QByteArray> headerIn(const FakeHeaders& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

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

// The length is a parameter because some endings announce more bytes than they send.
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
    // `consumed` is set just when a whole request is returned. With the blank line found at 40 and
    // a Content-Length of 5, the body starts at 44, so 49 bytes must be there and consumed becomes
    // 49.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return std::nullopt;
    }
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    // value() gives an empty array when the request line has too few parts, where indexing would
    // be out of range.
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
            // A value that is no number gives 0, as does a missing header, and the request then
            // ends with its head.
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
    return headerIn(headers, name);
}

FakeWorker::FakeWorker(Security security) : security_(security), server_(makeServer(security, this)) {
    defaultReply_ = FakeWorkerReply::withBody(200, QByteArrayLiteral("{}"));
    // Port 0 lets the system choose a free port, so several workers can run at once; port() and
    // baseUrl() tell which one it is.
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        throw StateError(QStringLiteral("The fake worker cannot listen: ") + server_->errorString());
    }
    // Both signals may announce the same connection. That does no harm, because accept() takes
    // whatever is pending and a second call finds nothing left.
    connect(server_, &QTcpServer::newConnection, this, [this]() { accept(); });
    // A TLS connection is pending only once its handshake is done.
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this]() { accept(); });
}

FakeWorker::~FakeWorker() = default;

quint16 FakeWorker::port() const {
    return server_->serverPort();
}

QString FakeWorker::baseUrl() const {
    const QString scheme = security_ == Security::tls ? QStringLiteral("https") : QStringLiteral("http");
    return QStringLiteral("%1://127.0.0.1:%2/api").arg(scheme).arg(port());
}

void FakeWorker::enqueue(FakeWorkerReply reply) {
    queue_.push_back(std::move(reply));
}

void FakeWorker::setDefaultReply(FakeWorkerReply reply) {
    defaultReply_ = std::move(reply);
}

void FakeWorker::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // A pending socket is a child of the server. openConnections() looks among the worker's
        // direct children, so the socket has to move here to be counted.
        socket->setParent(this);
        socket->setProperty("buffer", QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

int FakeWorker::openConnections() const {
    int open = 0;
    for (const QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        // A closed socket remains a child until its deleteLater() runs, so the state is checked as
        // well.
        open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    }
    return open;
}

void FakeWorker::readFrom(QTcpSocket* socket) {
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    // An HTTP method starts with a capital letter, whereas a TLS handshake record starts with byte
    // 22, below 'A' (65). Hanging up at once spares the client a wait for an answer.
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
    // Bytes beyond this request stay for the next readyRead.
    socket->setProperty("buffer", buffer.mid(consumed));
    requests_.push_back(std::move(*request));
    FakeWorkerReply reply = defaultReply_;
    // A responder that returns nullopt leaves the choice to the queue, then to the default. When
    // it does decide, the queue is left untouched for a later request.
    if (std::optional<FakeWorkerReply> decided = responder_ ? responder_(requests_.back()) : std::nullopt) {
        reply = std::move(*decided);
    } else if (!queue_.empty()) {
        reply = std::move(queue_.front());
        queue_.pop_front();
    }
    if (reply.delay.count() > 0) {
        // The client may hang up during the delay, which deletes the socket; the guarded pointer
        // is then null and nothing is sent. The reply is copied into the timer for the same wait.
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
    // Raw bytes go out as they are: status, headers, body and ending are ignored, though the delay
    // has already been applied.
    if (reply.raw) {
        socket->write(*reply.raw);
        // disconnectFromHost() closes after the written bytes have gone out, where abort() would
        // discard them.
        socket->disconnectFromHost();
        return;
    }
    switch (reply.ending) {
    case Ending::complete:
        socket->write(headOf(reply, reply.body.size()));
        socket->write(reply.body);
        socket->disconnectFromHost();
        break;
    // Nothing is sent and the socket stays open, so the client waits until it gives up by itself.
    case Ending::stallBeforeHeaders:
        break;
    case Ending::stallAfterHeaders:
        // Announces one byte more than the body has and sends no body, so the client still waits
        // for data even if the body is empty.
        socket->write(headOf(reply, reply.body.size() + 1));
        socket->flush();
        break;
    case Ending::dropBeforeHeaders:
        socket->disconnectFromHost();
        break;
    case Ending::dropMidBody:
        socket->write(headOf(reply, reply.body.size()));
        // The head announces the full length but half is sent, rounded down: of 5 bytes the client
        // gets 2 before the close. This needs a body, since an empty one would make the response
        // complete.
        socket->write(reply.body.left(reply.body.size() / 2));
        socket->disconnectFromHost();
        break;
    case Ending::trickle: {
        socket->write(headOf(reply, reply.body.size()));
        socket->flush();
        // The timer belongs to the socket, so it ends with the connection.
        auto* timer = new QTimer(socket);
        // The connection keeps its own copy of this lambda, so `sent` lasts from tick to tick. A
        // body of 3 bytes at 100 ms goes out at about 100, 200 and 300 ms, and the close follows
        // on the tick at 400. trickledBytes_ adds up over all connections of the worker.
        const auto next = [this, socket, timer, body = reply.body, sent = qsizetype(0)]() mutable {
            if (sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid(sent, 1));
            socket->flush();
            ++sent;
            ++trickledBytes_;
        };
        connect(timer, &QTimer::timeout, socket, next);
        timer->start(reply.trickleInterval);
        break;
    }
    }
}

TrustedFakeWorkerCertificate::TrustedFakeWorkerCertificate() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The default configuration belongs to the whole process and is copied by sockets when they
    // are created, so this object must exist before the client's sockets do. Overlapping objects
    // must end in reverse order, as each puts back the list it found.
    previous_ = configuration.caCertificates();
    configuration.addCaCertificate(fakeWorkerCertificate());
    QSslConfiguration::setDefaultConfiguration(configuration);
}

TrustedFakeWorkerCertificate::~TrustedFakeWorkerCertificate() {
    // Starts from the present configuration rather than a saved one, so that just the list of
    // authorities is put back and other changes made meanwhile remain.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(previous_);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

std::optional<QByteArray> FakeProxy::Request::header(const QByteArray& name) const {
    return headerIn(headers, name);
}

FakeProxy::FakeProxy() : server_(new QTcpServer(this)) {
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        throw StateError(QStringLiteral("The fake proxy cannot listen: ") + server_->errorString());
    }
    connect(server_, &QTcpServer::newConnection, this, [this]() { accept(); });
}

FakeProxy::~FakeProxy() = default;

quint16 FakeProxy::port() const {
    return server_->serverPort();
}

QString FakeProxy::url(const QString& userInfo) const {
    // The user info goes into the URL as given, so special characters in it must already be
    // percent-encoded.
    const QString user = userInfo.isEmpty() ? QString() : userInfo + QLatin1Char('@');
    return QStringLiteral("http://") + user + QStringLiteral("127.0.0.1:") + QString::number(port());
}

void FakeProxy::accept() {
    while (QTcpSocket* client = server_->nextPendingConnection()) {
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, [this, client]() { readFrom(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

// The upstream child marks the connection's phase: without one the bytes are still the request
// head, and with one they are relayed. Until the upstream is connected they gather in "pending",
// behind what serve() put there, so their order is kept.
void FakeProxy::readFrom(QTcpSocket* client) {
    // Once a tunnel or a forwarded request runs, the client's bytes go to the server.
    if (auto* upstream = client->findChild<QTcpSocket*>()) {
        if (upstream->state() == QAbstractSocket::ConnectedState) {
            upstream->write(client->readAll());
        } else {
            client->setProperty("pending", client->property("pending").toByteArray() + client->readAll());
        }
        return;
    }
    const QByteArray buffer = client->property("buffer").toByteArray() + client->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        client->setProperty("buffer", buffer);
        return;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    Request request;
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
    }
    // Recorded before the credentials are checked, so a test also sees the requests that were
    // refused.
    requests_.push_back(request);
    // Without credentials set, every client is let in. Otherwise "user:pass" must arrive as "Basic
    // dXNlcjpwYXNz"; a missing header is nullopt, which equals no value and is refused too.
    if (!credentials_.isEmpty() &&
        request.header("Proxy-Authorization") != QByteArray("Basic ") + credentials_.toBase64()) {
        client->write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"fake\"\r\n"
                      "Content-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    serve(client, request, buffer.mid(headEnd + 4));
}

void FakeProxy::serve(QTcpSocket* client, const Request& request, QByteArray rest) {
    const bool tunnel = request.method == "CONNECT";
    QString host;
    quint16 port = 0;
    QByteArray firstBytes;
    if (tunnel) {
        // The last colon parts host and port: "localhost:8443" gives "localhost" and 8443.
        const qsizetype colon = request.target.lastIndexOf(':');
        host = QString::fromLatin1(request.target.left(colon));
        port = static_cast<quint16>(request.target.mid(colon + 1).toUInt());
        firstBytes = rest;
    } else {
        // Forwarded: the server gets the request in origin form, without what was for the proxy.
        const QUrl url(QString::fromLatin1(request.target));
        host = url.host();
        port = static_cast<quint16>(url.port(80));
        // A target with path /api/a and query b=1 becomes "GET /api/a?b=1 HTTP/1.1". The question
        // mark is added just when there is a query.
        firstBytes = request.method + ' ' + url.path(QUrl::FullyEncoded).toLatin1() +
                     (url.hasQuery() ? '?' + url.query(QUrl::FullyEncoded).toLatin1() : QByteArray()) +
                     " HTTP/1.1\r\n";
        for (const auto& [name, value] : request.headers) {
            if (!name.startsWith("Proxy-") && !name.startsWith("proxy-")) {
                firstBytes += name + ": " + value + "\r\n";
            }
        }
        firstBytes += "\r\n" + rest;
    }
    // Being the client's child makes readFrom() relay from now on, and ends this socket together
    // with the client.
    auto* upstream = new QTcpSocket(client);
    // Set before connecting, because the connected handler sends whatever this property holds.
    client->setProperty("pending", firstBytes);
    connect(upstream, &QTcpSocket::connected, client, [client, upstream, tunnel]() {
        if (tunnel) {
            // The client of a tunnel waits for this line before it starts to talk to the server,
            // so it must come ahead of any byte from upstream. A forwarded request gets no such
            // line; its first answer is the server's own.
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        }
        upstream->write(client->property("pending").toByteArray());
        client->setProperty("pending", QByteArray());
    });
    connect(upstream, &QTcpSocket::readyRead, client, [client, upstream]() { client->write(upstream->readAll()); });
    connect(upstream, &QTcpSocket::disconnected, client, [client, upstream]() {
        // Takes the last bytes the server sent before it closed, so the client gets the whole
        // answer before its own connection ends.
        client->write(upstream->readAll());
        client->disconnectFromHost();
    });
    // A connection that never came up emits no disconnected signal, so the client is closed from
    // here. It sees a hang-up, not an HTTP error.
    connect(upstream, &QTcpSocket::errorOccurred, client, [client](QAbstractSocket::SocketError) {
        client->disconnectFromHost();
    });
    connect(client, &QTcpSocket::disconnected, upstream, [upstream]() { upstream->disconnectFromHost(); });
    upstream->connectToHost(host, port);
}

}  // namespace quorbel::test

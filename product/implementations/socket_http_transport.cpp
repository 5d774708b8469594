/*
 * Posts HTTP/1.1 requests over its own sockets, one connection for each exchange. post() creates a
 * SocketExchange, which looks up the proxy in the background, connects, writes the request and
 * feeds arriving bytes to a ResponseParser until the reply is whole, the connection ends or a
 * limit is passed. The outcome reaches the caller through three futures, and finished_ makes the
 * first outcome final. The transport keeps only weak pointers to its exchanges, so the caller's
 * pointer keeps a request running; abortAll() closes those left and refuses new ones.
 */
#include "product/implementations/socket_http_transport.h"

#include "foundation/async/background_work.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>

#include <optional>
#include <utility>

namespace quorbel {
namespace {

// Reads one HTTP/1.1 response from the bytes of a connection as they arrive.
class ResponseParser {
public:
    // headReady comes only from the feed() that ends the head while the body is still open; later
    // calls give needMore or complete.
    enum class Progress { needMore, headReady, complete };

    explicit ResponseParser(SocketHttpTransport::Limits limits) : limits_(limits) {}

    // Takes new bytes; throws HttpTransportError when the response is malformed.
    Progress feed(const QByteArray& bytes) {
        buffer_ += bytes;
        if (!head_) {
            if (!parseHead()) {
                return Progress::needMore;
            }
            // A reply without a body, such as a 204 or one with "Content-Length: 0", is complete
            // as soon as its head is.
            if (bodyDone()) {
                return Progress::complete;
            }
            // The bytes that ended the head may already carry the start of the body, or all of it.
            advanceBody();
            return bodyDone() ? Progress::complete : Progress::headReady;
        }
        advanceBody();
        return bodyDone() ? Progress::complete : Progress::needMore;
    }

    // The connection closed: true when that completes the response (a body that runs to the close).
    bool closeCompletes() {
        // A close can complete only this framing; a body cut short of its length or its last chunk
        // gives false. head_ is tested first because framing_ starts out as untilClose, before any
        // head has been read.
        if (head_ && framing_ == Framing::untilClose) {
            takeIntoBody(buffer_.size());
            done_ = true;
        }
        return done_;
    }

    bool hasHead() const { return head_.has_value(); }
    // Call only when hasHead() is true, as the optional is read without a test.
    const HttpResponseHead& head() const { return *head_; }
    const QByteArray& body() const { return body_; }

private:
    enum class Framing { length, chunked, untilClose };
    enum class ChunkState { size, data, dataEnd, trailer };

    static HttpTransportError malformed(const char* what) {
        return HttpTransportError(QStringLiteral("The server's reply is malformed: ") + QString::fromLatin1(what));
    }
    HttpReplyTooLongError tooLong() const {
        return HttpReplyTooLongError(
            QStringLiteral("The server's reply is longer than %1 bytes").arg(limits_.maxBodySize));
    }

    bool parseHead() {
        // Each pass takes one head off the buffer. With a 103 and a 200 in the same bytes, the
        // second pass returns the 200; if the 200 is still on its way, the second pass returns
        // false and the 103 is already gone.
        while (true) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            // Checks an unfinished head too, so a server that never sends the blank line cannot
            // fill the buffer.
            if (end > limits_.maxHeadSize || (end < 0 && buffer_.size() > limits_.maxHeadSize)) {
                throw malformed("the head is too long");
            }
            if (end < 0) {
                return false;
            }
            // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
            // removes.
            const QList<QByteArray> lines = buffer_.left(end).split('\n');
            buffer_.remove(0, end + 4);
            HttpResponseHead head;
            const QByteArray statusLine = lines.front().trimmed();
            if (!statusLine.startsWith("HTTP/1.")) {
                throw malformed("no status line");
            }
            const QList<QByteArray> parts = statusLine.split(' ');
            bool ok = false;
            head.status = parts.value(1).toInt(&ok);
            // value(1) is empty when the status is missing, which fails the conversion. The length
            // test refuses "0200", and the lower bound refuses "+20", which has three characters
            // but reads as 20.
            if (!ok || parts.value(1).size() != 3 || head.status < 100) {
                throw malformed("no status");
            }
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                // Covers both no colon (-1) and an empty name (0). Only the first colon separates,
                // so a value such as "10:30" stays whole.
                if (colon <= 0) {
                    throw malformed("a header line without a name");
                }
                head.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            // Interim answers (103 Early Hints and the like) come before the real one.
            if (head.status < 200 && head.status != 101) {
                continue;
            }
            chooseFraming(head);
            head_ = std::move(head);
            return true;
        }
    }

    void chooseFraming(const HttpResponseHead& head) {
        // These statuses have no body whatever their headers say; a 304 may state the length of
        // the page it stands for, and waiting for those bytes would end in a failure.
        if (head.status == 204 || head.status == 304 || head.status == 101) {
            framing_ = Framing::length;
            remaining_ = 0;
            return;
        }
        // The request asks for no transfer coding, so "chunked" alone is the only one a reply may
        // use; "gzip, chunked" would hand compressed bytes over as the body.
        QList<QByteArray> codings;
        // Codings from repeated headers are joined into one list, so "gzip" in one and "chunked"
        // in the next is refused just like "gzip, chunked". When a coding is present,
        // Content-Length is not consulted.
        for (const auto& [name, value] : head.headers) {
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
                for (const QByteArray& coding : value.split(',')) {
                    codings.append(coding.trimmed().toLower());
                }
            }
        }
        if (!codings.isEmpty()) {
            if (codings != QList<QByteArray>{"chunked"}) {
                throw malformed("a transfer coding other than chunked");
            }
            framing_ = Framing::chunked;
            return;
        }
        std::optional<qint64> length;
        for (const auto& [name, value] : head.headers) {
            if (name.compare("Content-Length", Qt::CaseInsensitive) != 0) {
                continue;
            }
            const QByteArray digits = value.trimmed();
            // The digit test comes first because toLongLong() would accept a sign; a number too
            // large for 64 bits then clears ok. Repeated headers must agree: 5 and 5 pass, 5 and 6
            // throw.
            bool ok = isDigits(digits, 10);
            const qint64 parsed = ok ? digits.toLongLong(&ok) : 0;
            if (!ok || parsed < 0 || (length && *length != parsed)) {
                throw malformed("an unreadable length");
            }
            // Refuses the reply on its announced length, before any of the body is collected.
            if (parsed > limits_.maxBodySize) {
                throw tooLong();
            }
            length = parsed;
        }
        if (length) {
            framing_ = Framing::length;
            remaining_ = *length;
        } else {
            framing_ = Framing::untilClose;
        }
    }

    // The second test is needed for a length of 0, where advanceBody() never runs to set done_.
    bool bodyDone() const { return done_ || (framing_ == Framing::length && remaining_ == 0); }

    void advanceBody() {
        if (framing_ == Framing::length) {
            // With 10 bytes remaining and 4 in the buffer, this takes 4 and leaves 6 for later
            // calls. The size needs no check here, since chooseFraming() has already held the
            // length to the limit.
            const qint64 take = std::min<qint64>(remaining_, buffer_.size());
            body_ += buffer_.left(take);
            buffer_.remove(0, take);
            remaining_ -= take;
            done_ = remaining_ == 0;
        } else if (framing_ == Framing::untilClose) {
            takeIntoBody(buffer_.size());
        } else {
            advanceChunks();
        }
    }

    // Works through the chunks as far as the buffer reaches and returns when bytes are missing;
    // the state lives in members, so the next feed() resumes there. "5\r\nhello\r\n0\r\n\r\n" goes
    // from size (5) to data, dataEnd and size (0), then to trailer, where the empty line sets
    // done_.
    void advanceChunks() {
        while (!done_) {
            if (chunkState_ == ChunkState::size || chunkState_ == ChunkState::trailer) {
                const qsizetype end = buffer_.indexOf("\r\n");
                // The size line and the trailers are held whole until their line end; like the
                // head, they may not grow without bound.
                const qsizetype held = chunkState_ == ChunkState::trailer ? trailerSize_ : 0;
                if ((end < 0 ? buffer_.size() : end) + held > limits_.maxHeadSize) {
                    throw malformed(chunkState_ == ChunkState::trailer ? "the trailers are too long"
                                                                       : "a chunk size line is too long");
                }
                if (end < 0) {
                    return;
                }
                const QByteArray line = buffer_.left(end);
                buffer_.remove(0, end + 2);
                if (chunkState_ == ChunkState::trailer) {
                    // Adds up all trailer lines with their line ends, so many short ones meet the
                    // same limit as one long one. Their content is dropped.
                    trailerSize_ += end + 2;
                    done_ = line.isEmpty();
                    continue;
                }
                // Anything after a semicolon is a chunk extension and is ignored: "1a;x=y" gives
                // the digits "1a", a chunk of 26 bytes.
                const qsizetype extension = line.indexOf(';');
                const QByteArray digits = line.left(extension < 0 ? line.size() : extension).trimmed();
                bool ok = isDigits(digits, 16);
                const qint64 size = ok ? digits.toLongLong(&ok, 16) : 0;
                if (!ok || size < 0) {
                    throw malformed("an unreadable chunk size");
                }
                // Subtracting keeps a huge size from overflowing a sum. With a limit of 100 and 90
                // bytes collected, a chunk of 10 passes and one of 11 throws.
                if (size > limits_.maxBodySize - body_.size()) {
                    throw tooLong();
                }
                remaining_ = size;
                chunkState_ = size == 0 ? ChunkState::trailer : ChunkState::data;
            } else if (chunkState_ == ChunkState::data) {
                const qint64 take = std::min<qint64>(remaining_, buffer_.size());
                body_ += buffer_.left(take);
                buffer_.remove(0, take);
                remaining_ -= take;
                if (remaining_ > 0) {
                    return;
                }
                chunkState_ = ChunkState::dataEnd;
            } else {
                // The two bytes of the line end may arrive apart, so a single one has to wait for
                // the other.
                if (buffer_.size() < 2) {
                    return;
                }
                if (!buffer_.startsWith("\r\n")) {
                    throw malformed("a chunk without its line end");
                }
                buffer_.remove(0, 2);
                chunkState_ = ChunkState::size;
            }
        }
    }

    // Only digits of the base, at least one: no sign, no prefix, no white space.
    static bool isDigits(const QByteArray& text, int base) {
        if (text.isEmpty()) {
            return false;
        }
        for (const char c : text) {
            const bool digit = (c >= '0' && c <= '9') ||
                               (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
            if (!digit) {
                return false;
            }
        }
        return true;
    }

    // Moves `count` bytes of the buffer into the body, refusing a body above the limit.
    void takeIntoBody(qint64 count) {
        // Needed because a body that runs to the close announces no length that could be checked
        // beforehand.
        if (body_.size() + count > limits_.maxBodySize) {
            throw tooLong();
        }
        body_ += buffer_.left(count);
        buffer_.remove(0, count);
    }

    SocketHttpTransport::Limits limits_;
    // Bytes received but not yet used by the head or the body.
    QByteArray buffer_;
    std::optional<HttpResponseHead> head_;
    Framing framing_ = Framing::untilClose;
    ChunkState chunkState_ = ChunkState::size;
    // Bytes still to come of the whole body under length framing, or of the current chunk under
    // chunked framing.
    qint64 remaining_ = 0;
    qsizetype trailerSize_ = 0;
    QByteArray body_;
    bool done_ = false;
};

// The bytes of the request. Through a forward proxy (plain http only) the target is the whole URL
// and the proxy's credentials go with it.
QByteArray requestBytes(const HttpRequest& request, const QString& userAgent, const QNetworkProxy* forwardProxy) {
    const QUrl& url = request.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    // A request target may not be empty, so a URL without a path asks for the root.
    if (target.isEmpty()) {
        target = "/";
    }
    if (url.hasQuery()) {
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // Only an IPv6 address has a colon here; the brackets keep its colons apart from the one
    // before the port.
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    // The port is named only when it is not the scheme's own: https on 8443 adds ":8443", https on
    // 443 adds nothing.
    if (url.port(defaultPort) != defaultPort) {
        host += ':' + QByteArray::number(url.port());
    }
    if (forwardProxy) {
        target = url.scheme().toLatin1() + "://" + host + target;
    }
    QByteArray bytes = "POST " + target + " HTTP/1.1\r\n";
    bytes += "Host: " + host + "\r\n";
    bytes += "User-Agent: " + userAgent.toUtf8() + "\r\n";
    if (forwardProxy && !forwardProxy->user().isEmpty()) {
        const QByteArray credentials = forwardProxy->user().toUtf8() + ':' + forwardProxy->password().toUtf8();
        bytes += "Proxy-Authorization: Basic " + credentials.toBase64() + "\r\n";
    }
    // The caller's headers are copied as they are, so they must not contain line breaks or repeat
    // the fields written here.
    for (const auto& [name, value] : request.headers) {
        bytes += name + ": " + value + "\r\n";
    }
    bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    // Asks the server to close after its reply, which fits one connection per exchange and ends a
    // body sent without a length.
    bytes += "Connection: close\r\n\r\n";
    bytes += request.body;
    return bytes;
}

// True when a no_proxy entry of the environment names `host` the way command-line tools read it:
// "*" for every host, else the host itself or a domain it is in ("example.org", ".example.org"
// and "*.example.org" all cover "api.example.org").
bool excludedFromProxy(const QString& host) {
    QByteArray list = qgetenv("no_proxy");
    // The lower-case variable wins; the upper-case one is read only when the first is unset or
    // empty.
    if (list.isEmpty()) {
        list = qgetenv("NO_PROXY");
    }
    const QString name = host.toLower();
    for (const QByteArray& raw : list.split(',')) {
        QString entry = QString::fromLocal8Bit(raw).trimmed().toLower();
        if (entry == QLatin1String("*")) {
            return true;
        }
        // "*.example.org" loses its star here and its dot in the next step, so all three spellings
        // end as "example.org".
        if (entry.startsWith(QLatin1String("*."))) {
            entry.remove(0, 1);
        }
        if (entry.startsWith(QLatin1Char('.'))) {
            entry.remove(0, 1);
        }
        // An IPv6 host comes from QUrl without brackets, so "[::1]" has to become "::1" to match.
        if (entry.startsWith(QLatin1Char('[')) && entry.endsWith(QLatin1Char(']'))) {
            entry = entry.mid(1, entry.size() - 2);
        }
        // The added dot keeps "example.org" from covering "badexample.org". Empty entries, as from
        // an empty list or a doubled comma, are skipped.
        if (!entry.isEmpty() && (name == entry || name.endsWith(QLatin1Char('.') + entry))) {
            return true;
        }
    }
    return false;
}

// The proxies are looked up on a thread of their own: a proxy auto-configuration script may have
// to be fetched first, which must hold neither the loop nor the file writes.
BackgroundQueue& proxyLookups() {
    return ApplicationWorkQueues::queue("quorbel-proxies");
}

class SocketExchange final : public HttpExchange, public std::enable_shared_from_this<SocketExchange> {
public:
    SocketExchange(HttpRequest request, QString userAgent, SocketHttpTransport::Limits limits)
        : request_(std::move(request)), userAgent_(std::move(userAgent)), parser_(limits) {}

    // Looks up the proxy for the URL, then connects through it (or directly).
    void start() {
        // Separate from the constructor because weak_from_this() works only once a shared_ptr owns
        // the object. The URL is copied for the background thread, and the weak pointer lets an
        // exchange dropped during the lookup end without connecting.
        runInBackground<QNetworkProxy>(proxyLookups(), [url = request_.url]() { return systemProxyFor(url); })
            .onComplete([weak = weak_from_this()](std::exception_ptr error, const QNetworkProxy* proxy) {
                if (auto exchange = weak.lock()) {
                    // A lookup that fails leaves the direct connection.
                    exchange->connectThrough(error ? QNetworkProxy(QNetworkProxy::NoProxy) : *proxy);
                }
            });
    }

    ~SocketExchange() override {
        if (socket_) {
            // The slots capture a bare this, so they are cut off before abort() can emit signals
            // into an object being destroyed.
            socket_->disconnect();
            socket_->abort();
            socket_->deleteLater();
        }
    }

    Future<void> requestSent() override { return sent_.future(); }
    Future<HttpResponseHead> responseHead() override { return head_.future(); }
    Future<QByteArray> responseBody() override { return body_.future(); }

    void abort() override {
        fail(QStringLiteral("The request was aborted."));
    }

    // The end of the run: fails what is still pending and closes the connection now. The socket
    // is deleted here rather than later, since the loop that would delete it later may not run
    // again. Never called from the socket's own signals.
    void close() {
        fail(QStringLiteral("The request was cancelled: the application is quitting."));
        // fail() does nothing on an exchange that has already finished, yet its socket may still
        // exist, so the deletion does not depend on it. Clearing socket_ first leaves the
        // destructor nothing to do.
        if (QTcpSocket* socket = socket_.data()) {
            socket_.clear();
            socket->disconnect();
            socket->abort();
            delete socket;
        }
    }

private:
    void connectThrough(const QNetworkProxy& proxy) {
        // The exchange may have been aborted while the lookup was running; no socket is made then.
        if (finished_) {
            return;
        }
        const QUrl& url = request_.url;
        const bool secure = url.scheme() == QLatin1String("https");
        // Plain http goes to a forward proxy as an absolute-form request; https is tunnelled with
        // CONNECT (and SOCKS carries either), which the socket does itself.
        const bool forward = !secure && proxy.type() == QNetworkProxy::HttpProxy;
        // Built only now because the form of the target depends on the proxy that was found.
        requestBytes_ = requestBytes(request_, userAgent_, forward ? &proxy : nullptr);
        if (secure) {
            socket_ = new QSslSocket();
        } else {
            socket_ = new QTcpSocket();
        }
        // In the forward case the socket connects to the proxy as its plain peer, so its own proxy
        // handling has to be off, or it would try to tunnel.
        socket_->setProxy(forward ? QNetworkProxy(QNetworkProxy::NoProxy) : proxy);
        QObject::connect(socket_, &QAbstractSocket::readyRead, socket_, [this]() { read(); });
        QObject::connect(socket_, &QAbstractSocket::errorOccurred, socket_,
                         [this](QAbstractSocket::SocketError) { connectionEnded(); });
        QObject::connect(socket_, &QAbstractSocket::disconnected, socket_, [this]() { connectionEnded(); });
        if (secure) {
            auto* tls = static_cast<QSslSocket*>(socket_.data());
            // Waits for encrypted rather than connected, which comes before the TLS handshake, so
            // the request is not written until the handshake is done.
            QObject::connect(tls, &QSslSocket::encrypted, tls, [this]() { connected(); });
            tls->connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(443)));
        } else if (forward) {
            QObject::connect(socket_, &QAbstractSocket::connected, socket_, [this]() { connected(); });
            socket_->connectToHost(proxy.hostName(), proxy.port());
        } else {
            QObject::connect(socket_, &QAbstractSocket::connected, socket_, [this]() { connected(); });
            socket_->connectToHost(url.host(), static_cast<quint16>(url.port(80)));
        }
    }

    void connected() {
        // write() only queues the bytes, so sent_ means that the connection stands and the request
        // was handed to the socket.
        socket_->write(requestBytes_);
        if (!sent_.isCompleted()) {
            sent_.complete();
        }
    }

    void read() {
        if (finished_) {
            return;
        }
        try {
            const auto progress = parser_.feed(socket_->readAll());
            // Completes the head as soon as it is parsed, so a caller can see the status while the
            // body is still arriving.
            if (parser_.hasHead() && !head_.isCompleted()) {
                head_.complete(parser_.head());
            }
            if (progress == ResponseParser::Progress::complete) {
                finish();
            }
        } catch (const HttpTransportError&) {
            // current_exception() keeps the thrown type, so the caller can tell a reply that is
            // too long from a malformed one.
            fail(std::current_exception());
        }
    }

    void connectionEnded() {
        // One close can raise both errorOccurred and disconnected; the second finds the exchange
        // finished and returns.
        if (finished_) {
            return;
        }
        // Bytes that arrived with the close still count.
        if (socket_->bytesAvailable() > 0) {
            read();
            if (finished_) {
                return;
            }
        }
        bool complete = false;
        try {
            complete = parser_.closeCompletes();
        } catch (const HttpTransportError&) {
            fail(std::current_exception());
            return;
        }
        if (complete) {
            if (!head_.isCompleted()) {
                head_.complete(parser_.head());
            }
            finish();
            return;
        }
        if (!sent_.isCompleted()) {
            // Refused, unreachable, or TLS failed: the connection was never made.
            fail(socket_->errorString());
        } else {
            fail(QStringLiteral("The connection closed before the whole reply arrived."));
        }
    }

    void finish() {
        // Set before the promise completes, so an abort() made in response to the body changes
        // nothing.
        finished_ = true;
        body_.complete(parser_.body());
        // This runs within one of the socket's signals, so the socket is only shut down here; its
        // deletion is left to the destructor or close().
        socket_->disconnect();
        socket_->abort();
    }

    void fail(const QString& message) { fail(std::make_exception_ptr(HttpTransportError(message))); }
    // `error` is an HttpTransportError (or one of its kinds).
    void fail(const std::exception_ptr& error) {
        if (finished_) {
            return;
        }
        // Set first, so the first failure is the one reported.
        finished_ = true;
        if (socket_) {
            // Without the disconnect, abort() would emit disconnected and lead back into
            // connectionEnded().
            socket_->disconnect();
            socket_->abort();
        }
        // Only open promises get the error: when a reply breaks off in its body, sent_ and head_
        // keep their results and body_ fails.
        if (!sent_.isCompleted()) {
            sent_.completeError(error);
        }
        if (!head_.isCompleted()) {
            head_.completeError(error);
        }
        if (!body_.isCompleted()) {
            body_.completeError(error);
        }
    }

    HttpRequest request_;
    QString userAgent_;
    QByteArray requestBytes_;
    QPointer<QTcpSocket> socket_;
    ResponseParser parser_;
    Promise<void> sent_;
    Promise<HttpResponseHead> head_;
    Promise<QByteArray> body_;
    bool finished_ = false;
};

}  // namespace

SocketHttpTransport::SocketHttpTransport(QString userAgent, Limits limits)
    : userAgent_(std::move(userAgent)), limits_(limits) {}

QNetworkProxy systemProxyFor(const QUrl& url) {
    if (excludedFromProxy(url.host())) {
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    // The first entry of a usable kind wins, in the system's order; an empty list, or one with
    // only caching proxies, gives the direct connection.
    for (const QNetworkProxy& proxy : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url))) {
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::Socks5Proxy:
            return proxy;
        default:
            // A caching proxy for other protocols: not one a POST can go through.
            break;
        }
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

std::shared_ptr<HttpExchange> SocketHttpTransport::post(const HttpRequest& request) {
    auto exchange = std::make_shared<SocketExchange>(request, userAgent_, limits_);
    // After abortAll() an exchange is closed before it starts: its three futures fail at once and
    // no proxy is looked up.
    if (aborted_) {
        exchange->close();
        return exchange;
    }
    // Drops the entries of exchanges that no longer exist, so the list does not grow with every
    // request.
    std::erase_if(exchanges_, [](const std::weak_ptr<HttpExchange>& entry) { return entry.expired(); });
    exchanges_.push_back(exchange);
    exchange->start();
    return exchange;
}

void SocketHttpTransport::abortAll() {
    // Set before anything is closed, so a retry posted in response to a failure is refused as
    // well.
    aborted_ = true;
    // The loop walks a local list, so exchanges_ is already empty when close() fails the promises.
    const std::vector<std::weak_ptr<HttpExchange>> exchanges = std::exchange(exchanges_, {});
    for (const std::weak_ptr<HttpExchange>& entry : exchanges) {
        // The locked pointer keeps the exchange alive through close(), even if the caller lets go
        // of it meanwhile.
        if (const std::shared_ptr<HttpExchange> exchange = entry.lock()) {
            // Every exchange of this transport is one of its own.
            std::static_pointer_cast<SocketExchange>(exchange)->close();
        }
    }
}

}  // namespace quorbel

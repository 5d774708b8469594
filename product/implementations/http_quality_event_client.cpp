/*
 * Turns a quality event into a small JSON POST that is sent at most once per run for each distinct
 * key. report() cleans the names, records the key and starts send(), whose outcome it ignores.
 * send() then collects the app version and the device identifier, each under its own time limit,
 * before it posts through the shared transport. The object must be owned by a shared_ptr, because
 * send() keeps it alive through shared_from_this().
 */
#include "product/implementations/http_quality_event_client.h"

#include "foundation/async/async_helpers.h"
#include "foundation/json/json.h"
#include "product/assets/build_info.h"
#include "product/implementations/socket_http_transport.h"
#include "product/implementations/timed_http_post.h"

namespace quorbel {
namespace {

constexpr qsizetype kMaxIdentifierLength = 64;

}  // namespace

HttpQualityEventClient::Connection HttpQualityEventClient::environmentConnection() {
    return Connection{BuildInfo::workerBaseUrl(),
                      std::make_shared<SocketHttpTransport>(QStringLiteral("Quorbel/") + BuildInfo::version()),
                      LocalClock()};
}

HttpQualityEventClient::HttpQualityEventClient(std::shared_ptr<AppVersionSource> appVersionSource,
                                               CurrentScreen currentScreen,
                                               std::shared_ptr<DeviceIdentifierSource> deviceIdentifierSource,
                                               Connection connection)
    : baseUrl_(std::move(connection.baseUrl)),
      appVersionSource_(std::move(appVersionSource)),
      deviceIdentifierSource_(std::move(deviceIdentifierSource)),
      currentScreen_(std::move(currentScreen)),
      transport_(std::move(connection.transport)),
      clock_(std::move(connection.clock)) {
    // Checked once here because abortRequests() and send() use the transport without testing it
    // again.
    if (!transport_) {
        throw ArgumentError(QStringLiteral("transport"), QStringLiteral("must not be null"));
    }
}

std::shared_ptr<HttpQualityEventClient> HttpQualityEventClient::fromEnvironment(
    std::shared_ptr<AppVersionSource> appVersionSource, CurrentScreen currentScreen,
    std::shared_ptr<DeviceIdentifierSource> deviceIdentifierSource) {
    return std::make_shared<HttpQualityEventClient>(std::move(appVersionSource), std::move(currentScreen),
                                                    std::move(deviceIdentifierSource), environmentConnection());
}

// Works on whole code points, so a character outside the basic plane gives one "_" and not two.
// "HomeScreen" becomes "home_screen", while "Home Page" becomes "home__page": the space and the
// capital each add an underscore.
QString HttpQualityEventClient::screenIdentifier(const QString& name) {
    QString result;
    for (const char32_t c : name.toUcs4()) {
        if (c >= U'A' && c <= U'Z') {
            if (!result.isEmpty()) {
                result += QLatin1Char('_');
            }
            result += QChar(static_cast<char16_t>(c - U'A' + U'a'));
        } else if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'_' || c == U'-') {
            result += QChar(static_cast<char16_t>(c));
        } else {
            result += QLatin1Char('_');
        }
    }
    if (result.isEmpty()) {
        return QStringLiteral("unknown");
    }
    // The text is pure ASCII by now, so cutting at 64 cannot split a character.
    return result.left(kMaxIdentifierLength);
}

// Case is kept here, unlike in screenIdentifier(): "std::bad_alloc" becomes "std__bad_alloc". A
// character stored as a surrogate pair gives two underscores, one for each unit.
QString HttpQualityEventClient::errorTypeIdentifier(const QString& name) {
    QString result;
    result.reserve(name.size());
    for (const QChar unit : name) {
        const char16_t c = unit.unicode();
        const bool kept = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                          c == u'_' || c == u'.';
        result += kept ? unit : QLatin1Char('_');
    }
    if (result.isEmpty()) {
        return QStringLiteral("Unknown");
    }
    return result.left(kMaxIdentifierLength);
}

void HttpQualityEventClient::report(const QualityEvent& event) {
    try {
        // A missing callback gives "unknown". If the callback throws, no key has been recorded
        // yet, so a later report of the same event can still go out.
        const QString screen = screenIdentifier(currentScreen_ ? currentScreen_() : QString());
        const QString errorType = errorTypeIdentifier(event.name());
        const QString kind = qualityEventKindWireName(event.kind());
        // Neither cleaned name can contain "|", so the separator keeps screen and error type
        // apart. Names that clean to the same text share a key: "a b" and "a:b" both count as
        // "a_b" for an error type.
        const QString key = kind + QLatin1Char('|') + screen + QLatin1Char('|') + errorType;
        if (reportedKeys_.contains(key)) {
            return;
        }
        // The key counts as reported before the send starts: a failed send is not repeated.
        reportedKeys_.insert(key);
        send(kind, screen, errorType).ignore();
    } catch (...) {
        // Reporting never fails for its caller.
    }
}

Future<void> HttpQualityEventClient::send(QString kind, QString screen, QString errorType) {
    // Holds the client across the awaits below, since the caller may drop its last reference while
    // the send is waiting.
    auto self = shared_from_this();

    QString appVersion = QStringLiteral("unknown");
    // The version is optional: without a source, or when it fails or overruns, the event still
    // goes out with "unknown". This wait and the one for the identifier have separate 20-second
    // limits, so about 40 seconds can pass before the request is built.
    try {
        if (appVersionSource_) {
            appVersion = co_await withTimeout(appVersionSource_->appVersion(), kTimeout);
        }
    } catch (...) {
        appVersion = QStringLiteral("unknown");
    }

    Json body = Json::object();
    body["kind"] = toJsonText(kind);
    body["screen"] = toJsonText(screen);
    body["errorType"] = toJsonText(errorType);
    body["appVersion"] = toJsonText(appVersion);

    // Without the device identifier nothing is sent. A source that never answers is given up on
    // after the time-out, so no send waits forever.
    QString deviceIdentifier;
    try {
        if (!deviceIdentifierSource_) {
            co_return;
        }
        deviceIdentifier = co_await withTimeout(deviceIdentifierSource_->deviceIdentifierHash(), kTimeout);
    } catch (...) {
        // The key stays recorded, so this event is not tried again during the run even if the
        // identifier becomes available later.
        co_return;
    }

    HttpRequest request;
    // The path is appended as plain text, so the base URL is expected without a trailing slash.
    request.url = QUrl(baseUrl_ + QStringLiteral("/telemetry/events"));
    request.headers.append({QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json; charset=utf-8")});
    request.headers.append({QByteArrayLiteral("X-QB-Device"), deviceIdentifier.toUtf8()});
    // The date is read after the waits, so it is the day the request is built, not necessarily the
    // day report() was called.
    request.headers.append({QByteArrayLiteral("X-QB-Local-Date"), clock_.todayKey().toUtf8()});
    request.body = writeJsonBytes(body);
    try {
        co_await postWithStepTimeouts(transport_, std::move(request), kTimeout);
    } catch (...) {
        // The reply, and any failure to get one, is ignored.
    }
}

}  // namespace quorbel

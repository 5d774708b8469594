#pragma once

#include "foundation/async/future.h"
#include "product/implementations/http_transport.h"
#include "product/interfaces/app_version_source.h"
#include "product/interfaces/device_identifier_source.h"
#include "product/interfaces/quality_event_sink.h"
#include "product/language_model/local_clock.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace quorbel {

// Tells the worker, anonymously and once per run for each combination of kind, screen and error
// type, that a failure of a known kind happened: POST "<base URL>/telemetry/events". Reporting
// returns at once; the event is sent in the background, its reply is ignored and every failure is
// swallowed.
class HttpQualityEventClient final : public QualityEventSink,
                                     public std::enable_shared_from_this<HttpQualityEventClient> {
public:
    static constexpr std::chrono::milliseconds kTimeout{20'000};

    using CurrentScreen = std::function<QString()>;

    // Where the worker is and how it is reached (the same base URL as the language-model client).
    struct Connection {
        QString baseUrl;
        std::shared_ptr<HttpTransport> transport;
        LocalClock clock;
    };
    // The worker base URL of the build, the Qt Network transport, the system's time zone.
    static Connection environmentConnection();

    HttpQualityEventClient(std::shared_ptr<AppVersionSource> appVersionSource, CurrentScreen currentScreen,
                           std::shared_ptr<DeviceIdentifierSource> deviceIdentifierSource, Connection connection);

    static std::shared_ptr<HttpQualityEventClient> fromEnvironment(
        std::shared_ptr<AppVersionSource> appVersionSource, CurrentScreen currentScreen,
        std::shared_ptr<DeviceIdentifierSource> deviceIdentifierSource);

    void report(const QualityEvent& event) override;
    // The end of the run: the events still on their way are dropped and their connections closed;
    // later ones are not sent (see HttpTransport::abortAll).
    void abortRequests() { transport_->abortAll(); }

    // A screen name as the worker reads it: capitals become "_" and the lower-case letter (no "_"
    // at the start), a-z, 0-9, "_" and "-" stay, any other character becomes "_"; empty gives
    // "unknown"; at most 64 characters.
    static QString screenIdentifier(const QString& name);
    // An error type as the worker reads it: every UTF-16 unit outside A-Z, a-z, 0-9, "_" and "."
    // becomes "_"; empty gives "Unknown"; at most 64 characters.
    static QString errorTypeIdentifier(const QString& name);

private:
    Future<void> send(QString kind, QString screen, QString errorType);

    QString baseUrl_;
    std::shared_ptr<AppVersionSource> appVersionSource_;
    std::shared_ptr<DeviceIdentifierSource> deviceIdentifierSource_;
    CurrentScreen currentScreen_;
    std::shared_ptr<HttpTransport> transport_;
    LocalClock clock_;
    QSet<QString> reportedKeys_;
};

}  // namespace quorbel

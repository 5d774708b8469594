/*
 * Turns a request file into a captureCurrent call to the App, and the App's later receipt into a
 * ready file. The two halves meet in lastRequestId_: poll() sets it at dispatch, and acknowledge()
 * and captureFailed() compare against it, so an answer about an older request is turned away.
 * install() supplies the registry and the timer, but no request goes out until
 * confirmAppCaptureHandlerReady() has run. Callbacks hold weak pointers, so neither the timer nor
 * a pending call keeps the control alive.
 */
#include "host/bridges/current_capture_control.h"

#include "foundation/json/json.h"

#include <cmath>
#include <utility>

namespace quorbel {
namespace {

const QString diagnosticsChannel = QStringLiteral("quorbel/diagnostics");

// The receipt as JSON; none when it holds a value JSON cannot carry (a non-finite real).
std::optional<Json> toJson(const ChannelValue& value) {
    // A refusal travels up through the recursion: one non-finite real deep inside, as in {"a": [1,
    // NaN]}, makes the list, then the map, convert to none, so no receipt is written with a value
    // missing.
    switch (value.type()) {
    case ChannelValueType::null:
        return Json(nullptr);
    case ChannelValueType::boolean:
        return Json(value.asBool());
    case ChannelValueType::integer:
        return Json(value.asInt());
    case ChannelValueType::real:
        if (!std::isfinite(value.asDouble())) {
            return std::nullopt;
        }
        return Json(value.asDouble());
    case ChannelValueType::string:
        return Json(toJsonText(value.asString()));
    case ChannelValueType::list: {
        Json list = Json::array();
        for (const ChannelValue& item : value.asList()) {
            std::optional<Json> converted = toJson(item);
            if (!converted) {
                return std::nullopt;
            }
            list.push_back(std::move(*converted));
        }
        return list;
    }
    case ChannelValueType::map: {
        Json object = Json::object();
        for (const auto& [key, item] : value.asMap()) {
            std::optional<Json> converted = toJson(item);
            if (!converted) {
                return std::nullopt;
            }
            object[toJsonText(key)] = std::move(*converted);
        }
        return object;
    }
    }
    return std::nullopt;
}

}  // namespace

CurrentCaptureControl::FromArguments CurrentCaptureControl::fromArguments(const LaunchArguments& arguments) {
    // No argument gives neither control nor refusal, a refused folder gives the refusal alone, and
    // an opened one the control alone, so the caller can tell a run without capture control from a
    // misconfigured one.
    const std::optional<QString> folder = arguments.captureCurrentControlDirectory();
    if (!folder) {
        return {};
    }
    ControlDirectory::Opened opened = ControlDirectory::open(*folder, LaunchArguments::captureCurrentControlPrefix);
    if (!opened.directory) {
        return {nullptr, opened.refusal};
    }
    return {create(std::move(*opened.directory)), std::nullopt};
}

std::shared_ptr<CurrentCaptureControl> CurrentCaptureControl::create(ControlDirectory directory) {
    // std::make_shared cannot reach the private constructor, hence new. The shared_ptr must own
    // the object from the start, because weak_from_this() in install() and poll() depends on it.
    return std::shared_ptr<CurrentCaptureControl>(new CurrentCaptureControl(std::move(directory)));
}

CurrentCaptureControl::CurrentCaptureControl(ControlDirectory directory) : directory_(std::move(directory)) {}

CurrentCaptureControl::~CurrentCaptureControl() { timer_.cancel(); }

void CurrentCaptureControl::install(ChannelRegistry& registry) {
    // A set diagnostics_ doubles as the mark of being installed, so a second call neither swaps
    // the registry nor starts another timer. The pointer does not own the registry, which must
    // outlive the polling.
    if (diagnostics_ != nullptr) {
        return;
    }
    diagnostics_ = &registry;
    record(QStringLiteral("native_control_installed"));
    timer_ = Scheduler::current().startPeriodicTimer(pollInterval,
                                                      [weak = weak_from_this()]() {
                                                          if (const auto control = weak.lock()) {
                                                              control->poll();
                                                          }
                                                      });
    poll();
}

void CurrentCaptureControl::record(const QString& event, const std::optional<QString>& state,
                                   std::optional<std::int64_t> requestId) {
    Json line = Json::object();
    line["event"] = toJsonText(event);
    if (state) {
        line["state"] = toJsonText(*state);
    }
    if (requestId) {
        line["request_id"] = *requestId;
    }
    QByteArray bytes;
    try {
        bytes = writeJsonBytes(line);
    } catch (...) {
        return;  // a line that cannot be written as JSON is dropped
    }
    directory_.appendLine(eventsFileName, bytes);
}

void CurrentCaptureControl::poll() {
    const std::optional<QByteArray> bytes = directory_.readFile(requestFileName, maxRequestBytes);
    if (!bytes) {
        return;
    }
    Json request;
    try {
        // A file caught half written normally fails to parse here. Nothing has changed by then, so
        // the next tick simply reads it again.
        request = parseJson(*bytes);
    } catch (...) {
        return;
    }
    if (!request.is_object()) {
        return;
    }
    const auto idEntry = request.find("request_id");
    // An id written as 7.0 or "7" is not an integer here. Without a usable id no event could name
    // the request, so it is dropped without a record.
    if (idEntry == request.end() || !idEntry->is_number_integer()) {
        return;
    }
    const std::optional<std::int64_t> requestId = jsonInt64(*idEntry);
    if (!requestId) {
        return;  // an integer beyond the range the App's channel carries
    }
    const auto action = request.find("action");
    if (action == request.end() || !action->is_string() ||
        fromJsonText(action->get<std::string>()) != captureCurrentAction) {
        record(QStringLiteral("native_request_rejected"), std::nullopt, requestId);
        return;
    }
    // The request is not yet marked as taken, so it stays waiting in the file until a poll after
    // the App's confirmation.
    if (!appCaptureHandlerReady_) {
        return;
    }
    // The request file stays in place, so every tick meets the same id again; it goes out again
    // only after captureFailed() has set retryPending_. The first dispatch makes attempts_ 1 and
    // the twentieth makes it 20, after which a further failure is stopped here. Ids need not grow:
    // after 7, both 8 and 3 count as new and start again from zero.
    if (lastRequestId_ == requestId && lastRequestKind_ == captureCurrentAction) {
        if (!retryPending_ || attempts_ >= maxCaptureAttempts) {
            return;
        }
    } else {
        attempts_ = 0;
    }
    // This state is set before the call goes out, so a failure reported while invokeAppMethod() is
    // still running finds the new id and its retryPending_ is not cleared afterwards.
    retryPending_ = false;
    ++attempts_;
    lastRequestId_ = requestId;
    lastRequestKind_ = captureCurrentAction;
    record(QStringLiteral("native_current_capture_dispatched"), std::nullopt, requestId);

    ChannelMap arguments{{QStringLiteral("request_id"), ChannelValue(*requestId)}};
    const auto scenario = request.find("capture_scenario_id");
    // A missing, empty or non-text scenario does not reject the request; the App then gets
    // request_id alone.
    if (scenario != request.end() && scenario->is_string() && !scenario->get<std::string>().empty()) {
        arguments.insert(QStringLiteral("capture_scenario_id"), ChannelValue(fromJsonText(scenario->get<std::string>())));
    }
    if (diagnostics_ != nullptr) {
        // Not awaited: the receipt comes by "captureCurrentReady"; only a failure is looked at.
        diagnostics_->invokeAppMethod(diagnosticsChannel, QStringLiteral("captureCurrent"), ChannelValue(std::move(arguments)))
            .onComplete([weak = weak_from_this(), id = *requestId](std::exception_ptr error, const auto*) {
                if (!error) {
                    return;
                }
                if (const auto control = weak.lock()) {
                    control->captureFailed(id);
                }
            });
    }
}

// Only marks the request; the next poll() dispatches it and applies the attempt limit. If 7 fails
// after 8 has gone out, the id check keeps 8 from being sent twice.
void CurrentCaptureControl::captureFailed(std::int64_t requestId) {
    if (lastRequestId_ != requestId) {
        return;  // a newer request has gone out meanwhile
    }
    record(QStringLiteral("native_current_capture_failed"), std::nullopt, requestId);
    retryPending_ = true;
}

void CurrentCaptureControl::confirmAppCaptureHandlerReady() {
    appCaptureHandlerReady_ = true;
    record(QStringLiteral("app_capture_handler_ready"));
    // The poll is queued, not called, so that DiagnosticsBridge can answer the App's confirmation
    // before captureCurrent is sent to the App.
    Scheduler::current()
        .startTimer(Milliseconds(0),
                    [weak = weak_from_this()]() {
                        if (const auto control = weak.lock()) {
                            control->poll();
                        }
                    });
}

bool CurrentCaptureControl::acknowledge(const ChannelValue& arguments) {
    const ChannelValue* state = arguments.isMap() ? arguments.asMap().find(QStringLiteral("state")) : nullptr;
    const ChannelValue* requestId = arguments.isMap() ? arguments.asMap().find(QStringLiteral("request_id")) : nullptr;
    // lastRequestId_ is tested before it is read, so a receipt that arrives before any dispatch is
    // rejected too. With 8 dispatched last, a late receipt for 7 ends here and leaves ready.json
    // as it is.
    if (state == nullptr || !state->isString() || requestId == nullptr || !requestId->isInt() || !lastRequestId_ ||
        *lastRequestId_ != requestId->asInt()) {
        record(QStringLiteral("native_ready_rejected"));
        return false;
    }
    const QString stateText = state->asString();
    const std::int64_t id = requestId->asInt();
    record(QStringLiteral("native_ready_received"), stateText, id);

    // Starts from the App's whole map, so fields beyond the two checked ones reach the harness as
    // well.
    ChannelMap receipt = arguments.asMap();
    receipt.insert(QStringLiteral("state"), ChannelValue(stateText));
    receipt.insert(QStringLiteral("request_id"), ChannelValue(id));
    bool written = false;
    if (const std::optional<Json> json = toJson(ChannelValue(std::move(receipt)))) {
        QByteArray bytes;
        try {
            bytes = writeJsonBytes(*json);
            written = true;
        } catch (...) {
            written = false;
        }
        // The bytes go to the temporary name first, so a reader never finds a half-written
        // ready.json, and a failed write leaves the earlier one in place. Between the removal and
        // the rename no ready.json exists, which a reader must take as not ready yet.
        written = written && directory_.writeFile(readyTemporaryFileName, bytes);
        if (written && directory_.exists(readyFileName)) {
            written = directory_.remove(readyFileName);
        }
        written = written && directory_.rename(readyTemporaryFileName, readyFileName);
    }
    if (!written) {
        record(QStringLiteral("native_ready_write_failed"));
        return false;
    }
    // lastRequestId_ stays set, so a second receipt for the same id is accepted too and replaces
    // the file.
    record(QStringLiteral("native_ready_written"), stateText, id);
    return true;
}

}  // namespace quorbel

/*
 * Answers the App's requests for the installed English voices and tells it when the list may have
 * changed. Listing runs on a reading thread, which works on the voice sources alone; its result is
 * posted to the loop, where settle() accepts whichever comes first, the read or the time-out. The
 * last accepted list stays in storedSnapshot_: it answers first loads at once and stands in for a
 * refresh that takes too long. The change stream sends event names, not lists, so new voices reach
 * the App through another load.
 */
#include "host/bridges/system_voice_catalog_bridge.h"

#include "host/platform/loop_post.h"

#include <QGuiApplication>

namespace quorbel {

const QString SystemVoiceCatalogBridge::channelName = QStringLiteral("quorbel/system_voice_catalog");
const QString SystemVoiceCatalogBridge::changesChannelName = QStringLiteral("quorbel/system_voice_catalog/changes");
const QString SystemVoiceCatalogBridge::timeoutCode = QStringLiteral("system_voice_catalog_timeout");
const QString SystemVoiceCatalogBridge::timeoutMessage = QStringLiteral("Nie udało się odczytać katalogu głosów macOS.");
const QString SystemVoiceCatalogBridge::invalidRefreshTriggerCode =
    QStringLiteral("system_voice_catalog_invalid_refresh_trigger");
const QString SystemVoiceCatalogBridge::invalidRefreshTriggerMessage =
    QStringLiteral("Nieprawidłowy powód odświeżenia katalogu głosów.");
const QString SystemVoiceCatalogBridge::invalidHandoffDiagnosticCode =
    QStringLiteral("system_voice_catalog_invalid_handoff_diagnostic");
const QString SystemVoiceCatalogBridge::invalidHandoffDiagnosticMessage =
    QStringLiteral("Nieprawidłowy wpis diagnostyki przejścia do wyboru głosu.");
const QString SystemVoiceCatalogBridge::invalidSelectionDiagnosticCode =
    QStringLiteral("system_voice_catalog_invalid_selection_diagnostic");
const QString SystemVoiceCatalogBridge::invalidSelectionDiagnosticMessage =
    QStringLiteral("Nieprawidłowy wpis diagnostyki wyboru głosu.");
const QString SystemVoiceCatalogBridge::settingsOpenFailedCode = QStringLiteral("voice_settings_open_failed");
const QString SystemVoiceCatalogBridge::settingsOpenFailedMessage =
    QStringLiteral("Nie udało się otworzyć ustawień głosów macOS.");

// Spelled like the triggers of the same name below, so the App can hand an event back unchanged as
// the argument of refreshInstalledVoices.
const QString SystemVoiceCatalogBridge::ChangeStream::didBecomeActive = QStringLiteral("didBecomeActive");
const QString SystemVoiceCatalogBridge::ChangeStream::availableVoicesDidChange =
    QStringLiteral("availableVoicesDidChange");

namespace {

// One table for both directions, so a name that is written can also be parsed. A trigger missing
// here has an empty name and cannot be asked for.
constexpr std::pair<VoiceCatalogRequestTrigger, const char*> triggerNames[] = {
    {VoiceCatalogRequestTrigger::initial, "initial"},
    {VoiceCatalogRequestTrigger::didBecomeActive, "didBecomeActive"},
    {VoiceCatalogRequestTrigger::availableVoicesDidChange, "availableVoicesDidChange"},
    {VoiceCatalogRequestTrigger::manualRefresh, "manualRefresh"},
};

ChannelValue channelList(const std::vector<VoiceCatalogRecord>& records) {
    ChannelList list;
    list.reserve(records.size());
    for (const auto& record : records) {
        list.push_back(record.toChannelValue());
    }
    return list;
}

// The voices a load answers: the system's, with a scripted run's extras after them or in their place.
std::vector<VoiceCatalogRecord> readInstalledVoices(SystemVoiceSource& source, ControlledVoiceCatalogExtras* extras) {
    if (extras != nullptr) {
        // A replacing list skips the system source altogether; items that are absent or only
        // additional fall through to the normal read.
        const auto items = extras->rawItems();
        if (items.present && items.replaceSystemVoices) {
            return extras->voices();
        }
    }
    // The damaged voices as the read of the installed ones found them.
    const std::vector<PlatformVoice> installed = source.installedVoices();
    // The installed voices are read in a statement of their own because C++ does not fix the order
    // in which arguments are evaluated, and damagedVoices() speaks about the read before it.
    std::vector<VoiceCatalogRecord> records =
        SystemVoiceCatalogBridge::catalogRecords(installed, source.damagedVoices());
    if (extras != nullptr) {
        // Extras are added as they are, without the language and gender filter of
        // catalogRecords().
        for (auto& extra : extras->voices()) {
            records.push_back(std::move(extra));
        }
    }
    return records;
}

}  // namespace

ChannelValue VoiceCatalogRecord::toChannelValue() const {
    ChannelMap record{{"id", id}, {"name", name}, {"locale", locale}, {"gender", gender}, {"quality", quality}};
    // The key appears only for a damaged voice; its absence means false.
    if (damaged) {
        record.insert(QStringLiteral("damaged"), true);
    }
    return record;
}

QString voiceCatalogRequestTriggerName(VoiceCatalogRequestTrigger trigger) {
    for (const auto& [value, name] : triggerNames) {
        if (value == trigger) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

std::optional<VoiceCatalogRequestTrigger> parseVoiceCatalogRequestTrigger(const QString& name) {
    for (const auto& [value, text] : triggerNames) {
        if (name == QLatin1String(text)) {
            return value;
        }
    }
    return std::nullopt;
}

// One load between its start and its answer: whichever of the read and the time-out comes first
// settles it; the other finds it settled.
struct SystemVoiceCatalogBridge::PendingLoad {
    VoiceCatalogRequestDiagnostics::Request request;
    MethodResult result;
    TimerHandle timeout;
    bool settled = false;
};

std::vector<VoiceCatalogRecord> SystemVoiceCatalogBridge::catalogRecords(const std::vector<PlatformVoice>& voices,
                                                                          const std::vector<PlatformVoice>& damaged) {
    std::vector<VoiceCatalogRecord> records;
    for (const auto& voice : voices) {
        // "en_GB" becomes "en-GB" and is kept; "pl_PL" fails the prefix test, and so does a bare
        // "en", which has no region.
        const QString locale = QString(voice.language).replace(QLatin1Char('_'), QLatin1Char('-'));
        if (!locale.startsWith(QLatin1String("en-"))) {
            continue;
        }
        QString gender;
        switch (voice.gender) {
        case PlatformVoiceGender::male:
            gender = QStringLiteral("male");
            break;
        case PlatformVoiceGender::female:
            gender = QStringLiteral("female");
            break;
        case PlatformVoiceGender::unspecified:
            // Leaves the switch and goes on with the next voice: one without a stated gender is
            // not listed.
            continue;
        }
        QString quality = QStringLiteral("default");
        if (voice.quality == PlatformVoiceQuality::premium) {
            quality = QStringLiteral("premium");
        } else if (voice.quality == PlatformVoiceQuality::enhanced) {
            quality = QStringLiteral("enhanced");
        }
        records.push_back(VoiceCatalogRecord{voice.identifier, voice.name, locale, gender, quality});
    }
    if (!damaged.empty()) {
        // The damaged voices pass the same filters through a second call with one list, then get
        // their mark and follow the others.
        for (VoiceCatalogRecord& record : catalogRecords(damaged)) {
            record.damaged = true;
            records.push_back(std::move(record));
        }
    }
    return records;
}

SystemVoiceCatalogBridge::SystemVoiceCatalogBridge(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), changes_(std::make_shared<ChangeStream>()) {}

SystemVoiceCatalogBridge::~SystemVoiceCatalogBridge() = default;

std::shared_ptr<SystemVoiceCatalogBridge> SystemVoiceCatalogBridge::registerOn(ChannelRegistry& registry,
                                                                               Dependencies dependencies) {
    auto bridge = std::shared_ptr<SystemVoiceCatalogBridge>(new SystemVoiceCatalogBridge(std::move(dependencies)));
    if (const auto& extras = bridge->dependencies_.controlledExtras) {
        // The watcher holds the stream weakly: a change reported after the stream is gone is
        // dropped.
        extras->watch([changes = std::weak_ptr<ChangeStream>(bridge->changes_)]() {
            if (auto stream = changes.lock()) {
                stream->send(ChangeStream::availableVoicesDidChange);
            }
        });
    }
    // The first list is read on the reading thread (starting espeak-ng and listing its voices takes
    // tens of milliseconds, too long for the loop while the window comes up); a load asked for
    // before it is kept waits for it.
    bridge->firstReadWaiters_.emplace();
    bridge->reads_.post([weak = std::weak_ptr<SystemVoiceCatalogBridge>(bridge), source = bridge->dependencies_.voices,
                         extras = bridge->dependencies_.controlledExtras]() {
        auto records = readInstalledVoices(*source, extras.get());
        // The result goes through the loop because storedSnapshot_ and the waiters are used there
        // without locks. The weak pointer is locked there too, not on the reading thread, which
        // could otherwise drop the last reference and tear down the bridge that owns it.
        postToLoop([weak, records = std::move(records)]() mutable {
            if (auto self = weak.lock()) {
                self->firstReadEnded(std::move(records));
            }
        });
    });
    registry.setMethodCallHandler(channelName, [bridge](const MethodCall& call, MethodResult result) {
        bridge->handleMethodCall(call, std::move(result));
    });
    registry.setStreamHandler(changesChannelName, bridge->changes_);
    return bridge;
}

void SystemVoiceCatalogBridge::handleMethodCall(const MethodCall& call, MethodResult result) {
    if (call.method == QLatin1String("loadInstalledVoices")) {
        load(VoiceCatalogRequestTrigger::initial, std::move(result));
    } else if (call.method == QLatin1String("isCatalogDiagnosticEnabled")) {
        result.success(dependencies_.requestDiagnostics->isEnabled());
    } else if (call.method == QLatin1String("recordVoiceHandoffDiagnostic")) {
        if (!call.arguments.isString()) {
            result.error(invalidHandoffDiagnosticCode, invalidHandoffDiagnosticMessage);
            return;
        }
        dependencies_.requestDiagnostics->recordHandoff(call.arguments.asString());
        result.success();
    } else if (call.method == QLatin1String("recordVoiceSelectionDiagnostic")) {
        if (!call.arguments.isMap()) {
            result.error(invalidSelectionDiagnosticCode, invalidSelectionDiagnosticMessage);
            return;
        }
        dependencies_.selectionDiagnostics->record(call.arguments.asMap());
        result.success();
    } else if (call.method == QLatin1String("refreshInstalledVoices")) {
        const auto trigger = call.arguments.isString() ? parseVoiceCatalogRequestTrigger(call.arguments.asString())
                                                       : std::nullopt;
        // "initial" is refused here because load() answers that trigger from the kept list, and a
        // refresh has to read anew.
        if (!trigger || *trigger == VoiceCatalogRequestTrigger::initial) {
            result.error(invalidRefreshTriggerCode, invalidRefreshTriggerMessage);
            return;
        }
        load(*trigger, std::move(result));
    } else if (call.method == QLatin1String("openDownloadSettings")) {
        openDownloadSettings(result);
    } else {
        result.notImplemented();
    }
}

void SystemVoiceCatalogBridge::load(VoiceCatalogRequestTrigger trigger, MethodResult result) {
    auto& diagnostics = *dependencies_.requestDiagnostics;
    const bool initial = trigger == VoiceCatalogRequestTrigger::initial;
    // The first read counts as the kept list: a first load that comes while it runs reads nothing
    // of its own.
    const bool waitsForFirstRead = initial && !storedSnapshot_ && firstReadWaiters_;
    // The flag is true when no read of its own follows: a kept list or the running first read will
    // answer.
    const auto request =
        diagnostics.begin(voiceCatalogRequestTriggerName(trigger), initial && (storedSnapshot_ || waitsForFirstRead));
    if (initial && storedSnapshot_) {
        diagnostics.finish(request, VoiceCatalogRequestDiagnostics::Terminal::snapshot,
                           static_cast<int>(storedSnapshot_->size()));
        result.success(channelList(*storedSnapshot_));
        return;
    }
    auto pending = std::make_shared<PendingLoad>(PendingLoad{request, std::move(result), {}, false});
    const std::weak_ptr<SystemVoiceCatalogBridge> weak = weak_from_this();
    // Started before the branch below, so a load that waits for the first read is timed as well.
    pending->timeout = Scheduler::current().startTimer(loadTimeout, [weak, pending]() {
        if (auto bridge = weak.lock()) {
            bridge->settle(pending, std::nullopt);
        }
    });
    if (waitsForFirstRead) {
        firstReadWaiters_->push_back(std::move(pending));
        return;
    }
    // The read holds the voice sources, never the bridge: the bridge owns the reading thread.
    reads_.post([weak, pending, source = dependencies_.voices, extras = dependencies_.controlledExtras]() {
        auto records = readInstalledVoices(*source, extras.get());
        postToLoop([weak, pending, records = std::move(records)]() mutable {
            if (auto bridge = weak.lock()) {
                bridge->settle(pending, std::move(records));
            }
        });
    });
}

void SystemVoiceCatalogBridge::firstReadEnded(std::vector<VoiceCatalogRecord> records) {
    // The waiters are taken out and the marker cleared before anyone is answered, so a load
    // arriving in reply to an answer finds the kept list and does not join a list nobody will read
    // again.
    const auto waiters = std::move(*firstReadWaiters_);
    firstReadWaiters_.reset();
    // Kept even when its waiters have timed out: it is the first list, as late as it came.
    if (!storedSnapshot_) {
        // If a refresh has settled earlier, its list stays and the waiters get that one.
        storedSnapshot_ = std::move(records);
    }
    for (const auto& pending : waiters) {
        settle(pending, storedSnapshot_);
    }
}

void SystemVoiceCatalogBridge::settle(const std::shared_ptr<PendingLoad>& pending,
                                      std::optional<std::vector<VoiceCatalogRecord>> fresh) {
    // A late refresh leaves storedSnapshot_ as it was, unlike a late first read, whose list is
    // kept by firstReadEnded().
    if (pending->settled) {
        return;  // a read that ended after its time-out: thrown away
    }
    pending->settled = true;
    pending->timeout.cancel();
    auto& diagnostics = *dependencies_.requestDiagnostics;
    // An empty list is a result as well: it replaces the older one and answers with success and 0
    // voices.
    if (fresh) {
        storedSnapshot_ = std::move(fresh);
        diagnostics.finish(pending->request, VoiceCatalogRequestDiagnostics::Terminal::snapshot,
                           static_cast<int>(storedSnapshot_->size()));
        pending->result.success(channelList(*storedSnapshot_));
        return;
    }
    // After a time-out the older list is answered as a success; that it may be out of date shows
    // only in the diagnostics.
    if (storedSnapshot_) {
        diagnostics.finish(pending->request, VoiceCatalogRequestDiagnostics::Terminal::timeout,
                           static_cast<int>(storedSnapshot_->size()));
        pending->result.success(channelList(*storedSnapshot_));
        return;
    }
    diagnostics.finish(pending->request, VoiceCatalogRequestDiagnostics::Terminal::timeout, 0);
    pending->result.error(timeoutCode, timeoutMessage);
}

void SystemVoiceCatalogBridge::openDownloadSettings(const MethodResult& result) {
    dependencies_.settingsPanes->open(SettingsPane::voices)
        .onComplete([result](std::exception_ptr error, const bool* opened) {
            // The error is tested first; *opened is read only when there is none. A pane that
            // reports false counts as a failure as well.
            if (error || !*opened) {
                result.error(settingsOpenFailedCode, settingsOpenFailedMessage);
                return;
            }
            result.success();
        });
}

void SystemVoiceCatalogBridge::waitForReads() {
    // Covers the reading thread only. Results it has posted may still be waiting for the loop, so
    // loads can be unanswered after the call returns.
    reads_.waitUntilIdle();
}

SystemVoiceCatalogBridge::ChangeStream::~ChangeStream() {
    // The activation callback holds a bare this, so the connection must not outlive the stream.
    cancel();
}

std::optional<ChannelError> SystemVoiceCatalogBridge::ChangeStream::onListen(const ChannelValue&, EventSink sink) {
    // A second listen replaces the first; without the cancel, the old connection would stay and
    // each activation would be sent twice.
    cancel();
    sink_ = std::move(sink);
    // Without a QGuiApplication the cast gives null, and the stream then sends voice changes only.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        activation_ = QObject::connect(application, &QGuiApplication::applicationStateChanged, application,
                                       [this](Qt::ApplicationState state) {
                                           if (state == Qt::ApplicationActive) {
                                               send(didBecomeActive);
                                           }
                                       });
    }
    return std::nullopt;
}

void SystemVoiceCatalogBridge::ChangeStream::onCancel(const ChannelValue&) {
    cancel();
}

void SystemVoiceCatalogBridge::ChangeStream::send(const QString& event) {
    // With nobody listening, an event is dropped and not kept for a later listener.
    if (sink_) {
        sink_->success(event);
    }
}

void SystemVoiceCatalogBridge::ChangeStream::cancel() {
    // Disconnecting an empty connection does nothing, so it may run again from a new listen,
    // onCancel() or the destructor.
    QObject::disconnect(activation_);
    activation_ = {};
    sink_.reset();
}

}  // namespace quorbel

/*
 * Sends diagnostic events to the host over a method channel, one write at a time. record() accepts
 * events only between begin() and complete(); until the lookup is resolved they collect in
 * buffer_, which lookUpEnabled() then sends or discards. Hand-off and selection events both end in
 * write(), which extends writeChain_. A shared_ptr must own the object before initialize() runs,
 * because the lookup keeps it alive through shared_from_this().
 */
#include "product/implementations/macos_voice_catalog_handoff_diagnostics_adapter.h"

#include "foundation/channels/channel_errors.h"

namespace quorbel {

namespace {

// Waits for the previous write, then makes this one; the host's refusals are of no concern.
Future<void> chainedWrite(Future<void> previous, MethodChannel channel, QString method, ChannelValue arguments) {
    try {
        co_await previous;
    } catch (...) {
        // An earlier write's failure does not stop the later ones.
    }
    // Any other error stays in this write's future, where the next write in the chain catches it.
    try {
        co_await channel.invokeMethod(method, std::move(arguments));
    } catch (const PlatformException&) {
    } catch (const MissingPluginException&) {
    }
}

}  // namespace

MacosVoiceCatalogHandoffDiagnosticsAdapter::MacosVoiceCatalogHandoffDiagnosticsAdapter(ChannelRegistry& registry)
    : channel_(QStringLiteral("quorbel/system_voice_catalog"), registry) {}

void MacosVoiceCatalogHandoffDiagnosticsAdapter::initialize() {
    if (!enabledLookup_) {
        // The stored future marks the question as asked, so later calls do not repeat it.
        enabledLookup_ = lookUpEnabled(shared_from_this());
    }
}

Future<void> MacosVoiceCatalogHandoffDiagnosticsAdapter::lookUpEnabled(
    std::shared_ptr<MacosVoiceCatalogHandoffDiagnosticsAdapter> self) {
    bool enabled = false;
    try {
        const ChannelValue answer = co_await self->channel_.invokeMethod(QStringLiteral("isCatalogDiagnosticEnabled"));
        enabled = answer.isBool() && answer.asBool();
    } catch (const PlatformException&) {
    } catch (const MissingPluginException&) {
    } catch (...) {
        // With enabled_ still false, this makes record() drop later events instead of buffering
        // them.
        self->resolved_ = true;
        throw;
    }
    self->enabled_ = enabled;
    self->resolved_ = true;
    // Nothing is awaited from here on, so the buffered events join the chain ahead of later ones.
    const QStringList buffered = std::move(self->buffer_);
    self->buffer_.clear();
    if (enabled) {
        for (const QString& event : buffered) {
            self->write(QStringLiteral("recordVoiceHandoffDiagnostic"), event);
        }
    }
}

void MacosVoiceCatalogHandoffDiagnosticsAdapter::begin() {
    windowOpen_ = true;
    record(QStringLiteral("speech_continue"));
}

void MacosVoiceCatalogHandoffDiagnosticsAdapter::record(const QString& event) {
    if (!windowOpen_) {
        return;
    }
    initialize();
    if (!resolved_) {
        if (buffer_.size() < bufferCapacity) {
            buffer_.append(event);
        }
        return;
    }
    if (enabled_) {
        write(QStringLiteral("recordVoiceHandoffDiagnostic"), event);
    }
}

void MacosVoiceCatalogHandoffDiagnosticsAdapter::complete() {
    // Events already buffered stay queued and are still sent if the host says yes later.
    windowOpen_ = false;
}

void MacosVoiceCatalogHandoffDiagnosticsAdapter::recordVoiceSelection(const VoiceSelectionEvent& event) {
    ChannelMap values{{"event", event.event}};
    if (event.voiceId) {
        values.insert(QStringLiteral("voice_id"), *event.voiceId);
    }
    if (event.attempt) {
        values.insert(QStringLiteral("attempt"), *event.attempt);
    }
    if (event.catalogCount) {
        values.insert(QStringLiteral("catalog_count"), *event.catalogCount);
    }
    if (event.outcome) {
        values.insert(QStringLiteral("outcome"), *event.outcome);
    }
    if (event.errorCode) {
        values.insert(QStringLiteral("error_code"), *event.errorCode);
    }
    write(QStringLiteral("recordVoiceSelectionDiagnostic"), std::move(values));
}

void MacosVoiceCatalogHandoffDiagnosticsAdapter::write(const QString& method, ChannelValue arguments) {
    // The new write awaits the old chain and then takes its place as the end that writesDone()
    // returns.
    writeChain_ = chainedWrite(writeChain_, channel_, method, std::move(arguments));
    writeChain_.ignore();
}

}  // namespace quorbel

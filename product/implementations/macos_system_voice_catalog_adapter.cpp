/*
 * Loads the host's list of installed voices, checks it as a whole and keeps watchers informed of
 * changes. A manual refresh and a watch share loadVoices, which calls the host and passes the
 * answer to parseVoices. A watch delivers the first list, then subscribes to change events and
 * queues a trigger for each; a single loop works through the queue. Its active_ flag is tested
 * again after each wait, because a cancel can come while a load is under way. Once cleared, that
 * flag isn't set again, so a new watch is needed to continue.
 */
#include "product/implementations/macos_system_voice_catalog_adapter.h"

#include "foundation/text/text.h"
#include "product/implementations/macos_platform_failure.h"

#include <QSet>

#include <deque>

namespace quorbel {

const QString MacosSystemVoiceCatalogAdapter::missingCode = QStringLiteral("system_voice_catalog_missing");
const QString MacosSystemVoiceCatalogAdapter::invalidCode = QStringLiteral("system_voice_catalog_invalid");
const QString MacosSystemVoiceCatalogAdapter::invalidChangeCode = QStringLiteral("system_voice_catalog_invalid_change");

namespace {

const QString loadMethod = QStringLiteral("loadInstalledVoices");
const QString refreshMethod = QStringLiteral("refreshInstalledVoices");
const QString changesChannelName = QStringLiteral("quorbel/system_voice_catalog/changes");

// The host's list: "refreshInstalledVoices" with the trigger, or "loadInstalledVoices" without one.
Future<InstalledVoices> loadVoices(MethodChannel channel, std::optional<QString> trigger) {
    std::exception_ptr failure;
    ChannelValue answer;
    try {
        const Future<ChannelValue> call =
            trigger ? channel.invokeMethod(refreshMethod, *trigger) : channel.invokeMethod(loadMethod);
        answer = co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowAsCapabilityFailure(failure);
    }
    // Stands outside the try: a bad answer already throws a capability failure with its own code
    // and needs no conversion.
    co_return MacosSystemVoiceCatalogAdapter::parseVoices(answer);
}

// One watch: the first list, then one load per change event, in order, until cancelled or ended.
class ChannelVoiceCatalogWatch final : public VoiceCatalogWatch,
                                       public std::enable_shared_from_this<ChannelVoiceCatalogWatch> {
public:
    ChannelVoiceCatalogWatch(MethodChannel channel, EventChannel changes, VoiceCatalogWatchListener listener)
        : channel_(std::move(channel)), changes_(std::move(changes)), listener_(std::move(listener)) {}

    // Needs an owning shared pointer to exist already, so it can't be called from the constructor.
    // The coroutine keeps its own pointer, and the watch lives at least until the first load is
    // done.
    void start() { run(shared_from_this()).ignore(); }

    // Can be called repeatedly and at any stage; before the first list there is no subscription to
    // cancel. A load already under way isn't aborted, but its outcome is dropped when it returns
    // and finds active_ false.
    void cancel() override {
        active_ = false;
        if (subscription_) {
            subscription_->cancel();
            subscription_.reset();
        }
        pendingTriggers_.clear();
    }

private:
    static Future<void> run(std::shared_ptr<ChannelVoiceCatalogWatch> self) {
        try {
            const auto voices = co_await loadVoices(self->channel_, std::nullopt);
            // The watch may have been cancelled during the load; the listener must then hear
            // nothing more.
            if (!self->active_) {
                co_return;
            }
            // Inside the try, so an exception from the listener also ends the watch through
            // fail().
            self->listener_.onVoices(voices);
        } catch (...) {
            self->fail(std::current_exception());
            co_return;
        }
        // The watch owns the subscription and with it these callbacks, so a shared pointer in them
        // would keep the watch alive in a cycle.
        const std::weak_ptr<ChannelVoiceCatalogWatch> weak = self;
        self->subscription_ = self->changes_.receiveBroadcastStream().listen(
            [weak](const ChannelValue& event) {
                if (auto watch = weak.lock()) {
                    watch->changed(event);
                }
            },
            [weak](std::exception_ptr error) {
                if (auto watch = weak.lock()) {
                    try {
                        // Thrown and caught at once, because the conversion works by rethrowing;
                        // fail() then receives the capability failure and not the raw channel
                        // error.
                        rethrowAsCapabilityFailure(error);
                    } catch (...) {
                        watch->fail(std::current_exception());
                    }
                }
            },
            [weak]() {
                // The test of active_ prevents a second onDone when the stream closes after a
                // failure or a cancel has already ended the watch.
                if (auto watch = weak.lock(); watch && watch->active_) {
                    watch->cancel();
                    watch->listener_.onDone();
                }
            });
    }

    void changed(const ChannelValue& event) {
        if (!active_) {
            return;
        }
        if (!event.isString() || (event.asString() != QLatin1String("didBecomeActive") &&
                                  event.asString() != QLatin1String("availableVoicesDidChange"))) {
            // An unknown event ends the watch, and triggers still queued are dropped with it by
            // cancel().
            fail(std::make_exception_ptr(ExternalCapabilityFailure(MacosSystemVoiceCatalogAdapter::invalidChangeCode)));
            return;
        }
        // Equal triggers aren't merged: three events during one load lead to three more loads, in
        // the order they came.
        pendingTriggers_.push_back(event.asString());
        // A running loop picks up the new trigger itself; starting another would let two loads
        // overlap and their lists arrive out of order.
        if (!loading_) {
            loadPending(shared_from_this()).ignore();
        }
    }

    static Future<void> loadPending(std::shared_ptr<ChannelVoiceCatalogWatch> self) {
        self->loading_ = true;
        while (self->active_ && !self->pendingTriggers_.empty()) {
            // Copied before the pop, which destroys the element in the queue.
            const QString trigger = self->pendingTriggers_.front();
            self->pendingTriggers_.pop_front();
            std::exception_ptr failure;
            InstalledVoices voices;
            try {
                voices = co_await loadVoices(self->channel_, trigger);
            } catch (...) {
                failure = std::current_exception();
            }
            // After a cancel during the load, neither the list nor its failure is reported.
            if (!self->active_) {
                break;
            }
            if (failure) {
                self->fail(failure);
                break;
            }
            self->listener_.onVoices(voices);
        }
        // Reached when the queue is empty and after either break. Left true, it would make
        // changed() queue later triggers that no loop loads.
        self->loading_ = false;
    }

    // Reports one error at most: the first call clears active_, and later ones return at once.
    void fail(std::exception_ptr error) {
        if (!active_) {
            return;
        }
        // Ends the watch before the callbacks run, so a listener that calls cancel() from onError
        // finds it already stopped. The listener gets onError first and then onDone.
        cancel();
        listener_.onError(error);
        listener_.onDone();
    }

    MethodChannel channel_;
    EventChannel changes_;
    VoiceCatalogWatchListener listener_;
    // Empty until the first list has been delivered, and again after a cancel.
    std::optional<ChannelSubscription> subscription_;
    std::deque<QString> pendingTriggers_;
    bool loading_ = false;
    bool active_ = true;
};

// A non-blank text of an entry, trimmed.
QString requiredText(const ChannelMap& entry, const char* key) {
    const ChannelValue* value = entry.find(QString::fromLatin1(key));
    // A missing key, a value that isn't text and a blank text all give the same code, so the error
    // doesn't tell which field was at fault.
    if (value == nullptr || !value->isString() || trim(value->asString()).isEmpty()) {
        throw ExternalCapabilityFailure(MacosSystemVoiceCatalogAdapter::invalidCode);
    }
    return trim(value->asString());
}

}  // namespace

MacosSystemVoiceCatalogAdapter::MacosSystemVoiceCatalogAdapter(ChannelRegistry& registry)
    : channel_(QStringLiteral("quorbel/system_voice_catalog"), registry), changes_(changesChannelName, registry) {}

Future<InstalledVoices> MacosSystemVoiceCatalogAdapter::refreshInstalledVoices() {
    // Sends its own trigger text, which is not among the events a watch accepts from the changes
    // channel.
    return loadVoices(channel_, QStringLiteral("manualRefresh"));
}

std::shared_ptr<VoiceCatalogWatch> MacosSystemVoiceCatalogAdapter::watchInstalledVoices(
    VoiceCatalogWatchListener listener) {
    // The watch's stream callbacks refer to it weakly, so between loads they don't keep it alive;
    // the caller has to hold the returned pointer for as long as it wants updates.
    auto watch = std::make_shared<ChannelVoiceCatalogWatch>(channel_, changes_, std::move(listener));
    watch->start();
    return watch;
}

Future<void> MacosSystemVoiceCatalogAdapter::openDownloadSettings() {
    std::exception_ptr failure;
    try {
        co_await channel_.invokeMethod(QStringLiteral("openDownloadSettings"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowAsCapabilityFailure(failure);
    }
}

InstalledVoices MacosSystemVoiceCatalogAdapter::parseVoices(const ChannelValue& answer) {
    // No list at all (nothing, a map, a text) is a missing catalogue; a list with a bad entry is
    // an invalid one.
    if (!answer.isList()) {
        throw ExternalCapabilityFailure(missingCode);
    }
    // Both groups are built up locally, so a bad entry anywhere discards the voices read before
    // it. An empty list is valid and gives no voices.
    InstalledVoices voices;
    // Holds trimmed ids of healthy and damaged voices alike: " anna " and "anna" count as the same
    // id and fail the answer, even if just one of them is damaged.
    QSet<QString> ids;
    for (const ChannelValue& item : answer.asList()) {
        if (!item.isMap()) {
            throw ExternalCapabilityFailure(invalidCode);
        }
        const ChannelMap& entry = item.asMap();
        const QString id = requiredText(entry, "id");
        const QString name = requiredText(entry, "name");
        const QString locale = requiredText(entry, "locale");
        const ChannelValue gender = entry.value(QStringLiteral("gender"));
        const ChannelValue quality = entry.value(QStringLiteral("quality"));
        // Looked up by pointer to tell an absent key, which means not damaged, from a present
        // value that isn't a bool, which fails the answer.
        const ChannelValue* damaged = entry.find(QStringLiteral("damaged"));
        if (damaged != nullptr && !damaged->isBool()) {
            throw ExternalCapabilityFailure(invalidCode);
        }
        // A quality that isn't text becomes an empty optional here and is refused below together
        // with an unknown name.
        const std::optional<VoiceQuality> parsedQuality =
            quality.isString() ? voiceQualityFromWireName(quality.asString()) : std::nullopt;
        if (!gender.isString() ||
            (gender.asString() != QLatin1String("female") && gender.asString() != QLatin1String("male")) ||
            !parsedQuality || ids.contains(id)) {
            throw ExternalCapabilityFailure(invalidCode);
        }
        // Read the quality back by value rather than through the optional: g++ 12 at -O3 cannot see that
        // the check above guards it and rejects the build as a possibly uninitialised read.
        VoiceQuality voiceQuality = VoiceQuality::basic;
        for (const VoiceQuality candidate : allVoiceQualities) {
            if (parsedQuality == candidate) {
                voiceQuality = candidate;
            }
        }
        ids.insert(id);
        (damaged != nullptr && damaged->asBool() ? voices.damaged : voices.voices)
            .emplace_back(id, name, locale,
                            gender.asString() == QLatin1String("female") ? TutorVoiceGender::female
                                                                         : TutorVoiceGender::male,
                            voiceQuality);
    }
    return voices;
}

}  // namespace quorbel

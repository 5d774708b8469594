#pragma once

#include "foundation/async/broadcast_stream.h"
#include "foundation/async/change_notifier.h"
#include "foundation/async/scheduler.h"
#include "foundation/errors/errors.h"
#include "product/interfaces/daily_usage_sink.h"
#include "product/models/daily_usage_view.h"
#include "product/language_model/local_clock.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace quorbel {

// A send or translation was refused because the daily allowance is used up.
class DailyLimitBlockedException : public Failure {
public:
    DailyLimitBlockedException() : Failure(QStringLiteral("DailyLimitBlockedException")) {}
    QString typeName() const override { return QStringLiteral("DailyLimitBlockedException"); }
    QString text() const override { return QStringLiteral("DailyLimitBlockedException"); }
};

// The application's picture of the worker's daily allowance for the current local day, fed by the
// worker client. It keeps no file: a run knows nothing until the first worker answer. While
// somebody listens, a timer clears the picture at local midnight; without listeners, `view()` and
// the next report notice the new day themselves.
//
// Listen through this class's own addListener/removeListener: they arm and cancel the midnight
// timer.
class DailyUsageLimit final : public ChangeNotifier, public DailyUsageSink {
public:
    // A payload-free event: the indicator just became low for the first time today.
    struct LowTimeNotice {};

    explicit DailyUsageLimit(LocalClock clock = LocalClock());
    ~DailyUsageLimit() override;

    void remainingSecondsObserved(int seconds, const std::optional<QString>& day) override;
    void limitReached(DailyLimitScope scope) override;

    // Today's picture; the empty view when what is stored belongs to another day.
    DailyUsageView view() const;

    // One event per day when the indicator first turns low, delivered synchronously before the
    // listeners are notified.
    BroadcastStream<LowTimeNotice>& lowTimeNotices() { return lowTimeNotices_; }

    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);

    // Puts the limit into a given state for a visual capture of the conversation screen: no
    // clamping, no low-time notice; seconds 0 without a scope block the device.
    void seedControlledCapture(int seconds, std::optional<DailyLimitScope> scope = std::nullopt);

    bool hasMidnightTimer() const { return midnightTimer_.isActive(); }

private:
    void resetIfNotToday(const QString& today);
    void reset();
    void afterChange();
    void scheduleMidnightTimer();
    void midnightReached();

    LocalClock clock_;
    std::optional<QString> day_;
    std::optional<int> remainingSeconds_;
    std::optional<DailyLimitScope> scope_;
    bool lowTimeNoticeSent_ = false;
    TimerHandle midnightTimer_;
    BroadcastStream<LowTimeNotice> lowTimeNotices_{StreamDelivery::synchronous};
};

}  // namespace quorbel

#include "product/screens/shell/first_screen_fonts.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/application/interface_locale.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace quorbel {
namespace {

// Turns of the loop until `done` completes (bounded by a generous wall-clock limit, never by
// a short one): each turn processes what is pending once.
int turnsUntil(const Future<void>& done, VirtualScheduler& scheduler) {
    int turns = 0;
    QElapsedTimer waited;
    waited.start();
    while (!done.isCompleted() && waited.elapsed() < 30'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        scheduler.flushMicrotasks();
        ++turns;
    }
    return turns;
}

TEST(FirstScreenFontsTest, TheTextsAreLaidOutOnePerTurnAndTheWarmingEnds) {
    VirtualScheduler scheduler;
    installInterfaceLocale(LocaleId(QStringLiteral("en")));
    std::vector<TextSpan> texts = firstScreenTexts();
    ASSERT_GE(texts.size(), 3u);
    const std::size_t count = texts.size();

    Future<void> warming = warmFonts(std::move(texts));
    EXPECT_FALSE(warming.isCompleted());
    const int turns = turnsUntil(warming, scheduler);
    ASSERT_TRUE(warming.isCompleted());
    EXPECT_FALSE(warming.hasError());
    // Every text on a turn of its own.
    EXPECT_GE(turns, static_cast<int>(count));

    Future<void> nothing = warmFonts({});
    turnsUntil(nothing, scheduler);
    EXPECT_TRUE(nothing.isCompleted());
}

}  // namespace
}  // namespace quorbel

// The conversation history of 10,000 exchanges with its real rows (learner bubble, tutor turn with
// correction notes on every other reply and a dialect note on every fifth), in the windowed history
// list at 900 x 700, painted into an offscreen image as a frame would be:
//
//   BM_ScrollHistoryOnePage   one Page Down: the rows coming into view built and measured, those
//                             leaving released, the window painted; the history is walked from top
//                             to bottom page by page, so every iteration meets rows it never built.
//                             Its counters give the median and worst of each page: `frame` (the
//                             scroll with the rows coming into view built and measured, and the
//                             window painted), split into `scroll` and `paint`; `after` all the work
//                             queued after the frame (the margin built, rows released), which runs
//                             in `step`s, one turn of the event loop each, between frames
//   BM_PaintHistoryFrame      the same view painted again with nothing built: painting's share
//   BM_AppendTutorTurn        a committed exchange appended to the open history, as the screen does it:
//                             the row keys made for all turns, the list told, the new row built and
//                             measured at the end, the view painted
#include "foundation/async/virtual_scheduler.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/screens/conversation/conversation_history_list.h"
#include "product/screens/conversation/history_items.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <memory>
#include <vector>

namespace quorbel {
namespace {

constexpr int kTurns = 10'000;

ConversationTurn exchange(int number) {
    TutorReplyFields fields;
    fields.reply = QStringLiteral("That sounds like a lovely weekend by the sea. What did you enjoy most on day %1?").arg(number);
    if (number % 2 == 0) {
        fields.correctionKind = number % 4 == 0 ? CorrectionKind::grammar : CorrectionKind::natural;
        fields.correctionEnglishForm = QStringLiteral("Last weekend I went to the seaside.");
        fields.correctionExplanation = QStringLiteral("Для законченного действия нужно прошедшее время: went, а не go.");
    }
    if (number % 5 == 0) {
        fields.dialectDifferences = ImmutableList<DialectDifference>(
            {DialectDifference(QStringLiteral("vacation"), QStringLiteral("holiday"), DialectDifferenceKind::word,
                               QStringLiteral("Отдых от работы или учёбы."))});
    }
    return ConversationTurn::exchange(QStringLiteral("turn-%1").arg(number),
                                      QStringLiteral("Last weekend I go to the seaside with my family and we eat fish."),
                                      TutorReply(std::move(fields)), LearnerInputChannel::typed);
}

struct History {
    std::shared_ptr<std::vector<ConversationTurn>> turns = std::make_shared<std::vector<ConversationTurn>>();
    HistoryItemActions actions;
    HistoryTranslations translations;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ConversationHistoryList* list = nullptr;
    QImage frame{QSize(900, 700), QImage::Format_ARGB32_Premultiplied};

    explicit History(int count) {
        turns->reserve(static_cast<std::size_t>(count) + 2048);
        for (int i = 0; i < count; ++i) {
            turns->push_back(exchange(i));
        }
        actions.onReplayText = [](QString) {};
        actions.onReplayCorrection = [](QString, CorrectionKind) {};
        actions.onStartTraining = [](QString) {};
        // The list inside a window, as on the screen.
        list = new ConversationHistoryList(window.get());
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(900, 700);
        list->setGeometry(0, 0, 900, 700);
        window->show();
        tell();
    }

    // What the screen does on every change of the conversation: the list learns the count and how to
    // key an item; keys are asked for only near the view.
    void tell() {
        ConversationHistoryList::Items items;
        items.count = static_cast<int>(turns->size());
        items.key = [turns = turns, translations = translations](int i) {
            const ConversationTurn& turn = (*turns)[static_cast<std::size_t>(i)];
            return QStringLiteral("turn|") + turn.id() + tutorTurnStateKey(turn, translations);
        };
        items.estimate = [](int, int) { return 260; };
        items.build = [turns = turns, actions = actions, translations = translations](int i) {
            return buildExchangeItem((*turns)[static_cast<std::size_t>(i)], true, actions, translations);
        };
        list->setItems(std::move(items));
    }

    void paint() {
        list->render(&frame);
        QApplication::processEvents();
    }

    // Painted, and everything queued after the frame done.
    void settle() {
        window->repaint();
        while (list->hasPendingWork()) {
            QApplication::processEvents();
        }
        QApplication::processEvents();
    }
};

double medianMs(std::vector<qint64> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : static_cast<double>(values[values.size() / 2]) / 1e6;
}

double worstMs(const std::vector<qint64>& values) {
    return values.empty() ? 0.0 : static_cast<double>(*std::max_element(values.begin(), values.end())) / 1e6;
}

void BM_ScrollHistoryOnePage(benchmark::State& state) {
    History history(kTurns);
    QScrollBar* bar = history.list->verticalScrollBar();
    bar->setValue(0);
    history.settle();
    std::vector<qint64> frames;
    std::vector<qint64> scrolls;
    std::vector<qint64> paints;
    std::vector<qint64> afters;
    std::vector<qint64> steps;
    qint64 stepCount = 0;
    for (auto _ : state) {
        if (bar->value() >= bar->maximum()) {
            state.PauseTiming();
            bar->setValue(0);
            history.settle();
            state.ResumeTiming();
        }
        QElapsedTimer clock;
        clock.start();
        bar->setValue(bar->value() + bar->pageStep());
        const qint64 scrolled = clock.nsecsElapsed();
        // The frame as the window paints it after an input event.
        history.window->repaint();
        const qint64 painted = clock.nsecsElapsed();
        // What the list left for after the frame, one turn of the event loop at a time, as it runs
        // between frames.
        while (history.list->hasPendingWork()) {
            QElapsedTimer step;
            step.start();
            QApplication::processEvents();
            steps.push_back(step.nsecsElapsed());
            ++stepCount;
        }
        QApplication::processEvents();
        const qint64 done = clock.nsecsElapsed();
        frames.push_back(painted);
        scrolls.push_back(scrolled);
        paints.push_back(painted - scrolled);
        afters.push_back(done - painted);
    }
    state.counters["built"] = history.list->builtCount();
    // A page's frame: the scroll with the items coming into view built and measured, and the
    // window painted. The work after it runs in steps between frames; a step is what the next frame
    // may have to wait for.
    state.counters["frameMedianMs"] = medianMs(frames);
    state.counters["frameWorstMs"] = worstMs(frames);
    state.counters["scrollMedianMs"] = medianMs(scrolls);
    state.counters["scrollWorstMs"] = worstMs(scrolls);
    state.counters["paintMedianMs"] = medianMs(paints);
    state.counters["paintWorstMs"] = worstMs(paints);
    state.counters["afterMedianMs"] = medianMs(afters);
    state.counters["afterWorstMs"] = worstMs(afters);
    state.counters["stepMedianMs"] = medianMs(steps);
    state.counters["stepWorstMs"] = worstMs(steps);
    state.counters["stepsPerPage"] = static_cast<double>(stepCount) / static_cast<double>(std::max<std::size_t>(1, frames.size()));
}
// QUORBEL_SCROLL_PAGES sets the pages scrolled (fewer for a run under a profiler).
BENCHMARK(BM_ScrollHistoryOnePage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qEnvironmentVariableIsSet("QUORBEL_SCROLL_PAGES") ? qEnvironmentVariableIntValue("QUORBEL_SCROLL_PAGES") : 300);

// The share of painting alone in a frame: the same view painted again, nothing built.
void BM_PaintHistoryFrame(benchmark::State& state) {
    History history(kTurns);
    QScrollBar* bar = history.list->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    history.paint();
    for (auto _ : state) {
        history.paint();
    }
}
BENCHMARK(BM_PaintHistoryFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_AppendTutorTurn(benchmark::State& state) {
    History history(kTurns);
    QScrollBar* bar = history.list->verticalScrollBar();
    bar->setValue(bar->maximum());
    history.paint();
    int next = kTurns;
    for (auto _ : state) {
        history.turns->push_back(exchange(next++));
        history.tell();
        // The end follower keeps a view that was at the end there.
        bar->setValue(bar->maximum());
        history.paint();
    }
    state.counters["turns"] = static_cast<double>(history.turns->size());
    state.counters["atEnd"] = bar->value() == bar->maximum() ? 1 : 0;
}
BENCHMARK(BM_AppendTutorTurn)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    quorbel::VirtualScheduler clock;
    quorbel::ProductFonts::registerAll(quorbel::AssetLocator::standard());
    (void)quorbel::loadSharedEnglishTexts(quorbel::AssetLocator::standard());
    clock.flushMicrotasks();
    quorbel::installInterfaceLocale(quorbel::LocaleId(QStringLiteral("en")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

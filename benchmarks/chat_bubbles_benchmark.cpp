// A conversation screen's worth of chat bubbles: 200 messages of mixed-script text (English with
// Japanese, Russian, Hindi, Chinese, Korean and Thai quoted in it, some in several paragraphs),
// laid out at a history's width and painted into an offscreen window image, next to bare
// QTextLayouts of the same paragraphs in the same font, line height and width.
//
//   BM_LearnerBubbles       200 learner bubbles built, laid out (height at the width, placed) and painted
//   BM_TutorBubbles         the same with tutor bubbles, whose listen and translate actions are widgets too
//   BM_BareTextLayout       the same paragraphs as QTextLayouts: shaped, broken into lines, drawn
//   BM_LearnerBubblesRelayout / BM_BareTextRelayout
//                           an existing screen at a new width: lines broken again and painted

#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/language_model/tutor_reply/reply_paragraphs.h"
#include "product/widgets/chat/conversation_bubbles.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <memory>
#include <vector>

namespace quorbel {
namespace {

// Sets both the number of texts that messages() returns and the number of bubbles each loop
// builds. The loops index texts[i] up to this count, so the two must stay equal.
constexpr int bubbleCount = 200;
// Width in pixels given to the bubbles. The bare layouts derive their text width from it, so the
// two sides stay comparable only while they share this value.
constexpr int historyWidth = 900;

// Six messages, taken in turn. Blank lines separate paragraphs: the Chinese one has two, the Thai
// one three, and the others one each.
const char16_t* const samples[] = {
    u"In Japanese you would say 「ありがとうございます」, and in Russian «спасибо» - both mean thank you.",
    u"Нет, «I am agree» звучит неправильно. Say \"I agree\" instead - it is simpler and correct.",
    u"Good question! धन्यवाद means thank you in Hindi, and you can answer with \"You're welcome\".",
    u"My colleague wrote 我们明天开会 in the chat, so I answered: \"Sure, see you at the meeting tomorrow.\"\n\n"
    u"Was that the right thing to say?",
    u"안녕하세요 is hello in Korean. In English, a friendly \"Hi there!\" works in most situations.",
    u"I visited Bangkok last year and learned สวัสดี, but my English is still better than my Thai!\n\n"
    u"What places would you recommend for my next trip?\n\nI like quiet beaches.",
};

// Cycles through the samples and adds the index, so no two messages are the same string: message 7
// is the second sample (7 % 6 = 1) followed by " (7)".
QStringList messages() {
    QStringList texts;
    for (int i = 0; i < bubbleCount; ++i) {
        texts.append(QString::fromUtf16(samples[static_cast<std::size_t>(i) % std::size(samples)]) + QStringLiteral(" (%1)").arg(i));
    }
    return texts;
}

// The fill is needed because a new QImage holds undefined pixels. Each benchmark makes one image
// before its loop and paints over it in every iteration.
QImage windowImage() {
    QImage window(QSize(1440, 1004), QImage::Format_ARGB32_Premultiplied);
    window.fill(QColor::fromRgba(0xFFF4EFE6));
    return window;
}

// Lays out and paints widgets that are never shown. The height has to be asked first, because the
// geometry set from it is what render() then draws.
template <typename Bubble>
void layOutAndPaint(std::vector<std::unique_ptr<Bubble>>& bubbles, QImage& window, int width) {
    QPainter painter(&window);
    int y = 0;
    for (auto& bubble : bubbles) {
        const int height = bubble->heightForWidth(width);
        bubble->setGeometry(0, 0, width, height);
        // The top edge moves down 20 px per bubble and wraps at 900, so bubble 45 starts at 0
        // again and every bubble starts inside the 1004 px high image. Bubbles overlap, and what
        // passes the lower edge is clipped. An empty region means the whole widget.
        bubble->render(&painter, QPoint(16, y % 900), QRegion(), QWidget::DrawChildren);
        y += 20;
    }
}

// The bubbles are created and destroyed inside the timed loop, so an iteration pays for
// construction, layout, painting and destruction. Texts and image are prepared outside it.
void BM_LearnerBubbles(benchmark::State& state) {
    const QStringList texts = messages();
    QImage window = windowImage();
    for (auto _ : state) {
        std::vector<std::unique_ptr<LearnerBubble>> bubbles;
        bubbles.reserve(bubbleCount);
        for (int i = 0; i < bubbleCount; ++i) {
            bubbles.push_back(std::make_unique<LearnerBubble>(QStringLiteral("m-%1").arg(i), texts[i]));
        }
        layOutAndPaint(bubbles, window, historyWidth);
        // The painter has ended by now, as it is local to layOutAndPaint(). constBits() reads the
        // pixels without detaching the image, which bits() could do.
        benchmark::DoNotOptimize(window.constBits());
    }
    // Counts bubbles rather than screens, so the reported rate is bubbles per second.
    state.SetItemsProcessed(state.iterations() * bubbleCount);
}
BENCHMARK(BM_LearnerBubbles)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_TutorBubbles(benchmark::State& state) {
    const QStringList texts = messages();
    QImage window = windowImage();
    for (auto _ : state) {
        std::vector<std::unique_ptr<TutorBubble>> bubbles;
        bubbles.reserve(bubbleCount);
        for (int i = 0; i < bubbleCount; ++i) {
            // Every bubble gets its own key and translation id, such as "t-5" and
            // "t-5-translation". The callbacks are empty because nothing here presses the actions.
            bubbles.push_back(std::make_unique<TutorBubble>(TutorBubbleOptions{
                .key = QStringLiteral("t-%1").arg(i), .text = texts[i], .onReplay = [] {},
                .translationId = QStringLiteral("t-%1-translation").arg(i), .onTranslate = [] {}}));
        }
        layOutAndPaint(bubbles, window, historyWidth);
        benchmark::DoNotOptimize(window.constBits());
    }
    state.SetItemsProcessed(state.iterations() * bubbleCount);
}
BENCHMARK(BM_TutorBubbles)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The bare layout of one message: its paragraphs in the bubble's font, lines of 15 × 1.55.
struct BareMessage {
    // Held by pointer because a QTextLayout can be neither copied nor moved, while a vector has to
    // move its elements when it grows.
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
};

// A QFont carries size and weight but no line height, so breakLines() applies the 1.55 itself.
QFont bubbleFont() {
    return R12Typography::of().english(TextStyle().withSize(15).withWeight(400).withHeight(1.55)).font();
}

// Drops any earlier lines first, so the same call serves a first layout and a later one at another
// width.
void breakLines(BareMessage& message, qreal width) {
    for (auto& layout : message.paragraphs) {
        layout->clearLayout();
        layout->beginLayout();
        qreal y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y + (15 * 1.55 - line.height()) / 2));
            y += 15 * 1.55;
        }
        layout->endLayout();
    }
}

// Needs breakLines() to have run on every message, since a layout without lines draws nothing and
// has no height.
void draw(std::vector<BareMessage>& messages, QImage& window) {
    QPainter painter(&window);
    painter.setPen(QColor::fromRgba(0xFFFDFBF7));
    int y = 0;
    for (BareMessage& message : messages) {
        qreal top = 0;
        for (auto& layout : message.paragraphs) {
            // 16 is the left offset the bubbles are painted at, and 18 is the text's inset, half
            // of the 36 taken off the text width. The top wraps at 900 as it does for the bubbles.
            layout->draw(&painter, QPointF(16 + 18, y % 900 + 14 + top));
            top += layout->boundingRect().height() + 8;
        }
        y += 20;
    }
}

// Returns one entry per text, at the same index. The layouts only hold their paragraph and font
// here; shaping and line breaking wait for breakLines().
std::vector<BareMessage> bareMessages(const QStringList& texts) {
    const QFont font = bubbleFont();
    std::vector<BareMessage> all(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        for (const QString& paragraph : tutorReplyParagraphs(texts[i])) {
            auto layout = std::make_unique<QTextLayout>(paragraph, font);
            all[static_cast<std::size_t>(i)].paragraphs.push_back(std::move(layout));
        }
    }
    return all;
}

void BM_BareTextLayout(benchmark::State& state) {
    const QStringList texts = messages();
    QImage window = windowImage();
    // 900 × 0.8 − 36 = 684 px.
    const qreal textWidth = historyWidth * 0.8 - 36;
    for (auto _ : state) {
        std::vector<BareMessage> all = bareMessages(texts);
        for (BareMessage& message : all) {
            breakLines(message, textWidth);
        }
        draw(all, window);
        benchmark::DoNotOptimize(window.constBits());
    }
    state.SetItemsProcessed(state.iterations() * bubbleCount);
}
BENCHMARK(BM_BareTextLayout)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Builds the bubbles once, before the loop, so construction stays out of the timing.
void BM_LearnerBubblesRelayout(benchmark::State& state) {
    const QStringList texts = messages();
    QImage window = windowImage();
    std::vector<std::unique_ptr<LearnerBubble>> bubbles;
    for (int i = 0; i < bubbleCount; ++i) {
        bubbles.push_back(std::make_unique<LearnerBubble>(QStringLiteral("m-%1").arg(i), texts[i]));
    }
    int width = historyWidth;
    for (auto _ : state) {
        // Switches between 860 and 900, starting with 860, so each iteration differs in width from
        // the one before and the lines have to be broken again.
        width = width == historyWidth ? historyWidth - 40 : historyWidth;
        layOutAndPaint(bubbles, window, width);
        benchmark::DoNotOptimize(window.constBits());
    }
    state.SetItemsProcessed(state.iterations() * bubbleCount);
}
BENCHMARK(BM_LearnerBubblesRelayout)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Keeps its layouts across iterations and breaks them at text widths of 652 and 684 px in turn.
void BM_BareTextRelayout(benchmark::State& state) {
    std::vector<BareMessage> all = bareMessages(messages());
    QImage window = windowImage();
    int width = historyWidth;
    for (auto _ : state) {
        width = width == historyWidth ? historyWidth - 40 : historyWidth;
        for (BareMessage& message : all) {
            breakLines(message, width * 0.8 - 36);
        }
        draw(all, window);
        benchmark::DoNotOptimize(window.constBits());
    }
    state.SetItemsProcessed(state.iterations() * bubbleCount);
}
BENCHMARK(BM_BareTextRelayout)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace quorbel

// The order matters: the platform must be chosen before QApplication is built, and fonts can be
// registered only once it exists. Fonts and locale are in place before a benchmark builds its
// first bubble.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    quorbel::ProductFonts::registerAll(quorbel::AssetLocator::standard());
    quorbel::installInterfaceLocale(quorbel::LocaleId(QStringLiteral("en")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A screenful of text: 200 items in the scripts the interface meets (Latin, Cyrillic, Japanese,
// Chinese, Thai, Devanagari, Korean, and emoji among them), each in the learner face of its
// language, laid out at a card's width with a two-line limit and painted into an offscreen window
// image. The whole of it should stay well inside a 60 Hz frame (under 4 ms).
//
//   BM_LayOutAndPaint   building, laying out and painting all 200 (a screen shown for the first time)
//   BM_LayOut           building and laying out only
//   BM_Paint            painting 200 items already laid out (a repaint of an unchanged screen)
//   BM_TextWidgets      200 new text components through what a window's layout asks of them before
//                       the first paint (size hints, height at the width, twice) and their paint

#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/widgets/shared/text/keep_all.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/text/text_layout.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

namespace quorbel {
namespace {

struct Sample {
    const char* language;
    const char* script;
    const char16_t* text;
};

// Sentences of the kind the screens show: tutor lines, hints, names, buttons.
const Sample samples[] = {
    {"en", "", u"Good morning! What did you do before our conversation today?"},
    {"en", "", u"Each one leads the conversation in their own way - pick the one you feel most comfortable with."},
    {"pl", "", u"Dzień dobry! Co robiłeś przed naszą rozmową? Opowiedz mi o swoim poranku."},
    {"de", "", u"Die Spracherkennung funktioniert. Jetzt prüfen wir die Stimme."},
    {"ru", "", u"Выберите своего наставника - каждый ведёт разговор по-своему."},
    {"uk", "", u"Мікрофон працює. Тепер перевіримо розпізнавання мовлення англійською."},
    {"ja", "", u"チューターを選んでください。それぞれが自分のやり方で会話を進めます。"},
    {"zh", "", u"选择你的导师。每位导师都会用自己的方式引导对话。"},
    {"zh", "Hant", u"選擇你的導師。每位導師都會用自己的方式引導對話。"},
    {"th", "", u"เลือกติวเตอร์ของคุณ แต่ละคนจะนำบทสนทนาในแบบของตัวเอง"},
    {"hi", "", u"अपना ट्यूटर चुनें - हर कोई बातचीत को अपने तरीके से आगे बढ़ाता है।"},
    {"ko", "", u"튜터를 선택하세요. 각 튜터는 자신만의 방식으로 대화를 이끕니다."},
    {"en", "", u"Great job! 🎉 Your microphone works 🎙️ - English US 🇺🇸 and English UK 🇬🇧"},
    {"vi", "", u"Chọn gia sư của bạn - mỗi người dẫn dắt cuộc trò chuyện theo cách riêng."},
    {"el", "", u"Επιλέξτε τον δάσκαλό σας - ο καθένας οδηγεί τη συζήτηση με τον δικό του τρόπο."},
    {"es", "", u"¿Qué hiciste antes de nuestra conversación de hoy? ¡Cuéntamelo! 😊"},
};

constexpr int itemCount = 200;
constexpr qreal itemWidth = 320;
constexpr int columns = 4;

struct Item {
    TextSpan span;
    TextLayoutOptions options;
};

std::vector<Item> screenItems() {
    std::vector<Item> items;
    items.reserve(itemCount);
    for (int i = 0; i < itemCount; ++i) {
        const Sample& sample = samples[static_cast<std::size_t>(i) % std::size(samples)];
        const LocaleId locale(QString::fromLatin1(sample.language), QString::fromLatin1(sample.script));
        const qreal size = 13 + (i % 4);  // 13 to 16, as hints, body and titles vary
        const TextStyle style = R12Typography(locale).sans(TextStyle().withSize(size).withWeight(i % 3 == 0 ? 600 : 400).withHeight(1.4));
        // Each item its own text, as no two lines on a screen are the same.
        QString text = QString::fromUtf16(sample.text);
        text += QStringLiteral(" %1").arg(i);
        if (QLatin1String(sample.language) == QLatin1String("ko")) {
            text = keepAllKorean(text);
        }
        items.push_back({TextSpan::plain(std::move(text), style),
                         TextLayoutOptions{.overflow = TextOverflow::ellipsis, .maxLines = 2}});
    }
    return items;
}

std::vector<TextLayout> layOut(const std::vector<Item>& items) {
    std::vector<TextLayout> layouts;
    layouts.reserve(items.size());
    for (const Item& item : items) {
        layouts.emplace_back(item.span, item.options);
        layouts.back().layout(itemWidth);
    }
    return layouts;
}

void paint(QImage& window, const std::vector<TextLayout>& layouts) {
    QPainter painter(&window);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const qreal x = 16 + static_cast<qreal>(i % columns) * (itemWidth + 40);
        const qreal y = 8 + static_cast<qreal>(i / columns) * 20;  // overlapping rows: a dense screen
        layouts[i].paint(painter, QPointF(x, y));
    }
}

QImage windowImage() {
    QImage window(QSize(1440, 1004), QImage::Format_ARGB32_Premultiplied);
    window.fill(QColor::fromRgba(0xFFF4EFE6));
    return window;
}

void BM_LayOutAndPaint(benchmark::State& state) {
    const std::vector<Item> items = screenItems();
    // Kept alive, as in a running application: the faces are loaded, only this screen is new.
    const std::vector<TextLayout> warm = layOut(items);
    QImage window = windowImage();
    for (auto _ : state) {
        const std::vector<TextLayout> layouts = layOut(items);
        paint(window, layouts);
        benchmark::DoNotOptimize(window.constBits());
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}
BENCHMARK(BM_LayOutAndPaint)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_LayOut(benchmark::State& state) {
    const std::vector<Item> items = screenItems();
    for (auto _ : state) {
        benchmark::DoNotOptimize(layOut(items));
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}
BENCHMARK(BM_LayOut)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_Paint(benchmark::State& state) {
    const std::vector<TextLayout> layouts = layOut(screenItems());
    QImage window = windowImage();
    for (auto _ : state) {
        paint(window, layouts);
        benchmark::DoNotOptimize(window.constBits());
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}
BENCHMARK(BM_Paint)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_TextWidgets(benchmark::State& state) {
    const std::vector<Item> items = screenItems();
    QImage window = windowImage();
    for (auto _ : state) {
        std::vector<std::unique_ptr<Text>> texts;
        texts.reserve(items.size());
        QPainter painter(&window);
        painter.setRenderHint(QPainter::Antialiasing);
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto& text = texts.emplace_back(std::make_unique<Text>(items[i].span, items[i].options));
            const int width = static_cast<int>(itemWidth);
            for (int pass = 0; pass < 2; ++pass) {
                benchmark::DoNotOptimize(text->sizeHint());
                benchmark::DoNotOptimize(text->minimumSizeHint());
                text->resize(width, text->heightForWidth(width));
            }
            const qreal x = 16 + static_cast<qreal>(i % columns) * (itemWidth + 40);
            const qreal y = 8 + static_cast<qreal>(i / columns) * 20;
            text->currentLayout().paint(painter, QPointF(x, y));
        }
        benchmark::DoNotOptimize(window.constBits());
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}
BENCHMARK(BM_TextWidgets)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace quorbel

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

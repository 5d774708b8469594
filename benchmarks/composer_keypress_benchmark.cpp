// One key press in a conversation composer whose draft holds 9,000 characters (words and spaces,
// about 130 lines at the dock's width), from the key event to the repaint request: the field's
// edit, the draft written back, the composer's derived values, counter and placement. The
// composer stands in a window, held to a dock of 262 px as on a small screen.
//
//   BM_KeypressAtEnd        a letter typed at the end, then erased (two key presses an iteration)
//   BM_KeypressInMiddle     the same with the caret in the middle of the text
//   BM_KeypressAndPaint     a letter typed at the end, then the window's pending paint drawn
//   BM_BareTextEditKeypress the same two keys in a bare text edit of the field's width and font:
//                           what the text engine alone costs

#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/screens/conversation/conversation_composer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextEdit>
#include <QTextCursor>

#include <memory>

namespace quorbel {
namespace {

QString nineThousand() {
    static const char* words[] = {"yesterday", "I", "went", "to", "the", "market", "with", "my", "sister", "and",
                                  "we", "bought", "tomatoes,", "peppers", "and", "a", "very", "big", "pumpkin."};
    QString text;
    for (int i = 0; text.size() < 9000; ++i) {
        text += QString::fromLatin1(words[i % std::size(words)]) + QLatin1Char(' ');
    }
    text = text.left(8999);
    return text;
}

struct Rig {
    std::shared_ptr<ConversationDraft> draft = std::make_shared<ConversationDraft>();
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ConversationComposer* composer = nullptr;
    int changes = 0;

    Rig() {
        draft->setText(nineThousand());
        ConversationComposerInputs in;
        in.controller = draft;
        in.onSend = [] {};
        in.onMicrophonePressed = [] {};
        in.onDraftChanged = [this](const QString&) { ++changes; };
        in.usage = DailyUsageView(std::nullopt, 20 * 60);
        composer = new ConversationComposer(std::move(in), window.get());
        window->resize(1000, 262);
        composer->setGeometry(48, 0, 900, 262);
        window->show();
        composer->field()->setFocus();
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }

    void key(int code, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(composer->field(), &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QApplication::sendEvent(composer->field(), &release);
    }

    void caretAt(int position) {
        QTextCursor cursor = composer->field()->textCursor();
        cursor.setPosition(position);
        composer->field()->setTextCursor(cursor);
    }
};

void typeAndErase(benchmark::State& state, bool middle) {
    Rig rig;
    if (middle) {
        rig.caretAt(4500);
    }
    for (auto _ : state) {
        rig.key(Qt::Key_A, QStringLiteral("a"));
        rig.key(Qt::Key_Backspace, QString());
        benchmark::DoNotOptimize(rig.changes);
    }
    if (rig.draft->text().size() != 8999) {
        state.SkipWithError("the draft did not follow the keys");
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_KeypressAtEnd(benchmark::State& state) { typeAndErase(state, false); }
BENCHMARK(BM_KeypressAtEnd)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_KeypressInMiddle(benchmark::State& state) { typeAndErase(state, true); }
BENCHMARK(BM_KeypressInMiddle)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_KeypressAndPaint(benchmark::State& state) {
    Rig rig;
    bool add = true;
    for (auto _ : state) {
        if (add) {
            rig.key(Qt::Key_A, QStringLiteral("a"));
        } else {
            rig.key(Qt::Key_Backspace, QString());
        }
        add = !add;
        rig.window->repaint();
        benchmark::DoNotOptimize(rig.changes);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeypressAndPaint)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BareTextEditKeypress(benchmark::State& state) {
    QWidget window;
    auto* edit = new QTextEdit(&window);
    edit->setAcceptRichText(false);
    edit->setFrameShape(QFrame::NoFrame);
    edit->document()->setDocumentMargin(0);
    edit->setFont(ComposerTextField(nullptr).font());
    edit->setPlainText(nineThousand());
    window.resize(1000, 262);
    edit->setGeometry(0, 0, 420, 200);
    window.show();
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    const auto key = [edit](int code, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &release);
    };
    for (auto _ : state) {
        key(Qt::Key_A, QStringLiteral("a"));
        key(Qt::Key_Backspace, QString());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_BareTextEditKeypress)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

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

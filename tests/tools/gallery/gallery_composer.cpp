// The conversation composer in each mode and limit state, the sending status, and the usage-limit
// notices.
#include "tests/tools/gallery/gallery_page.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/screens/conversation/conversation_composer.h"
#include "product/screens/conversation/usage_limit_notices.h"

#include <QApplication>
#include <QScrollBar>

#include <cmath>

#include <memory>
#include <vector>

namespace quorbel::gallery {

namespace {

// The left column runs from 40 to 680 and the right one starts at 760. The 80 px between them
// leave room for the status boxes, which start 48 px to the left of the right column, at 712.
constexpr int columnWidth = 640;
constexpr int leftX = 40;
constexpr int rightX = 760;

// The drafts outlive the composers that show them.
struct Drafts : QObject {
    std::vector<std::shared_ptr<ConversationDraft>> list;
};

// The levels stay between 0.15 and 0.95, so no clamp is needed, and the level given with them
// equals that upper bound. For example, i = 0 gives 0.15 and i = 2 about 0.94.
MicrophoneReading speakingReading() {
    QList<double> levels;
    for (int i = 0; i < 20; ++i) {
        levels.push_back(0.15 + 0.8 * std::abs(std::sin(i * 0.7)));
    }
    return MicrophoneReading(levels, 0.95);
}

// Splits the work in two: inputs() gives a sheet a filled set of inputs to alter, and place()
// builds the composer from it and moves the caller's y on. Cases that need another width or a
// widget in between use inputs() alone and place the composer themselves.
class ComposerPlacer {
public:
    // The placer is a local of its sheet function, while the drafts hang on the page as a child
    // object and so remain after the function returns.
    explicit ComposerPlacer(Page* page) : page_(page), drafts_(new Drafts) { drafts_->setParent(page); }

    // Makes a new draft on each call, so no two composers share their text, and stores it in the
    // list that the page owns. The handlers do nothing but are set, so that buttons are not shown
    // without an action by accident.
    ConversationComposerInputs inputs(const QString& text, ComposerMode mode = ComposerMode::idle) {
        auto draft = std::make_shared<ConversationDraft>();
        draft->setText(text);
        drafts_->list.push_back(draft);
        ConversationComposerInputs in;
        in.controller = draft;
        in.mode = mode;
        in.onSend = [] {};
        in.onMicrophonePressed = [] {};
        in.onCancelProfileEdit = [] {};
        return in;
    }

    // Places a composer under a caption; `height` holds it to less room than it would take.
    ConversationComposer* place(const QString& caption, ConversationComposerInputs in, int x, int& y, int height = -1) {
        page_->caption(caption, x, y, columnWidth);
        y += 20;
        auto* composer = new ConversationComposer(std::move(in));
        // Has to be asked for the same width that place() is given below, because the height
        // depends on how the text wraps.
        const int natural = composer->heightForWidth(columnWidth);
        // A limit can lower the height but not raise it: with 170, a composer that wants 300 gets
        // 170 and one that wants 90 keeps 90. Zero or less means no limit.
        const int h = height > 0 ? std::min(height, natural) : natural;
        page_->place(composer, x, y, columnWidth, h);
        // y is the caller's variable, so consecutive calls stack up. From y = 56, a composer 90
        // high has its caption at 56, sits at 76 and leaves y at 188.
        y += h + 22;
        return composer;
    }

    Page* page_;
    Drafts* drafts_;
};

}  // namespace

QWidget* composerModesSheet() {
    auto* page = new Page(QStringLiteral("CONVERSATION COMPOSER - MODES"));
    ComposerPlacer placer(page);
    int y = 56;
    placer.place(QStringLiteral("idle, empty"), placer.inputs({}), leftX, y);
    placer.place(QStringLiteral("idle, typed draft (Clear, counter, send)"),
                 placer.inputs(QStringLiteral("I have been to London twice, and I liked the museums most.")), leftX, y);
    {
        auto in = placer.inputs(QStringLiteral("draft kept"), ComposerMode::recording);
        in.microphoneReading = speakingReading();
        // The words heard so far come in through the conversation state and stay apart from the
        // text already in the draft, so both sources are filled here.
        in.conversationState = ConversationState::withStatus(ConversationStatus::listening,
                                                             QStringLiteral("yesterday I went to"));
        placer.place(QStringLiteral("recording (meter, live counter)"), in, leftX, y);
    }
    placer.place(QStringLiteral("processing"), placer.inputs({}, ComposerMode::processing), leftX, y);
    placer.place(QStringLiteral("awaiting transcript"), placer.inputs({}, ComposerMode::awaitingTranscript), leftX, y);
    placer.place(QStringLiteral("transcribed"),
                 placer.inputs(QStringLiteral("Yesterday I went to the market with my sister."), ComposerMode::transcribed),
                 leftX, y);
    {
        auto in = placer.inputs({});
        in.training = true;
        placer.place(QStringLiteral("training, empty"), in, leftX, y);
    }

    // Starts the right column at the top again; from here on the calls use rightX.
    y = 56;
    {
        auto in = placer.inputs({});
        in.errorText = AppLocalizations::of()->conversationSpeechRecognitionError();
        placer.place(QStringLiteral("speech error"), in, rightX, y);
    }
    {
        QString text;
        // Each word adds six characters, so the loop stops after 1501 words at 9006, and the cut
        // below brings that to 9001. The same text less one character then serves the case of
        // exactly 9,000.
        for (int i = 0; text.size() < 9001; ++i) {
            text += QStringLiteral("word%1 ").arg(i % 10);
        }
        text = text.left(9001);
        auto* composer = placer.place(QStringLiteral("9,001 characters (held to 170 px)"), placer.inputs(text), rightX, y, 170);
        // Shows the end of the text instead of its start. This comes after place(), since the
        // scroll range depends on the size the field has been given.
        composer->field()->verticalScrollBar()->setValue(composer->field()->verticalScrollBar()->maximum());
        placer.place(QStringLiteral("exactly 9,000 characters (held to 150 px)"), placer.inputs(text.left(9000)), rightX, y, 150);
    }
    {
        auto in = placer.inputs(QStringLiteral("Sending this one"));
        in.enabled = false;
        page->caption(QStringLiteral("sending: status over the disabled composer"), rightX, y, columnWidth);
        y += 20;
        // The status box is 48 px wider than the composer on either side, hence the shift to the
        // left and the extra 96 in width.
        auto* status = new SendingStatusComposer(true, false, DailyUsageView());
        page->place(status, rightX - 48, y, columnWidth + 96);
        // The height is read back from the widget, so it has to be placed first. The 4 px keep the
        // status close to the composer it belongs to.
        y += status->height() + 4;
        auto* composer = new ConversationComposer(std::move(in));
        page->place(composer, rightX, y, columnWidth, composer->heightForWidth(columnWidth));
        y += composer->height() + 22;
    }
    {
        auto in = placer.inputs(QStringLiteral("Mia"));
        in.profileEdit = ProfileEdit::name;
        in.inDock = false;
        in.errorText = QStringLiteral("Say just your name, please.");
        page->caption(QStringLiteral("profile edit: name, with an error (own card)"), rightX, y, columnWidth);
        y += 20;
        auto* composer = new ConversationComposer(std::move(in));
        // Outside the dock the composer takes the wider box itself, and its height is measured for
        // that same 736 px.
        page->place(composer, rightX - 48, y, columnWidth + 96, composer->heightForWidth(columnWidth + 96));
    }
    return page;
}

QWidget* composerLimitsSheet() {
    auto* page = new Page(QStringLiteral("CONVERSATION COMPOSER - DAILY LIMITS AND SENDING STATUS"));
    ComposerPlacer placer(page);
    int y = 56;
    // The values are seconds: 25 x 60 + 30 = 1530, then 659, which is one second short of eleven
    // minutes and is captioned as low, then 45, which is less than a minute.
    for (const auto& [caption, seconds] : std::vector<std::pair<QString, int>>{
             {QStringLiteral("25 minutes left (normal chip)"), 25 * 60 + 30},
             {QStringLiteral("10 minutes 59 left (low chip)"), 10 * 60 + 59},
             {QStringLiteral("45 seconds left"), 45}}) {
        auto in = placer.inputs(QStringLiteral("How was your weekend?"));
        in.usage = DailyUsageView(std::nullopt, seconds);
        placer.place(caption, in, leftX, y);
    }
    for (const auto scope : {DailyLimitScope::device, DailyLimitScope::service}) {
        // A scope together with zero seconds stands for a limit that has been reached; the cases
        // above pass nullopt because time is left. The notice and the composer get the same value,
        // so they can't disagree.
        const DailyUsageView usage(scope, 0);
        page->caption(scope == DailyLimitScope::device ? QStringLiteral("device limit reached: notice over the blocked composer")
                                                       : QStringLiteral("service limit reached"),
                      leftX, y, columnWidth);
        y += 20;
        auto* notice = new LimitNotice(usage);
        page->place(notice, leftX, y, columnWidth);
        y += notice->height() + 12;
        auto in = placer.inputs(QStringLiteral("Unsent words stay"));
        in.usage = usage;
        auto* composer = new ConversationComposer(std::move(in));
        page->place(composer, leftX, y, columnWidth, composer->heightForWidth(columnWidth));
        y += composer->height() + 22;
    }
    y = 56;
    {
        page->caption(QStringLiteral("waiting: status alone, with the limit rows above"), rightX, y, columnWidth);
        y += 20;
        // The two flags are the reverse of those in the saving case below, which is what makes
        // this the waiting form.
        auto* status = new SendingStatusComposer(false, true, DailyUsageView(DailyLimitScope::device, 0));
        page->place(status, rightX - 48, y, columnWidth + 96);
        y += status->height() + 22;
    }
    {
        page->caption(QStringLiteral("saving: status with dots, low time above"), rightX, y, columnWidth);
        y += 20;
        auto* status = new SendingStatusComposer(true, false, DailyUsageView(std::nullopt, 4 * 60));
        page->place(status, rightX - 48, y, columnWidth + 96);
        y += status->height() + 22;
    }
    {
        page->caption(QStringLiteral("chips: 31 min 59 s (none), 30 min 59 s, 11 min, 10 min 59 s, 45 s, device spent"),
                      rightX, y, columnWidth);
        y += 20;
        int x = rightX;
        // The times come in close pairs around the steps of the display: 31:59, captioned as
        // having no chip, next to 30:59, and 11:00 next to 10:59.
        for (const DailyUsageView& chip : {DailyUsageView(std::nullopt, 31 * 60 + 59), DailyUsageView(std::nullopt, 30 * 60 + 59), DailyUsageView(std::nullopt, 11 * 60),
                                           DailyUsageView(std::nullopt, 10 * 60 + 59), DailyUsageView(std::nullopt, 45),
                                           DailyUsageView(DailyLimitScope::device, 0)}) {
            auto* indicator = page->place(new TimeLeftIndicator(chip), x, y);
            x += indicator->width() + 24;
            // Checked after each chip, with the limit at 760 + 640 - 160 = 1240. A chip that would
            // start beyond that goes to the start of a new line, 30 px lower.
            if (x > rightX + columnWidth - 160) {
                x = rightX;
                y += 30;
            }
        }
        y += 40;
    }
    page->caption(QStringLiteral("limit notices at 300 px"), rightX, y, columnWidth);
    y += 20;
    auto* narrowDevice = new LimitNotice(DailyUsageView(DailyLimitScope::device, 0));
    page->place(narrowDevice, rightX, y, 300);
    // The offset of 320 leaves 20 px between the two notices of 300.
    page->place(new LimitNotice(DailyUsageView(DailyLimitScope::service, 0)), rightX + 320, y, 300);
    return page;
}

QWidget* composerAwkwardTextSheet() {
    auto* page = new Page(QStringLiteral("CONVERSATION COMPOSER - AWKWARD TEXT"));
    ComposerPlacer placer(page);
    int y = 56;
    QString emoji;
    // The three pictures take turns, 67, 67 and 66 times. In a QString they count 2, 8 and 4
    // units, so the 200 visible signs have a length of 934, which makes a counter based on size()
    // differ from what the eye counts.
    for (int i = 0; i < 200; ++i) {
        emoji += QString::fromUtf8(i % 3 == 0 ? "😀" : i % 3 == 1 ? "👩‍👩‍👧" : "🇯🇵");
    }
    // The long word is 45 letters plus 160 more, 205 without a place to break, so it has to be
    // split inside the word or run out of the field.
    const std::vector<std::pair<QString, QString>> awkward{
        {QStringLiteral("200 emoji"), emoji},
        {QStringLiteral("right to left with English"),
         QString::fromUtf8("مرحبا، هذا نص طويل من اليمين إلى اليسار مع English words في الوسط وبعض الأرقام 123")},
        {QStringLiteral("one very long word"), QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis") +
                                                   QString(160, QLatin1Char('o')) + QStringLiteral(" end")},
        {QStringLiteral("mixed scripts"), QString::fromUtf8("日本語とEnglish, русский текст и 한국어 문장 together")},
    };
    int x = leftX;
    for (const auto& [caption, text] : awkward) {
        // Tested before a composer is placed, so one that starts at 640 or above stays in the left
        // column even if it reaches further down.
        if (y > 640) {
            x = rightX;
            y = 56;
        }
        auto in = placer.inputs(text);
        in.usage = DailyUsageView(std::nullopt, 8 * 60);
        placer.place(caption, in, x, y, 200);
    }
    {
        // Placed by hand, because place() works with the fixed column width. It carries on from
        // the x and y that the loop left behind.
        auto in = placer.inputs(QStringLiteral("narrow: Pneumonoultramicroscopicsilicovolcanoconiosis"));
        in.usage = DailyUsageView(std::nullopt, 30);
        page->caption(QStringLiteral("narrow (420 px, then 340 px recording)"), x, y, columnWidth);
        y += 20;
        auto* composer = new ConversationComposer(std::move(in));
        page->place(composer, x, y, 420, composer->heightForWidth(420));
        y += composer->height() + 22;
        auto recording = placer.inputs(QStringLiteral("narrow"), ComposerMode::recording);
        recording.microphoneReading = speakingReading();
        auto* narrowRecording = new ConversationComposer(std::move(recording));
        page->place(narrowRecording, x, y, 340, narrowRecording->heightForWidth(340));
    }
    return page;
}

}  // namespace quorbel::gallery

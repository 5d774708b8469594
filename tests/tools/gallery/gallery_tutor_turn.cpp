// The tutor turn (correction kinds, dialect notes, translation states, hostile replies) and the
// conversation history's items in each status, in the sheet's interface language.
#include "tests/tools/gallery/gallery_page.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/screens/conversation/conversation_history_list.h"
#include "product/screens/conversation/history_items.h"
#include "product/screens/conversation/tutor_turn.h"
#include "product/services/diagnostics/tutor_reply_failure_diagnostics.h"
#include "product/widgets/chat/stack_column.h"
#include "product/widgets/profile_level/profile_level_choices.h"
#include "product/widgets/shared/work_area/product_scopes.h"

#include <QScrollBar>

namespace quorbel::gallery {

namespace {

// Texts written in the learner's language (the sheet's interface language).
struct LearnerTexts {
    // learnerTexts() fills this struct by position, and all five fields are QStrings, so
    // reordering them still compiles but puts the wrong text on the sheets. Change the order here
    // and in its three returns together.
    QString explanation;
    // Gloss of "fall" / "autumn"; differences() also uses it as filler for the "color" / "colour"
    // entry.
    QString meaning;
    QString meaningFlat;
    QString replyTranslation;
    QString greetingTranslation;
};

// Reads the locale active at the moment of the call, so it has to run while the sheet is being
// built in its own language. The match is by prefix: "ja" and "ja_JP" both give Japanese, and a
// locale that starts with neither "ja" nor "ru" gets the English texts.
LearnerTexts learnerTexts() {
    const QString locale = AppLocalizations::of()->localeName();
    if (locale.startsWith(QStringLiteral("ja"))) {
        return {QString::fromUtf16(u"終わったことには過去形を使います。yesterday があるので go ではなく went です。"),
                QString::fromUtf16(u"夏と冬のあいだの季節です。"),
                QString::fromUtf16(u"集合住宅の中の一世帯分の住まいです。"),
                QString::fromUtf16(u"にぎやかな朝でしたね！市場では何を買いましたか？"),
                QString::fromUtf16(u"こんにちは！今日はどんなことを話しましょうか？")};
    }
    if (locale.startsWith(QStringLiteral("ru"))) {
        return {QString::fromUtf16(u"Для законченного действия нужно прошедшее время: раз есть yesterday, говорим went, а не go."),
                QString::fromUtf16(u"Время года между летом и зимой."),
                QString::fromUtf16(u"Жильё из нескольких комнат в многоквартирном доме."),
                QString::fromUtf16(u"Похоже, утро было насыщенным! Что вы купили на рынке?"),
                QString::fromUtf16(u"Привет! О чём поговорим сегодня?")};
    }
    return {QStringLiteral("Use the past tense for something that is finished: with “yesterday” it is “went”, not “go”."),
            QStringLiteral("The season between summer and winter."),
            QStringLiteral("A set of rooms to live in, inside a larger building."),
            QStringLiteral("That sounds like a busy morning! What did you buy at the market?"),
            QStringLiteral("Hello! What would you like to talk about today?")};
}

// Wraps the reply fields in inputs whose handlers do nothing. The id is worked into the replay,
// correction and translation ids: "g1" gives "chat-bubble-reply-g1-replay", "correction-g1" and
// "translation-g1", so two turns on one sheet need different ids. onTrain, translating and
// translationFailed are not touched here; a caller that wants them sets them on the result before
// handing it to TutorTurn.
TutorTurnInputs turnInputs(const QString& id, TutorReplyFields fields) {
    TutorTurnInputs inputs;
    inputs.reply = TutorReply(std::move(fields));
    inputs.turnId = id;
    inputs.replayId = QStringLiteral("chat-bubble-reply-") + id + QStringLiteral("-replay");
    inputs.correctionId = QStringLiteral("correction-") + id;
    inputs.translationId = QStringLiteral("translation-") + id;
    inputs.onReplay = [] {};
    inputs.onReplayText = [](QString) {};
    inputs.onReplayCorrection = [](QString, CorrectionKind) {};
    inputs.onTranslate = [] {};
    return inputs;
}

// A column of items, 16 apart, with a caption over each, placed at x, y and `width` wide.
class Lane {
public:
    // y is the top of the first caption; the first widget starts 16 below it. The lane keeps the
    // page pointer without owning it, so the page has to outlive the lane.
    Lane(Page* page, int x, int y, int width) : page_(page), x_(x), y_(y), width_(width) {}
    // Puts the caption at the current y, the widget 16 below it, and moves y past both. From y 48,
    // a widget 100 high sits at 64 to 164 and the next caption goes to 178. The widget comes back
    // with its own type, so a caller can go on changing it after it is placed.
    template <typename W>
    W* add(const QString& caption, W* widget) {
        page_->caption(caption, x_, y_, width_);
        y_ += 16;
        // Wrapped text grows taller as the lane narrows, so such a widget is measured at the
        // lane's width; the others give their size hint. The height is read once, here: a widget
        // that changes size later keeps the old geometry, and the items below it do not move.
        const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width_) : widget->sizeHint().height();
        page_->place(widget, x_, y_, width_, height);
        y_ += height + 14;
        return widget;
    }

private:
    Page* page_;
    int x_;
    int y_;
    int width_;
};

// Gives the first `count` sample notes: 1 leaves "fall" / "autumn" alone, 3 gives the whole list,
// and 5 would add two more copies of the first. count must not be negative, since the cast would
// turn it into a huge size.
ImmutableList<DialectDifference> differences(int count) {
    const LearnerTexts texts = learnerTexts();
    std::vector<DialectDifference> list{
        DialectDifference(QStringLiteral("fall"), QStringLiteral("autumn"), DialectDifferenceKind::word, texts.meaning),
        DialectDifference(QStringLiteral("apartment"), QStringLiteral("flat"), DialectDifferenceKind::word, texts.meaningFlat),
        DialectDifference(QStringLiteral("color"), QStringLiteral("colour"), DialectDifferenceKind::spelling, texts.meaning),
    };
    // Cuts the list when count is below 3 and pads it when above. The fill value also spares
    // DialectDifference the default constructor that a plain resize() would demand.
    list.resize(static_cast<std::size_t>(count), list.front());
    return ImmutableList<DialectDifference>(list);
}

QWidget* tutorTurnSheet() {
    auto* page = new Page(QStringLiteral("TUTOR TURN - 0.8 OF THE HISTORY, CARDS 24 IN; CORRECTIONS, DIALECT NOTES, TRANSLATION STATES"));
    const LearnerTexts texts = learnerTexts();
    // The lanes start 355 apart (20, 375, 730, 1085), so 330 leaves a gap of 25 between them. A
    // wider lane needs new x positions too.
    const int width = 330;

    Lane first(page, 20, 48, width);
    auto grammar = turnInputs(QStringLiteral("g1"), {.reply = QStringLiteral("That sounds like a busy morning! What did you buy?"),
                                                     .correctionKind = CorrectionKind::grammar,
                                                     .correctionEnglishForm = QStringLiteral("Yesterday I went to the market."),
                                                     .correctionExplanation = texts.explanation,
                                                     .dialectDifferences = differences(1)});
    // Set after turnInputs(), which leaves it out, and before the inputs are moved into the turn.
    // This is the one turn on the sheet with a training handler, hence "practise" in its caption.
    grammar.onTrain = [] {};
    first.add(QStringLiteral("grammar correction, listen + practise, one dialect note"), new TutorTurn(std::move(grammar)));
    first.add(QStringLiteral("natural correction, form only (listen, no explanation)"),
              new TutorTurn(turnInputs(QStringLiteral("n1"), {.reply = QStringLiteral("Nice choice."),
                                                              .correctionKind = CorrectionKind::natural,
                                                              .correctionEnglishForm = QStringLiteral("I'd rather have soup.")})));

    Lane second(page, 375, 48, width);
    // The pointer is kept because the notes are folded after the turn has been placed.
    auto* closed = second.add(QStringLiteral("explanation only, 3 dialect notes, 2nd folded; failed translation"),
                              new TutorTurn([&] {
                                  // The lambda runs on the spot, so its captures by reference stay
                                  // valid; it exists to set a flag that is not among the reply
                                  // fields.
                                  auto inputs = turnInputs(QStringLiteral("e1"), {.reply = QStringLiteral("Flats in the city are small."),
                                                                                  .correctionExplanation = texts.explanation,
                                                                                  .dialectDifferences = differences(3)});
                                  inputs.translationFailed = true;
                                  return inputs;
                              }()));
    // Index 1 is the second note, so differences() above must give at least two.
    closed->dialectNotes()[1]->toggle();
    // Two toggles in a row bring the correction note back to the state it started in.
    closed->correctionNote()->toggle();
    closed->correctionNote()->toggle();
    // The lane measured the turn before the second dialect note was folded, so the height is taken
    // again at the same width. This turn is the last in its lane; an item under it would have kept
    // its old position.
    closed->setGeometry(closed->x(), closed->y(), width, closed->heightForWidth(width));

    Lane third(page, 730, 48, width);
    // A translation already held is part of the reply itself, while one in progress is a flag on
    // the inputs, as in the next turn.
    third.add(QStringLiteral("translation held (no Translate on the bubble)"),
              new TutorTurn(turnInputs(QStringLiteral("t1"), {.reply = QStringLiteral("What did you buy at the market?"),
                                                              .learnerTranslation = texts.replyTranslation})));
    third.add(QStringLiteral("translating"), new TutorTurn([&] {
                  auto inputs = turnInputs(QStringLiteral("t2"), {.reply = QStringLiteral("Tell me more.")});
                  inputs.translating = true;
                  return inputs;
              }()));
    // 45 letters three times make 135 without a space, so wrapping at word ends finds no place to
    // break.
    const QString longWord = QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis").repeated(3);
    Lane fourth(page, 1085, 48, width);
    fourth.add(QStringLiteral("very long words, empty correction fields"),
              new TutorTurn(turnInputs(QStringLiteral("h1"), {.reply = longWord,
                                                              .correctionEnglishForm = QString(),
                                                              .correctionExplanation = QString()})));
    // Both texts have an Arabic letter as their first strongly directional character, so under the
    // Unicode bidirectional rules their base direction is right to left, with English runs inside.
    fourth.add(QStringLiteral("right-to-left and mixed scripts"),
              new TutorTurn(turnInputs(QStringLiteral("h2"), {.reply = QString::fromUtf16(u"مرحبا! How was your day? שלום 你好"),
                                                              .correctionEnglishForm = QString::fromUtf16(u"“مرحبا” means hello")})));
    QString emoji;
    // This emoji lies outside the 16-bit range and takes two QChars, so the loop yields 400 QChars
    // for 200 emoji. Code that counts or cuts by QChar could split a pair.
    for (int i = 0; i < 200; ++i) {
        emoji += QString::fromUtf16(u"🎃");
    }
    // Each lane keeps its own y, so adding to the third after the fourth still puts this turn
    // right under "translating".
    third.add(QStringLiteral("200 emoji"), new TutorTurn(turnInputs(QStringLiteral("h3"), {.reply = emoji})));
    // Has to come before show(): the page then goes through Qt's show and layout steps without a
    // window appearing on the screen.
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->show();
    return page;
}

// Handlers for the history items that accept each call and do nothing. historySheet() hands this
// set to its items and copies it into the long list's build callback.
HistoryItemActions noActions() {
    HistoryItemActions actions;
    actions.onReplayText = [](QString) {};
    actions.onReplayTexts = [](QStringList) {};
    actions.onTranslateStaticText = [](QString, QString) {};
    actions.onRetry = [] {};
    actions.onEditFailedMessage = [] {};
    actions.onReplayProfileQuestion = [](QString) {};
    actions.onReplayReply = [](const TutorReply&) {};
    actions.onTranslateReply = [](const ConversationTurn&) {};
    actions.onStartTraining = [](QString) {};
    return actions;
}

QWidget* historySheet() {
    auto* page = new Page(QStringLiteral("CONVERSATION HISTORY - GREETING, NOTICE, MARKER, EXCHANGE, PENDING, TYPING, FAILED, PROFILE EDIT, TASK CARD"));
    const LearnerTexts texts = learnerTexts();
    const HistoryItemActions actions = noActions();
    const int width = 330;

    Lane first(page, 20, 48, width);
    HistoryTranslations greetingTranslations;
    // The translation is filed under the greeting's own key, which is how the greeting item finds
    // it; under another key the greeting would not appear translated.
    greetingTranslations.staticTranslations = {{greetingTranslationKey, texts.greetingTranslation}};
    first.add(QStringLiteral("greeting (translated) and names notice"),
              buildGreetingItem(QStringLiteral("Hello! What would you like to talk about today?"), true, actions, greetingTranslations));
    // The constructor takes the text before the id, while ConversationTurn::exchange() below takes
    // the id first. Both are strings, so swapping them compiles.
    const ConversationTurn marker(QStringLiteral("US → UK"), QStringLiteral("m1"), QString(), TutorReply::empty(), LearnerInputChannel::typed);
    first.add(QStringLiteral("dialect change marker"), buildVariantMarker(marker));
    const auto exchange = ConversationTurn::exchange(
        QStringLiteral("x1"), QStringLiteral("Yesterday I go to the market."),
        TutorReply(TutorReplyFields{.reply = QStringLiteral("A busy morning! What did you buy?"),
                                    .correctionEnglishForm = QStringLiteral("Yesterday I went to the market."),
                                    .correctionExplanation = texts.explanation}),
        LearnerInputChannel::typed);
    first.add(QStringLiteral("exchange"), buildExchangeItem(exchange, true, actions, {}));

    Lane second(page, 375, 48, width);
    second.add(QStringLiteral("sending: the learner's message on its way"), buildPendingItem(QStringLiteral("Do you like pumpkin soup?")));
    second.add(QStringLiteral("waiting: typing"), buildTypingItem());
    // The error goes in as an exception_ptr made without a throw, and the flag after it says
    // whether a retry is offered: true here, false for the validation failure at the end of this
    // lane.
    second.add(QStringLiteral("failed, can retry (transport)"),
               buildReplyErrorItem(QStringLiteral("Do you like pumpkin soup?"),
                                   std::make_exception_ptr(TutorReplyFailure(TutorReplyFailureClass::transport)), true, actions));
    auto* blocked = new DailyUsageScope(buildReplyErrorItem(
        QString(), std::make_exception_ptr(TutorReplyFailure(TutorReplyFailureClass::dataPersistence)), true, actions));
    // Blocked before add() measures it, so the height taken is that of the blocked state.
    blocked->setBlocked(true);
    second.add(QStringLiteral("failed, empty text, allowance used up: Try again inert"), blocked);
    second.add(QStringLiteral("failed, no retry (validation)"),
               buildReplyErrorItem(QString(), std::make_exception_ptr(TutorReplyFailure(TutorReplyFailureClass::productValidation)), false,
                                   actions));

    Lane third(page, 730, 48, width);
    HistoryTranslations failed;
    // Failed translations are listed by key alone, with no text. The key is specific to the name
    // question, so it does not mark the level question below.
    failed.failedStaticTranslations = {profileQuestionTranslationKey(ProfileEdit::name)};
    third.add(QStringLiteral("profile edit: name, translation failed"), buildProfileQuestionItem(ProfileEdit::name, actions, failed));
    third.add(QStringLiteral("profile edit: level"),
              buildProfileQuestionItem(ProfileEdit::level, actions, {}, [] {
                  return new ProfileLevelChoices(ProfileLevelChoicesInputs{.selected = EnglishLevel::intermediate, .onSelect = [](EnglishLevel) {}});
              }));
    Lane fourth(page, 1085, 48, width);
    fourth.add(QStringLiteral("training task card"),
              new TrainingContextCard(QStringLiteral("Yesterday I went to the market."), [] {}));
    fourth.add(QStringLiteral("static translation error"),
              buildStaticTranslationError(noticeTranslationKey, [] {}));

    // A long history with its scrollbar, scrolled to the middle.
    auto* list = new ConversationHistoryList();
    new HistoryScrollbar(list);
    page->caption(QStringLiteral("history of 200 turns with its scrollbar"), 1085, 640, width);
    // Placed by fixed coordinates in the fourth lane's column, with the lane's usual 16 between
    // caption and widget. The lane knows nothing of it, so its two items must end above 640.
    page->place(list, 1085, 656, width, 330);
    // The key and build callbacks outlive this function; each holds a share of the vector, which
    // keeps the turns alive as long as the list can ask for them.
    auto turns = std::make_shared<std::vector<ConversationTurn>>();
    for (int i = 0; i < 200; ++i) {
        // The index makes the ids "s0" to "s199" distinct, and they serve as the list's item keys
        // below.
        turns->push_back(ConversationTurn::exchange(QStringLiteral("s") + QString::number(i), QStringLiteral("Message %1").arg(i),
                                                    TutorReply(TutorReplyFields{.reply = QStringLiteral("Reply %1").arg(i)}),
                                                    LearnerInputChannel::typed));
    }
    ConversationHistoryList::Items items;
    items.count = static_cast<int>(turns->size());
    items.key = [turns](int i) { return (*turns)[static_cast<std::size_t>(i)].id(); };
    // A flat 200 whatever the index or the second argument.
    items.estimate = [](int, int) { return 200; };
    items.build = [turns, actions](int i) { return buildExchangeItem((*turns)[static_cast<std::size_t>(i)], true, actions, {}); };
    list->setItems(std::move(items));
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->show();
    // Must follow setItems() and show(): before the list has its items and a layout, the maximum
    // does not reflect the content, and half of it would not be the middle.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    return page;
}

}  // namespace

// Two sheets for each of three locales, six in all, with names such as "tutor-turn-ja". The
// builders are stored, not called, so their texts are looked up when a sheet is built, and the
// locale stored beside each has to be in force by then.
std::vector<Sheet> tutorTurnSheets() {
    std::vector<Sheet> sheets;
    for (const char* locale : {"en", "ja", "ru"}) {
        const QString code = QString::fromLatin1(locale);
        sheets.push_back({QStringLiteral("tutor-turn-") + code, tutorTurnSheet, code});
        sheets.push_back({QStringLiteral("conversation-history-") + code, historySheet, code});
    }
    return sheets;
}

}  // namespace quorbel::gallery

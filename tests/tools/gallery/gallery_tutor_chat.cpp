// Gallery sheets of the tutor cards and portraits, the chat bubbles, the translation cards and the
// dialect gate panel, in four interface languages.

#include "tests/tools/gallery/gallery_page.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include "product/assets/asset_locator.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/interface_texts.h"
#include "product/l10n/shared_english_texts.h"
#include "product/models/tutor_catalog.h"
#include "product/widgets/chat/conversation_bubbles.h"
#include "product/widgets/chat/stack_column.h"
#include "product/widgets/chat/tutor_translation_presentation.h"
#include "product/widgets/gate/variant_gate_panel.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/surfaces/macos_frames.h"
#include "product/widgets/shared/work_area/product_scopes.h"
#include "product/widgets/tutor/tutor_avatar.h"
#include "product/widgets/tutor/tutor_card.h"
#include "product/widgets/tutor/tutor_identity_block.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <cmath>
#include <memory>

namespace quorbel::gallery {

namespace {

// Every tutor lookup in these sheets goes through here, so the shared English texts are installed
// before the catalogue is first read. The work sits in the initialiser of a function-local static,
// which C++ runs once even if several threads arrive together; later calls go straight to
// tutorCatalog().
const std::vector<Tutor>& catalogue() {
    static const bool loaded = [] {
        installSharedEnglishTextsForTesting(
            std::make_shared<const SharedEnglishTexts>(SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        return true;
    }();
    (void)loaded;
    return tutorCatalog();
}

// `index` is zero-based and used without a bounds check, so callers must stay inside the
// catalogue; the sheets pass 0 to 11. The name, personality and style come from TutorTexts::of()
// when the card is built, which is why the sheet's locale has to be in place before its builder
// runs.
TutorCard* card(int index, bool continues, bool lastUsed, bool hovered) {
    const Tutor& tutor = catalogue()[static_cast<size_t>(index)];
    const TutorTexts texts = TutorTexts::of();
    TutorCardOptions options;
    options.tutorId = tutor.id();
    options.tileKey = QStringLiteral("tutor-tile-") + tutor.id();
    options.portraitAsset = tutorAssetForId(tutor.id());
    options.name = texts.name(tutor);
    options.personality = texts.perspective(tutor);
    options.styleLabel = texts.style(tutor);
    options.continues = continues;
    options.lastUsed = lastUsed;
    options.hovered = hovered;
    options.catalogIndex = index;
    options.partKeyId = tutor.id();
    // An empty handler, because the gallery has nowhere to open a tutor to.
    options.onOpen = [] {};
    return new TutorCard(options);
}

// Adds the lift allowance to the frame height and rounds up, since place() is given whole pixels
// here and cutting the fraction off would make the widget slightly shorter than the card needs.
int cardHeight() { return static_cast<int>(std::ceil(TutorCard::frameHeight() + TutorCard::liftAllowance)); }

// States spread over the cards: continuing, last used, hovered, new.
void placeCard(Page* page, int index, int x, int y) {
    // The states depend on the index alone, so a tutor looks the same on every run. Indexes 1, 4,
    // 7 and 10 continue through the modulo and 2 is added by hand. That makes 2 continuing and
    // last used, 9 new and last used, 5 new and hovered, and 10 continuing and hovered.
    const bool continues = index % 3 == 1 || index == 2;
    const bool lastUsed = index == 2 || index == 9;
    const bool hovered = index == 5 || index == 10;
    page->place(card(index, continues, lastUsed, hovered), x, y, 320, cardHeight());
    QStringList states;
    states << (continues ? QStringLiteral("continuing") : QStringLiteral("new"));
    if (lastUsed) {
        states << QStringLiteral("last used");
    }
    if (hovered) {
        states << QStringLiteral("hovered");
    }
    // The caption's position follows cardHeight(), so it stays below the card if the frame height
    // or the lift allowance changes.
    page->caption(states.join(QStringLiteral(", ")), x + 4, y + cardHeight() + 6, 300);
}

QWidget* cardsSheet() {
    // The title shows the frame height alone; the placed widget is taller by the lift allowance.
    auto* page = new Page(QStringLiteral("TUTOR CARDS 1-8 - NEW, CONTINUING, LAST USED, HOVERED; 320 x %1").arg(TutorCard::frameHeight()));
    for (int i = 0; i < 8; ++i) {
        // Four columns 345 apart and two rows 470 apart: i = 5 lands at x = 385, y = 522. The
        // fourth card ends at 40 + 3 * 345 + 320 = 1395, inside the 1440 page. A row has to hold
        // cardHeight() and the caption, so a taller card needs a larger row step.
        placeCard(page, i, 40 + (i % 4) * 345, 52 + (i / 4) * 470);
    }
    return page;
}

QWidget* moreCardsSheet() {
    auto* page = new Page(QStringLiteral("TUTOR CARDS 9-12, AVATARS AT 28 / 42 / 64 / 96, IDENTITY STRIPS, PRACTICE BADGE"));
    for (int i = 8; i < 12; ++i) {
        // Only the position restarts at the left edge. The index stays the catalogue's own, so
        // placeCard() carries on its pattern of states from the first sheet.
        placeCard(page, i, 40 + (i - 8) * 345, 52);
    }
    int x = 40;
    // Each size forms a block of six columns and two rows with 8 between avatars, and x then moves
    // past the block plus 40. Size 28 has a step of 36, so the next block starts at 40 + 216 + 40
    // = 296, and the one for 64 at 636. That last block's caption sits at y = 644, just above the
    // row of 96 px avatars at 655.
    for (const qreal size : {28.0, 42.0, 64.0}) {
        for (int i = 0; i < 12; ++i) {
            page->place(new TutorAvatar(catalogue()[static_cast<size_t>(i)].id(), size), x + (i % 6) * (static_cast<int>(size) + 8),
                        500 + (i / 6) * (static_cast<int>(size) + 8));
        }
        page->caption(QStringLiteral("%1").arg(size), x, 500 + 2 * (static_cast<int>(size) + 8));
        x += 6 * (static_cast<int>(size) + 8) + 40;
    }
    for (int i = 0; i < 12; ++i) {
        page->place(new TutorAvatar(catalogue()[static_cast<size_t>(i)].id(), 96), 40 + i * 106, 655);
    }
    page->caption(QStringLiteral("96"), 40, 754);
    const Tutor& first = catalogue()[3];
    const Tutor& second = catalogue()[9];
    // The three identity blocks share one page, so each gets its own set of keys, the later ones
    // with the suffixes -2 and -3. The closing flag picks the subtitle: true for the style, false
    // for the perspective.
    auto* styleBlock = new TutorIdentityBlock(first, {QStringLiteral("tutor-identity"), QStringLiteral("tutor-avatar"),
                                                      QStringLiteral("tutor-name"), QStringLiteral("tutor-subtitle"), std::nullopt, true});
    page->place(styleBlock, 0, 775, 700, 75);
    auto* perspectiveBlock = new TutorIdentityBlock(second, {QStringLiteral("tutor-identity-2"), QStringLiteral("tutor-avatar-2"),
                                                             QStringLiteral("tutor-name-2"), QStringLiteral("tutor-subtitle-2"), std::nullopt, false});
    page->place(perspectiveBlock, 720, 775, 700, 75);
    auto* badgeBlock = new TutorIdentityBlock(second, {QStringLiteral("tutor-identity-3"), QStringLiteral("tutor-avatar-3"),
                                                       QStringLiteral("tutor-name-3"), QStringLiteral("tutor-subtitle-3"), std::nullopt, false},
                                              new TrainingModeBadge());
    page->place(badgeBlock, 0, 870, 700, 75);
    page->caption(QStringLiteral("identity strips: style subtitle, perspective subtitle (two lines), practice badge"), 720, 890, 600);
    return page;
}

const QString mixedScript = QString::fromUtf16(
    u"In Japanese you would say 「ありがとうございます」, in Russian «спасибо», and in Hindi धन्यवाद - all three mean thank you.");
// Used by the bubbles sheet and as the source text of the translation sheet. Changing it means
// changing every language in sampleTranslation() too.
const QString longTutor = QStringLiteral(
    "That sounds like a busy morning! When you say you \"made a coffee and went to the work\", we would usually drop the "
    "article: \"went to work\". What was the first thing you did when you arrived?");
const QString paragraphs = QStringLiteral(
    "Good question. \"Actually\" doesn't mean \"now\" in English - it means \"in fact\".\n\n"
    "So when you want to say what is happening at the moment, use \"currently\" or \"at the moment\".\n\n"
    "Try it: what are you working on at the moment?");

QWidget* bubblesSheet() {
    auto* page = new Page(QStringLiteral("CHAT BUBBLES - SHORT, LONG, PARAGRAPHS, MIXED SCRIPT; DAILY LIMIT DIMS TRANSLATE"));
    auto* column = new StackColumn();
    // `translatable` only decides whether the bubble gets a translation id, made from its key; the
    // translate handler is passed either way.
    const auto tutor = [](const QString& key, const QString& text, bool translatable, bool fill) {
        return new TutorBubble({.key = key, .text = text, .onReplay = [] {},
                                .translationId = translatable ? std::optional<QString>(key + QStringLiteral("-translation")) : std::nullopt,
                                .onTranslate = [] {}, .fillAvailableWidth = fill});
    };
    column->add(tutor(QStringLiteral("chat-bubble-greeting"), QStringLiteral("Hi! How are you today?"), true, false));
    column->add(new LearnerBubble(QStringLiteral("chat-learner-1"), QStringLiteral("Fine, thanks!")), 24);
    column->add(tutor(QStringLiteral("chat-bubble-2"), longTutor, true, false), 24);
    column->add(new LearnerBubble(QStringLiteral("chat-learner-2"), QStringLiteral(
        "I made a coffee and went to the work, then I had a long meeting with my team about the new project and the deadlines.")), 24);
    column->add(tutor(QStringLiteral("chat-bubble-3"), paragraphs, false, true), 24);
    // Measured only after the last add(), and at the same width it is placed at, because the
    // height depends on the column's content and on where its text wraps.
    page->place(column, 40, 52, 820, column->heightForWidth(820));

    auto* mixed = new StackColumn();
    mixed->add(tutor(QStringLiteral("chat-bubble-4"), mixedScript, true, false));
    mixed->add(new LearnerBubble(QStringLiteral("chat-learner-3"), mixedScript), 24);
    page->place(mixed, 900, 52, 500, mixed->heightForWidth(500));
    page->caption(QStringLiteral("mixed script at 500"), 900, 36);

    // The bubble is built like the other translatable ones; the blocked scope around it makes the
    // difference. The height is taken from the scope's content, not from the scope itself.
    auto* scope = new DailyUsageScope();
    scope->setBlocked(true);
    scope->setContent(tutor(QStringLiteral("chat-bubble-5"), QStringLiteral("Today's allowance is used up, so Translate is dimmed."), true, false));
    page->place(scope, 900, 420, 500, scope->content()->heightForWidth(500));
    page->caption(QStringLiteral("daily allowance used up: translate at 0.55, inert"), 900, 404);
    return page;
}

// Stands in for the error card that a caller supplies: translationSheet() passes it as the
// placeholder of the failed state. Its texts are read when it is built, and Retry does nothing.
QWidget* failedTranslation() {
    const auto texts = AppLocalizations::of();
    auto* frame = new MacosCardFrame({c(R12Palette::rustTint), c(R12Palette::rustBorder), 14, QMargins(16, 12, 16, 12)});
    auto* column = new StackColumn();
    column->add(new Text(texts->conversationTranslationError(), sans(13.5, 600, R12Palette::rustAccent)));
    R11CtaOptions retry;
    retry.variant = R11CtaVariant::text;
    column->add(new R11Cta(texts->commonRetry(), [] {}, retry), 6, StackColumn::Placement::start);
    frame->setContent(column);
    return frame;
}

// The long tutor text's translation into the interface language of the sheet.
QString sampleTranslation() {
    // Matches by prefix, so a name with a region such as ja_JP also finds its language. English
    // and any other locale fall through to the English text at the end.
    const QString locale = AppLocalizations::of()->localeName();
    if (locale.startsWith(QStringLiteral("ja"))) {
        return QString::fromUtf16(u"忙しい朝だったようですね！\n\n着いてから最初に何をしましたか？");
    }
    if (locale.startsWith(QStringLiteral("ru"))) {
        return QString::fromUtf16(u"Похоже, утро было насыщенным!\n\nЧто вы сделали первым делом, когда пришли?");
    }
    if (locale.startsWith(QStringLiteral("hi"))) {
        return QString::fromUtf16(u"लगता है सुबह काफ़ी व्यस्त रही!\n\nवहाँ पहुँचकर आपने सबसे पहले क्या किया?");
    }
    return QStringLiteral("That sounds like a busy morning!\n\nWhat was the first thing you did when you arrived?");
}

QWidget* translationSheet() {
    auto* page = new Page(QStringLiteral("TRANSLATION - OPEN, CLOSED, LOADING, FAILED; CARD 10 BELOW, MEASURED FROM THE BUBBLE"));
    const QString translated = sampleTranslation();
    // Takes the options by value and fills in the id, so each call below names only the field that
    // sets its state. The bubble's key comes from the same id: turn-1 gives chat-bubble-turn-1.
    const auto presentation = [](const QString& id, TutorTranslationPresentationOptions options) {
        options.translationId = id;
        return new TutorTranslationPresentation(
            new TutorBubble({.key = QStringLiteral("chat-bubble-") + id, .text = longTutor, .onReplay = [] {}}), options);
    };
    auto* open = presentation(QStringLiteral("turn-1"), {.translation = sampleTranslation()});
    page->place(open, 40, 52, 640, open->heightForWidth(640));
    page->caption(QStringLiteral("open"), 40, 36);

    auto* closed = presentation(QStringLiteral("turn-2"), {.translation = translated});
    // The closed state starts out like the open one and is then toggled once. This has to come
    // before heightForWidth() below, or the page would reserve the height of the open card. If the
    // content below the bubble is not a translation card, the cast gives null and the toggle is
    // skipped.
    if (auto* card = dynamic_cast<TutorTranslationCard*>(closed->belowContent())) {
        card->toggle();
    }
    page->place(closed, 740, 52, 640, closed->heightForWidth(640));
    page->caption(QStringLiteral("closed"), 740, 36);

    auto* loading = presentation(QStringLiteral("turn-3"), {.loading = true});
    page->place(loading, 40, 520, 640, loading->heightForWidth(640));
    page->caption(QStringLiteral("loading"), 40, 504);

    auto* failed = presentation(QStringLiteral("turn-4"), {.placeholder = failedTranslation()});
    page->place(failed, 740, 520, 640, failed->heightForWidth(640));
    page->caption(QStringLiteral("failed: the caller's error card"), 740, 504);
    return page;
}

QWidget* gateSheet() {
    auto* page = new Page(QStringLiteral("DIALECT GATE PANEL - THREE, TWO AND ONE MISSING ITEMS"));
    // The lambda's parameters are in a different order from the panel's fields: the dialects come
    // first there. Both flags are plain bools and both dialects share a type, so a swap would
    // still compile. The third flag is fixed at false, which leaves one item missing even when
    // speech and female are true; clearing female makes two and clearing both makes three.
    const auto panel = [](bool speech, bool female, EnglishDialect current, EnglishDialect target) {
        return new VariantGatePanel({current, target, speech, female, false, [] {}, [] {}});
    };
    auto* three = panel(false, false, EnglishDialect::us, EnglishDialect::uk);
    page->place(three, 30, 52, 680, three->heightForWidth(680));
    auto* two = panel(true, false, EnglishDialect::uk, EnglishDialect::us);
    page->place(two, 730, 52, 680, two->heightForWidth(680));
    auto* one = panel(true, true, EnglishDialect::us, EnglishDialect::uk);
    // Centred under the other two: 380 + 680 / 2 = 720, half the page width.
    page->place(one, 380, 560, 680, one->heightForWidth(680));
    return page;
}

}  // namespace

// Gives five sheets for each of four locales, twenty in all, grouped by locale and named like
// tutor-cards-ja. The builders are stored and not called here, so no widget exists yet. They take
// no locale argument and read the installed one, so whoever calls build() must install the sheet's
// locale first.
std::vector<Sheet> tutorChatSheets() {
    std::vector<Sheet> sheets;
    for (const char* locale : {"en", "ja", "ru", "hi"}) {
        const QString suffix = QStringLiteral("-") + QString::fromLatin1(locale);
        const QString code = QString::fromLatin1(locale);
        sheets.push_back({QStringLiteral("tutor-cards") + suffix, cardsSheet, code});
        sheets.push_back({QStringLiteral("tutor-cards-avatars") + suffix, moreCardsSheet, code});
        sheets.push_back({QStringLiteral("chat-bubbles") + suffix, bubblesSheet, code});
        sheets.push_back({QStringLiteral("translation-cards") + suffix, translationSheet, code});
        sheets.push_back({QStringLiteral("dialect-gate") + suffix, gateSheet, code});
    }
    return sheets;
}

}  // namespace quorbel::gallery

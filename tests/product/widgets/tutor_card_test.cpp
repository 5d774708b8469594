// Tutor cards and identity: the tile height table, portrait assets, element ids and keys, the
// action as the card's only node, the hover lift on the virtual clock, and the identity strip.

#include "tests/product/widgets/english_interface.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/element_tree_dump.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/tutor/tag_pill.h"
#include "product/widgets/tutor/tutor_avatar.h"
#include "product/widgets/tutor/tutor_card.h"
#include "product/widgets/tutor/tutor_identity_block.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>

#include "product/application/visual_capture_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace quorbel {
namespace {

using argb::c;

using TutorCardTest = EnglishInterfaceTest;

TEST(TutorCardFrameHeightTest, HeightForLineCountsAndTextScale) {
    const struct {
        int descriptionLines;
        int styleLines;
        // This is what a 24 px font size becomes after text scaling, so 30 means a factor of 1.25.
        // That adds 8.4 in total, less than the 15.19 that three description lines would gain by
        // growing in proportion, so the tile does not simply scale as a whole.
        qreal scaled24;
        qreal expected;
    } rows[] = {
        {3, 1, 24, 403.35}, {4, 2, 24, 439.7}, {3, 1, 30, 403.35 + 8.4}, {5, 1, 24, 443.85}, {3, 3, 24, 435.55},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.descriptionLines << " / " << row.styleLines << " / " << row.scaled24);
        const qreal scaled = row.scaled24;
        // The scaler passed in is linear, so whichever font sizes frameHeight asks about, they all
        // grow by the same factor.
        EXPECT_NEAR(TutorCard::frameHeight(row.descriptionLines, row.styleLines, [scaled](qreal size) { return size * scaled / 24; }),
                    row.expected, 1e-9);
    }
    // Called without arguments, the height must equal the first row: three description lines, one
    // style line and unscaled text. placed() relies on this default.
    EXPECT_NEAR(TutorCard::frameHeight(), 403.35, 1e-9);
}

TEST(TutorPortraitTest, AssetsByTutorIdAndEveryAssetIsBundled) {
    const struct {
        const char* id;
        const char* asset;
    } rows[] = {
        {"bastian-kettridge", "assets/tutors/kettridge.png"}, {"greta-lindqvist", "assets/tutors/lindqvist.png"},
        {"ambrose-tellwick", "assets/tutors/tellwick.png"},   {"nefira", "assets/tutors/nefira.png"},
        {"jonas-wetterling", "assets/tutors/wetterling.png"}, {"imogen-ashcombe", "assets/tutors/ashcombe.png"},
        {"osric-tallemand", "assets/tutors/tallemand.png"},   {"clara-whitcombe", "assets/tutors/whitcombe.png"},
        {"percival-dunmore", "assets/tutors/dunmore.png"},    {"ruth-brennick", "assets/tutors/brennick.png"},
        {"garrick-fenwold", "assets/tutors/fenwold.png"},     {"milly-of-tamberlee", "assets/tutors/milly.png"},
        {"someone-else", "assets/tutors/lindqvist.png"},      {"Nefira", "assets/tutors/lindqvist.png"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // The last two rows cover the fallback. An unknown id gets the default portrait, and so
        // does a known id with a capital letter, because the lookup is case-sensitive.
        EXPECT_EQ(tutorAssetForId(QString::fromLatin1(row.id)), QString::fromLatin1(row.asset));
        const QImage image = tutorPortraitImage(QString::fromLatin1(row.asset));
        // A null image means the asset could not be loaded, so this also catches a table entry
        // whose file was left out of the bundle.
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(360, 444));
    }
}

// A catalogue index makes the card build its element ids from the number; without one they come
// from the tile key. The counter is optional, but when given it must outlive the card, since the
// callback keeps the pointer.
TutorCardOptions cardOptions(bool continues, bool lastUsed, std::optional<int> index, int* opened = nullptr) {
    TutorCardOptions options;
    options.tutorId = QStringLiteral("nefira");
    options.tileKey = QStringLiteral("tutor-tile-nefira");
    options.portraitAsset = tutorAssetForId(options.tutorId);
    options.name = QStringLiteral("Nefira");
    options.personality = QStringLiteral("Sees things like a ruler - who holds the power, whom to ally with, when to make a move.");
    options.styleLabel = QStringLiteral("Ruler and strategist");
    options.continues = continues;
    options.lastUsed = lastUsed;
    options.catalogIndex = index;
    // The part key goes together with the index. Leaving it unset is what makes the name's element
    // key empty in the rows without an index.
    if (index) {
        options.partKeyId = options.tutorId;
    }
    options.onOpen = [opened] {
        if (opened) {
            ++*opened;
        }
    };
    return options;
}

// A scheduler passed in here has to outlive the returned card, because the card's hover animation
// runs on it.
std::unique_ptr<TutorCard> placed(TutorCardOptions options, Scheduler* scheduler = nullptr) {
    auto card = std::make_unique<TutorCard>(std::move(options), scheduler);
    // Widget sizes are whole pixels while the frame height is fractional, so it is rounded up to
    // avoid cutting off the bottom. The lift allowance is the spare room above the tile that the
    // hover movement uses.
    card->resize(320, static_cast<int>(std::ceil(TutorCard::frameHeight() + TutorCard::liftAllowance)));
    // Shown (offscreen) so that the layout runs.
    card->show();
    return card;
}

TEST_F(TutorCardTest, ElementIdsKeysAndTheActionNode) {
    // The rows cross both values of continues with and without an index. Continuing changes the
    // action's id and label, while the index changes the prefix and whether the name has a key.
    const struct {
        bool continues;
        std::optional<int> index;
        const char* prefix;
        const char* action;
        const char* label;
        const char* nameKey;
    } rows[] = {
        {false, 3, "tutor-tile-3", "start-conversation-3", "Start talking", "tutor-tile-nefira-name"},
        {true, 3, "tutor-tile-3", "continue-conversation-3", "Nefira - continue conversation", "tutor-tile-nefira-name"},
        {false, std::nullopt, "tutor-tile-nefira", "tutor-tile-nefira-start-conversation", "Start talking", ""},
        {true, std::nullopt, "tutor-tile-nefira", "tutor-tile-nefira-continue-conversation", "Nefira - continue conversation", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        const auto card = placed(cardOptions(row.continues, false, row.index));
        const QString prefix = QString::fromLatin1(row.prefix);
        EXPECT_EQ(card->tile()->objectName(), prefix);
        EXPECT_EQ(card->openArea()->objectName(), prefix + "-open");
        EXPECT_EQ(card->portrait()->objectName(), prefix + "-avatar");
        EXPECT_EQ(card->nameText()->objectName(), prefix + "-name");
        EXPECT_EQ(card->personalityText()->objectName(), prefix + "-personality");
        EXPECT_EQ(card->styleTag()->objectName(), prefix + "-style");
        // An unset property converts to an empty string, so the empty expectation matches a name
        // that carries no key at all.
        EXPECT_EQ(card->nameText()->property(elementKeyProperty).toString(), QString::fromLatin1(row.nameKey));
        EXPECT_EQ(card->action()->objectName(), QString::fromLatin1(row.action));
        // This key is the same in all four rows, so it still finds the action when its object name
        // changes with the index or with continues.
        EXPECT_EQ(card->action()->property(elementKeyProperty).toString(), QStringLiteral("tutor-card-nefira-action"));
        EXPECT_EQ(card->action()->options().variant, row.continues ? R11CtaVariant::primary : R11CtaVariant::secondary);
        // The icon belongs to the continue variant, so its presence must follow the flag in both
        // directions.
        EXPECT_EQ(card->action()->icon() != nullptr, row.continues);

        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(card->action());
        // The checks below dereference the node, so the test stops here if the action has no
        // accessible interface.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::Button);
        EXPECT_EQ(node->text(QAccessible::Name), QString::fromLatin1(row.label));
        EXPECT_EQ(card->action()->property("accessibilityIdentifier").toString(), QStringLiteral("tutor-selection-nefira"));
        // Name, perspective and portrait are read through the action only.
        for (QWidget* hidden : {static_cast<QWidget*>(card->nameText()), static_cast<QWidget*>(card->portrait())}) {
            // The query goes to the wrapper around the text or portrait, not to the widget itself.
            // A wrapper that reports no children hides what it holds from assistive technology, so
            // the same words are not read out twice.
            QAccessibleInterface* box = QAccessible::queryAccessibleInterface(hidden->parentWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->childCount(), 0);
        }
    }
}

// The capture reads the action's colours from its paint part "primary", in both variants.
TEST_F(TutorCardTest, TheActionDeclaresItsPrimaryPaintPart) {
    // The border aspect is listed for the secondary variant alone. The aspects are compared as an
    // ordered list, so their sequence counts as well.
    const struct {
        bool continues;
        const char* action;
        QStringList aspects;
        const char* surface;
        const char* foreground;
    } rows[] = {
        {true, "continue-conversation-3", {"surface", "foreground"}, "#1d1a16", "#fdfbf7"},
        {false, "start-conversation-3", {"surface", "border", "foreground"}, "#fdfbf7", "#57524a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        const auto card = placed(cardOptions(row.continues, false, 3));
        // The report is keyed by element id, so the action is looked up by the object name it gets
        // from index 3.
        const ChannelMap report = keyedElementGeometry(*card);
        ASSERT_TRUE(report.contains(QString::fromLatin1(row.action)));
        const ChannelMap entry = report.value(QString::fromLatin1(row.action)).asMap();
        QStringList aspects;
        for (const ChannelValue& aspect : entry.value("paint_visual_parts").asMap().value("primary").asList()) {
            aspects << aspect.asString();
        }
        EXPECT_EQ(aspects, row.aspects);
        bool found = false;
        for (const ChannelValue& candidate : entry.value("paint_candidates").asList()) {
            const ChannelMap map = candidate.asMap();
            // The list may hold candidates for other parts or relations. Those are skipped, and
            // the colours are checked just on the action's own entry for the primary part.
            if (map.value("visual_part_id") != ChannelValue("primary") || map.value("relation") != ChannelValue("self")) {
                continue;
            }
            found = true;
            const ChannelMap signalMap = map.value("signals").asMap();
            EXPECT_EQ(signalMap.value("surface").asMap().value("style").asMap().value("color"), ChannelValue(row.surface));
            EXPECT_EQ(signalMap.value("foreground").asMap().value("style").asMap().value("color"), ChannelValue(row.foreground));
        }
        // Without this flag, an empty or entirely skipped candidate list would pass, because the
        // colour checks would never run.
        EXPECT_TRUE(found);
    }
}

TEST_F(TutorCardTest, RecentBorderAndBadge) {
    for (const bool lastUsed : {true, false}) {
        SCOPED_TRACE(lastUsed);
        const auto card = placed(cardOptions(false, lastUsed, 0));
        const Json tree = elementTree(*card);
        const QByteArray dump = elementTreeJson(*card);
        // The accessor must return null when there is no badge, and the dump must agree, so a
        // hidden leftover badge would be noticed too.
        EXPECT_EQ(card->lastUsedBadge() != nullptr, lastUsed);
        EXPECT_EQ(dump.contains("tutor-tile-0-last-used-badge"), lastUsed);
        // The border turns dark on the last used card and is light beige otherwise. The dump
        // writes colours with the alpha first, unlike the six-digit form in the paint report.
        EXPECT_TRUE(dump.contains(lastUsed ? "#ff1d1a16" : "#ffe1d8c8"));
        if (lastUsed) {
            EXPECT_EQ(card->lastUsedBadge()->geometry().topLeft(), QPoint(12, 12));
            // The accessor returns a more general type, so the cast depends on the badge being a
            // TagPill.
            EXPECT_EQ(static_cast<TagPill*>(card->lastUsedBadge())->text()->text(), QStringLiteral("RECENT"));
        }
    }
}

TEST_F(TutorCardTest, PartsSitWhereTheTileHeightSaysAndOnlyTheActionOpens) {
    int opened = 0;
    const auto card = placed(cardOptions(true, false, 0, &opened));
    // At rest the top 3 px of the card stay empty, and the tile fills the rest down to the bottom
    // edge.
    const int tileHeight = card->height() - 3;
    EXPECT_EQ(card->tile()->geometry(), QRect(0, 3, 320, tileHeight));
    // The side margins of 19 leave 320 - 38 = 282 px of width. For a tile 404 px high the top is
    // 404 - 23 - 42.9 = 338.1, rounded to 338, and the height of 42.9 becomes 43.
    EXPECT_EQ(card->action()->geometry(), QRect(19, qRound(tileHeight - 23 - 42.9), 282, 43));
    EXPECT_EQ(card->portrait()->size(), QSize(126, 154));
    // The position is relative to the wrapper's parent: (282 - 126) / 2 = 78 centres the portrait
    // in the content width.
    EXPECT_EQ(card->portrait()->parentWidget()->geometry().topLeft(), QPoint(78, 0));
    EXPECT_EQ(card->nameText()->parentWidget()->geometry().top(), 164);
    // Three lines at 20.25 make 60.75, the same line height the frame height table implies. The
    // tolerance allows for rounding to whole pixels.
    EXPECT_NEAR(card->personalityText()->parentWidget()->height(), 3 * 20.25, 1);

    for (QWidget* target : {card->openArea(), static_cast<QWidget*>(card->nameText()), static_cast<QWidget*>(card->portrait())}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers at once, and Qt normally passes an ignored mouse event on to the
        // parent widgets. The zero count below therefore also covers click handlers on the tile or
        // the card around these targets.
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
    EXPECT_EQ(opened, 0);
    card->action()->click();
    EXPECT_EQ(opened, 1);
}

TEST_F(TutorCardTest, HoverLiftsOverTwoHundredMillisecondsAndReducedMotionOnlyBrightens) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce);
        // Declared before the card, the scheduler is destroyed after it. Time moves just when
        // advance() is called, so the results do not depend on the speed of the machine.
        VirtualScheduler scheduler;
        TutorCardOptions options = cardOptions(false, false, 0);
        options.reduceMotion = reduce;
        auto card = placed(options, &scheduler);
        EXPECT_EQ(card->hoverValue(), 0);
        card->setPointerHovered(true);
        // 60 ms falls inside the animation in both modes, so the value has to be strictly between
        // 0 and 1.
        scheduler.advance(60);
        EXPECT_GT(card->hoverValue(), 0);
        EXPECT_LT(card->hoverValue(), 1);
        EXPECT_TRUE(card->isAnimating());
        // The total is 210 ms with full motion, just past the 200 ms duration. With reduced motion
        // it is 130 ms, so that shorter fade must already be over.
        scheduler.advance(reduce ? 70 : 150);
        EXPECT_EQ(card->hoverValue(), 1);
        EXPECT_FALSE(card->isAnimating());
        // The hover value reaches 1 in both modes, but the tile moves up its 3 px in full motion
        // and stays put in reduced motion. Code that needs the position must not derive it from
        // the hover value alone.
        EXPECT_EQ(card->tile()->y(), reduce ? 3 : 0);
        EXPECT_EQ(card->portrait()->hover(), 1);
        EXPECT_EQ(TutorArchAvatar::ringColorAt(1), R12Tokens::brightened(c(0xFFB08840)));
        // Destroyed mid-animation: the timer goes with it.
        card->setPointerHovered(false);
        // One short step starts the way back, so the card is destroyed while its animation is
        // still pending.
        scheduler.advance(16);
        card.reset();
        // There is nothing to expect here. A callback still registered for the destroyed card
        // would run during this time and touch freed memory.
        scheduler.advance(500);
    }
    // Hovered from the start: shown lifted without animating.
    VirtualScheduler scheduler;
    TutorCardOptions options = cardOptions(false, false, 0);
    options.hovered = true;
    const auto card = placed(options, &scheduler);
    // The clock has not been advanced, so the value must be 1 from the start and not the end of a
    // very quick animation.
    EXPECT_EQ(card->hoverValue(), 1);
    EXPECT_FALSE(card->isAnimating());
}

TEST_F(TutorCardTest, IdentityBlockSubtitleBadgeAndAvatar) {
    const Tutor tutor(QStringLiteral("ruth-brennick"), QStringLiteral("Ruth Brennick"), std::nullopt, TutorVoiceGender::female,
                      QString(), QStringLiteral("Hello."), {}, {});
    // The ids are passed in by the caller, so the block has no fixed names of its own. The
    // subtitle gets two: an object name and a separate public id.
    const TutorIdentityBlockOptions ids{QStringLiteral("tutor-block"), QStringLiteral("tutor-avatar"), QStringLiteral("tutor-name"),
                                        QStringLiteral("tutor-subtitle"), QStringLiteral("tutor-subtitle-public"), true};
    TutorIdentityBlock plain(tutor, ids);
    plain.resize(800, 75);
    plain.show();
    EXPECT_EQ(plain.avatar()->size(), QSize(42, 42));
    EXPECT_EQ(plain.avatar()->geometry().left(), 48);
    EXPECT_EQ(plain.avatar()->asset(), QStringLiteral("assets/tutors/brennick.png"));
    EXPECT_EQ(plain.nameText()->text(), QStringLiteral("Ruth Brennick"));
    EXPECT_EQ(static_cast<Text*>(plain.subtitle())->text(), QStringLiteral("Explorer"));
    // The left edge is the 48 px inset, the 42 px avatar and a 12 px gap, which makes 102.
    EXPECT_EQ(plain.nameText()->geometry().left(), 48 + 42 + 12);

    // The optional third argument puts a widget where the subtitle text would be. The names stay
    // with the position, so lookups by subtitle id work with either content.
    TutorIdentityBlock badged(tutor, ids, new TrainingModeBadge());
    badged.resize(800, 75);
    badged.show();
    EXPECT_EQ(badged.subtitle()->objectName(), QStringLiteral("tutor-subtitle"));
    EXPECT_EQ(badged.subtitle()->property("semanticPublicId").toString(), QStringLiteral("tutor-subtitle-public"));
    // A null cast shows that the text was replaced and not merely joined by the badge.
    EXPECT_EQ(dynamic_cast<Text*>(badged.subtitle()), nullptr);
    // The block exposes its badge as a general widget, so the pill's text and colour are read from
    // a separate instance.
    TrainingModeBadge badge;
    EXPECT_EQ(badge.pill()->text()->text(), QStringLiteral("PRACTICE"));
    EXPECT_EQ(badge.pill()->style().surface, c(0xFF2F6B45));
}

}  // namespace
}  // namespace quorbel

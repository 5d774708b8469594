/*
 * Exercises the list of voices on the tutor voice step: its row ids, headings, selection, keyboard
 * movement, scroll bar, download section and folding how-to. Apart from the plain id test, a test
 * describes a state as inputs, the fixture puts a list built from them in a fresh window, and the
 * test reads back widgets, accessibility nodes and geometry. Presses come back through callbacks
 * that append voice ids to the fixture's lists. Later states go in through setInputs, and layout
 * has to settle before positions or sizes are read. Animations and delays run on a clock that the
 * tests advance by hand.
 */
#include "product/screens/onboarding/voice_catalog_list.h"

#include "product/screens/onboarding/onboarding_screen.h"
#include "product/screens/onboarding/voice_download_callout.h"
#include "product/screens/onboarding/voice_help_components.h"
#include "product/screens/onboarding/voice_row_scroll.h"
#include "product/widgets/shared/commands/terminal_command_line.h"
#include "product/widgets/shared/voice/voice_preview_state_label.h"
#include "product/widgets/shared/voice/voice_quality_badge.h"
#include "tests/product/screens/entry_test_support.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorbel {
namespace {

using Q = VoiceQuality;
using G = TutorVoiceGender;

// Gender comes last here so that a call can give a quality and leave the gender female; male
// voices have to spell out both.
SystemVoice voice(const QString& id, const QString& name, const QString& locale, Q quality = Q::basic,
                  G gender = G::female) {
    // The constructor takes gender before quality, the reverse of this helper's own order.
    return SystemVoice(id, name, locale, gender, quality);
}

// Holds the window, the list under test and a record of what was pressed. A test may call show()
// more than once, but each call destroys the previous window, so references to the earlier list
// and its rows must not be used afterwards.
class VoiceCatalogListTest : public EntryScreenTest {
protected:
    // What a US female step has left to install on a computer without Flite.
    static VoiceDownloadGroup toInstall() { return voicesToDownload(EnglishDialect::us, G::female, {}); }
    // Overwrites voiceKeys, onSelect and onPreview in the given inputs, so a test cannot pass its
    // own through here. The records in selected and previewed are not cleared between calls.
    VoiceCatalogList& show(VoiceCatalogListInputs inputs) {
        inputs.voiceKeys = &keys;
        inputs.onSelect = [this](const SystemVoice& v) { selected.append(v.id()); };
        inputs.onPreview = [this](const SystemVoice& v) { previewed.append(v.id()); };
        // Replacing the window deletes the earlier one together with the list it owns.
        root = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(root.get());
        column->setContentsMargins(40, 40, 40, 40);
        // The layout gives the list to the window as its parent, so the window deletes it and the
        // raw pointer needs no delete.
        list = new VoiceCatalogList(std::move(inputs));
        column->addWidget(list);
        // The stretch takes the spare height of the 700 px window, so the list is not pulled
        // taller than it asks to be.
        column->addStretch(1);
        root->resize(800, 700);
        root->show();
        // Callers read sizes and positions straight after show(), which needs the layout to be
        // done.
        settle();
        return *list;
    }
    // Keeps the order of rows(), so comparing the result checks the order of the rows as well as
    // their ids.
    static QStringList idsOf(const VoiceCatalogList& list) {
        QStringList ids;
        for (const VoiceOption* row : list.rows()) {
            ids.append(row->objectName());
        }
        return ids;
    }

    // The list holds a pointer to this map and adds to it. Being declared before root, it is
    // destroyed after the widgets that point to it.
    QHash<QString, QString> keys;
    QStringList selected;
    QStringList previewed;
    std::unique_ptr<QWidget> root;
    // Not owned: it points into root and changes with each show().
    VoiceCatalogList* list = nullptr;
};

// Ids grow only as far as needed to tell voices apart. Two voices named Daniel add the quality,
// but a basic voice adds no quality word, giving daniel-enhanced and daniel. Two basic Karens
// still clash, so they add their locales, while the enhanced Karen is already unique and does not.
// Two Freds alike in everything get the locale, and the second also gets -2.
TEST(VoiceOptionIds, FollowTheNameAndAddQualityThenLocaleOnlyWhereNamesRepeat) {
    const struct {
        const char* what;
        EnglishDialect dialect;
        G gender;
        std::vector<SystemVoice> voices;
        QStringList ids;
    } cases[] = {
        {"a single name", EnglishDialect::us, G::female, {voice("s", "Samantha", "en-US", Q::enhanced)},
         {"voice-option-us-f-samantha"}},
        {"the quality word is not part of the name", EnglishDialect::uk, G::male,
         {voice("d1", "Daniel (Enhanced)", "en-GB", Q::enhanced, G::male), voice("d2", "Daniel", "en-GB", Q::basic, G::male)},
         {"voice-option-uk-m-daniel-enhanced", "voice-option-uk-m-daniel"}},
        {"premium and basic", EnglishDialect::uk, G::male,
         {voice("d1", "Daniel (Premium)", "en-GB", Q::premium, G::male), voice("d2", "Daniel", "en-GB", Q::basic, G::male)},
         {"voice-option-uk-m-daniel-premium", "voice-option-uk-m-daniel"}},
        {"names compared without letter case", EnglishDialect::us, G::female,
         {voice("a", "Ava", "en-US", Q::premium), voice("b", "AVA", "en-US", Q::enhanced), voice("c", "Zoe", "en-US")},
         {"voice-option-us-f-ava-premium", "voice-option-us-f-ava-enhanced", "voice-option-us-f-zoe"}},
        {"same name and quality in two locales", EnglishDialect::us, G::female,
         {voice("k1", "Karen", "en-AU"), voice("k2", "Karen", "en-IE"), voice("k3", "Karen (Enhanced)", "en-AU", Q::enhanced)},
         {"voice-option-us-f-karen-en-au", "voice-option-us-f-karen-en-ie", "voice-option-us-f-karen-enhanced"}},
        {"same name, quality and locale", EnglishDialect::us, G::male,
         {voice("x1", "Fred", "en-US", Q::basic, G::male), voice("x2", "Fred", "en-US", Q::basic, G::male)},
         {"voice-option-us-m-fred-en-us", "voice-option-us-m-fred-en-us-2"}},
    };
    for (const auto& entry : cases) {
        const std::vector<QString> ids = voiceOptionIds(entry.dialect, entry.gender, entry.voices);
        // The ids come back in the order of the voices, one for one, so whole lists are compared;
        // the case's description names the one that failed.
        EXPECT_EQ(QStringList(ids.begin(), ids.end()), entry.ids) << entry.what;
    }
    // The last argument decides whether the quality is added. Either way "(Premium)" is stripped
    // from the name: true gives kate-premium and false gives kate, never a doubled word.
    EXPECT_EQ(voiceOptionId(EnglishDialect::uk, G::female, voice("v", "Kate (Premium)", "en-GB", Q::premium), true),
              "voice-option-uk-f-kate-premium");
    EXPECT_EQ(voiceOptionId(EnglishDialect::uk, G::female, voice("v", "Kate (Premium)", "en-GB", Q::premium), false),
              "voice-option-uk-f-kate");
}

// The box has a fixed size, so unfolding the how-to must make the content scroll rather than push
// the page about.
TEST_F(VoiceCatalogListTest, BoxKeepsItsSizeAndTagsWhetherTheHowToIsFoldedOrExpanded) {
    VoiceCatalogList& shown = show({.voices = {voice("a", "Allison", "en-US", Q::enhanced)}, .downloadGroup = toInstall()});
    QWidget* box = shown.box();
    EXPECT_EQ(box->size(), QSize(560, 338));
    EXPECT_EQ(box->objectName(), "voice-list-scroll");
    EXPECT_EQ(kindOf(*box), "list");
    EXPECT_EQ(visualElementOf(*box)->publicId(), QString("voice-list-scroll"));
    EXPECT_TRUE(visualElementOf(*box)->explicitSemanticChildren);
    EXPECT_EQ(box->property("elementKey").toString(), "voice-list-scroll");
    EXPECT_EQ(shown.scrollArea()->objectName(), OnboardingScreen::voiceListScrollName);
    EXPECT_EQ(shown.callout()->objectName(), "voice-download-callout");
    EXPECT_FALSE(shown.callout()->isExpanded());

    // These inputs are built afresh, not copied, so voiceKeys has to be given again; the fixture's
    // callbacks are absent, which is harmless as nothing is pressed from here on.
    shown.setInputs({.voices = shown.inputs().voices, .voiceKeys = &keys, .downloadExpanded = true,
                     .downloadGroup = toInstall()});
    settle();
    EXPECT_TRUE(shown.callout()->isExpanded());
    EXPECT_EQ(box->size(), QSize(560, 338));
    // The expanded how-to is taller than the box: the list scrolls.
    EXPECT_GT(shown.scrollArea()->verticalScrollBar()->maximum(), 0);

    // Another list id: no key, and the identifier only when exposed.
    shown.setInputs({.voices = shown.inputs().voices, .voiceKeys = &keys, .downloadGroup = toInstall(),
                     .listId = QStringLiteral("summary-voices"), .exposeListIdentifier = false});
    // The object name follows listId in any case. The element key belongs to the default id alone,
    // and with exposeListIdentifier off there is no public identifier either, so both are checked
    // as absent rather than empty.
    EXPECT_EQ(box->objectName(), "summary-voices");
    EXPECT_FALSE(box->property("elementKey").isValid());
    EXPECT_FALSE(visualElementOf(*box)->publicId());
}

// The step's own dialect leads even when it has no voices, and the other locales follow in a fixed
// order, not in input order: the Australian voice is given first here but is listed after the UK
// ones.
TEST_F(VoiceCatalogListTest, OwnLocaleComesFirstUnderTheVariantHeadingThenTheOtherLocalesInOrder) {
    VoiceCatalogList& shown = show({.dialect = EnglishDialect::us,
                                    .voices = {voice("au", "Karen", "en-AU"), voice("gb2", "Serena", "en-GB", Q::premium),
                                               voice("gb1", "Arthur", "en-GB")}});
    EXPECT_EQ(shown.groupHeadings(), (QStringList{"English US voices", "English UK voices", "English Australia voices"}));
    auto* variant = byId<Text>(*root, QStringLiteral("voice-group-heading-variant"));
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->text(), "English US voices");
    // No rows under the variant heading: the next thing is the UK heading.
    ASSERT_EQ(shown.rows().size(), 3U);
    // The us-f part comes from the step's dialect and gender, not from the voice, which is why
    // British and Australian voices carry it too.
    EXPECT_EQ(idsOf(shown), (QStringList{"voice-option-us-f-serena", "voice-option-us-f-arthur", "voice-option-us-f-karen"}));
    // A first row directly under the variant heading would start about 8 px below it; starting
    // lower leaves place for the UK heading in between.
    EXPECT_GT(shown.rows()[0]->y(), variant->y() + variant->height() + 8);

    // This replaces the window, so shown and variant above are dangling from here on.
    VoiceCatalogList& own = show({.dialect = EnglishDialect::uk,
                                  .voices = {voice("us", "Alex", "en-US"), voice("gb", "Daniel", "en-GB"),
                                             voice("in", "Rishi", "en-IN"), voice("za", "Tessa", "en-ZA")}});
    EXPECT_EQ(own.groupHeadings(),
              (QStringList{"English UK voices", "English US voices", "English India voices", "English South Africa voices"}));
    // The US voice was given first, yet the UK one leads because the step's dialect is UK.
    EXPECT_EQ(own.rows().front()->voice().id(), "gb");
}

// Follows two rows through a whole cycle: v2 is selected and v1 is previewing at first, then new
// inputs select v1 and stop the preview.
TEST_F(VoiceCatalogListTest, RowsAreFiftySixHighSelectOnATapAndPreviewOnTheirListenControl) {
    VoiceCatalogList& shown = show({.voices = {voice("v1", "Allison", "en-US", Q::enhanced), voice("v2", "Fred", "en-US")},
                                    .selectedVoiceId = QStringLiteral("v2"),
                                    .previewingVoiceId = QStringLiteral("v1")});
    ASSERT_EQ(shown.rows().size(), 2U);
    VoiceOption* allison = shown.rows()[0];
    VoiceOption* fred = shown.rows()[1];
    EXPECT_EQ(allison->height(), 56);
    // Rows lie 8 px apart, so one row begins 64 px after the one before it.
    EXPECT_EQ(allison->y() + allison->height() + 8, fred->y());
    // Tags: the row's element id is not published; its button carries the voice's identifier.
    EXPECT_EQ(allison->objectName(), "voice-option-us-f-allison");
    EXPECT_EQ(kindOf(*allison), "radio_option");
    EXPECT_FALSE(visualElementOf(*allison)->publicId());
    // Two naming schemes meet in a row: object names build on the row's id, made from the voice's
    // name, while identifiers and element keys build on the system voice id, here v1.
    EXPECT_EQ(identifierOf(*allison->button()), "voice-row-v1");
    EXPECT_EQ(allison->button()->property("elementKey").toString(), "select-voice-v1");
    EXPECT_EQ(allison->name()->objectName(), "voice-option-us-f-allison-name");
    EXPECT_EQ(allison->badge()->objectName(), "voice-option-us-f-allison-quality");
    EXPECT_EQ(identifierOf(*allison->badge()), "voice-row-v1-quality");
    EXPECT_EQ(identifierOf(*allison->listenControl()), "preview-voice-v1");

    // A voice reads as a radio button of the list, checked when selected.
    QAccessibleInterface* fredNode = QAccessible::queryAccessibleInterface(fred->button());
    // Qt keeps the accessible interface in its own cache, so it is not deleted here.
    EXPECT_EQ(fredNode->role(), QAccessible::RadioButton);
    EXPECT_EQ(fredNode->text(QAccessible::Name), "Fred");
    EXPECT_TRUE(fredNode->state().selected);
    EXPECT_TRUE(fredNode->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(allison->button())->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(allison->button())->state().selected);
    // The surface colour is found by position, as the first style of the first paint part, so
    // putting another part or style ahead of it breaks these two checks. F1EBE0 is the selected
    // surface and FDFBF7 the plain one.
    EXPECT_EQ(fred->visualPaintParts().front().explicitStyles.front().second, QColor::fromRgba(0xFFF1EBE0));
    EXPECT_EQ(allison->visualPaintParts().front().explicitStyles.front().second, QColor::fromRgba(0xFFFDFBF7));

    // The previewing row says "Playing" on screen and "Starting…" to a screen reader.
    EXPECT_TRUE(allison->previewLabel()->playing());
    EXPECT_EQ(allison->previewLabel()->text()->text(), "Playing");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(allison->listenControl())->text(QAccessible::Name), "Starting…");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(fred->listenControl())->text(QAccessible::Name), "Listen");

    // A tap on the name lands on the row; a tap on the listen control previews.
    QWidget* window = root.get();
    // Asks the window which widget would receive a pointer at the middle of the name, instead of
    // pressing the label directly. A label that caught the press itself would fail the test.
    QWidget* underName = window->childAt(fred->name()->mapTo(window, fred->name()->rect().center()));
    ASSERT_NE(underName, nullptr);
    click(*underName);
    click(*allison->listenControl());
    key(*fred->button(), Qt::Key_Return);
    // One v2 comes from the press on the name and one from Return. Pressing the listen control
    // adds to previewed alone and does not select v1.
    EXPECT_EQ(selected, (QStringList{"v2", "v2"}));
    EXPECT_EQ(previewed, (QStringList{"v1"}));

    // New inputs with the same voices update the rows in place.
    VoiceCatalogListInputs next = shown.inputs();
    next.selectedVoiceId = QStringLiteral("v1");
    next.previewingVoiceId.reset();
    shown.setInputs(next);
    // The same pointer shows that the row was reused. The checks below go on using allison and
    // fred, which a rebuild would have destroyed.
    EXPECT_EQ(shown.rows()[0], allison);
    EXPECT_TRUE(allison->selected());
    // The surfaces move to their new colours over 200 ms.
    EXPECT_TRUE(allison->isTransitioning());
    // The clock has not moved since setInputs, so the old colour is still on show.
    EXPECT_EQ(allison->shownSurface(), QColor::fromRgba(0xFFFDFBF7));
    clock().advance(Milliseconds(100));
    const QColor halfway = allison->shownSurface();
    // Halfway through the 200 ms the red channel lies strictly between 253 and 241, which rules
    // out a jump at either end.
    EXPECT_LT(halfway.red(), 0xFD);
    EXPECT_GT(halfway.red(), 0xF1);
    // Brings the total to 220 ms, past the end of the transition.
    clock().advance(Milliseconds(120));
    EXPECT_FALSE(allison->isTransitioning());
    EXPECT_FALSE(fred->isTransitioning());
    EXPECT_EQ(allison->shownSurface(), QColor::fromRgba(0xFFF1EBE0));
    EXPECT_EQ(fred->shownSurface(), QColor::fromRgba(0xFFFDFBF7));
    EXPECT_FALSE(allison->previewLabel()->playing());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(allison->listenControl())->text(QAccessible::Name), "Listen");
}

// The list behaves like a radio group: a single row accepts Tab, and that place moves along with
// the focus.
TEST_F(VoiceCatalogListTest, TheVoicesAreOneTabStopAndTheArrowKeysMoveBetweenThem) {
    std::vector<SystemVoice> voices;
    for (int i = 1; i <= 8; ++i) {
        voices.push_back(voice(QStringLiteral("v%1").arg(i), QStringLiteral("Voice %1").arg(i), "en-US"));
    }
    VoiceCatalogList& shown = show({.voices = voices, .selectedVoiceId = QStringLiteral("v3")});
    // Collects the ids of all rows that Tab can reach, so a second stop shows up as a longer list,
    // not just a wrong first entry.
    const auto tabStops = [&shown] {
        QStringList stops;
        for (const VoiceOption* row : shown.rows()) {
            if (row->button()->focusPolicy() & Qt::TabFocus) {
                stops.append(row->voice().id());
            }
            // The listen controls are for the pointer; a row's own press plays its sample.
            EXPECT_FALSE(row->listenControl()->focusPolicy() & Qt::TabFocus);
        }
        return stops;
    };
    // Tab reaches the selected voice, and the list's scroll area is no stop of its own.
    EXPECT_EQ(tabStops(), QStringList{"v3"});
    EXPECT_EQ(shown.scrollArea()->focusPolicy(), Qt::NoFocus);
    root->activateWindow();
    // Qt gives keyboard focus only within the active window; without this, focusWidget() would be
    // null in the loop below.
    QApplication::setActiveWindow(root.get());
    shown.currentRow()->button()->setFocus(Qt::TabFocusReason);
    struct Move {
        int key;
        const char* focused;
    };
    // Starting from v3, each move continues from the one before. Down on v8 and Up on v1 stay
    // where they are, as the list does not wrap round.
    for (const Move& move : {Move{Qt::Key_Down, "v4"}, Move{Qt::Key_Up, "v3"}, Move{Qt::Key_End, "v8"},
                             Move{Qt::Key_Down, "v8"}, Move{Qt::Key_Home, "v1"}, Move{Qt::Key_Up, "v1"}}) {
        key(*QApplication::focusWidget(), move.key);
        ASSERT_NE(shown.currentRow(), nullptr);
        EXPECT_EQ(shown.currentRow()->voice().id(), move.focused);
        EXPECT_EQ(QApplication::focusWidget(), shown.currentRow()->button());
        EXPECT_TRUE(shown.currentRow()->button()->isFocusRingVisible());
        // The focused voice is in view, and it is where Tab comes back to.
        const QRect inView(shown.currentRow()->mapTo(shown.scrollArea()->viewport(), QPoint(0, 0)),
                           shown.currentRow()->size());
        // The row's rectangle is in viewport coordinates, so a row cut off at the top or the
        // bottom fails too, not just one wholly out of sight.
        EXPECT_TRUE(shown.scrollArea()->viewport()->rect().contains(inView)) << move.focused;
        EXPECT_EQ(tabStops(), QStringList{QString::fromLatin1(move.focused)});
    }
    // Moving selects nothing; Space selects the focused voice and plays it.
    EXPECT_TRUE(selected.isEmpty());
    key(*QApplication::focusWidget(), Qt::Key_Space);
    // The last moves left the focus on v1. The single entry also shows that none of the arrow
    // moves reported a selection.
    EXPECT_EQ(selected, QStringList{"v1"});
}

TEST_F(VoiceCatalogListTest, TheScrollBarShowsWhileTheListIsScrolledOrUnderThePointer) {
    std::vector<SystemVoice> voices;
    for (int i = 1; i <= 8; ++i) {
        voices.push_back(voice(QStringLiteral("v%1").arg(i), QStringLiteral("Voice %1").arg(i), "en-US"));
    }
    VoiceCatalogList& shown = show({.voices = voices});
    QScrollBar* bar = shown.scrollArea()->verticalScrollBar();
    // Eight rows of 56 px with 8 px gaps need 504 px, more than the 338 px box. Without a scroll
    // range setValue would be clamped to 0 and nothing would count as scrolling.
    ASSERT_GT(bar->maximum(), 0);
    // At rest the page's own scroll bar is the only one in sight.
    EXPECT_FALSE(shown.scrollBarShown());
    // The hidden state is read from the style sheet text, so the wording and spacing of that rule
    // must match this string exactly.
    EXPECT_TRUE(bar->styleSheet().contains(QLatin1String("handle:vertical { background: transparent")));
    bar->setValue(40);
    EXPECT_TRUE(shown.scrollBarShown());
    EXPECT_FALSE(bar->styleSheet().contains(QLatin1String("handle:vertical { background: transparent")));
    // Stops 1 ms short of hiding. The scroll to 80 starts the wait again, so after the second
    // advance the bar is still shown although nearly two waits have passed since the first scroll;
    // 1 ms more completes the wait from the second.
    clock().advance(Milliseconds(VoiceCatalogList::scrollBarLingerMs - 1));
    bar->setValue(80);  // scrolling on keeps it
    clock().advance(Milliseconds(VoiceCatalogList::scrollBarLingerMs - 1));
    EXPECT_TRUE(shown.scrollBarShown());
    clock().advance(Milliseconds(1));
    EXPECT_FALSE(shown.scrollBarShown());

    // The pointer over the list shows it until the pointer leaves.
    QEvent enter(QEvent::HoverEnter);
    // The hover events go to the box, not the scroll area, as the box is what the pointer is over.
    QApplication::sendEvent(shown.box(), &enter);
    EXPECT_TRUE(shown.scrollBarShown());
    clock().advance(Milliseconds(5000));
    EXPECT_TRUE(shown.scrollBarShown());
    QEvent leave(QEvent::HoverLeave);
    QApplication::sendEvent(shown.box(), &leave);
    // Leaving hides the bar at once: the clock is not advanced between the event and this check.
    EXPECT_FALSE(shown.scrollBarShown());
}

TEST_F(VoiceCatalogListTest, RowKeysAreKeptForTheWizardAndBringARowIntoView) {
    // Put in before the list exists, so the list has to respect a key it finds and make keys only
    // for the voices without one.
    keys.insert(QStringLiteral("v3"), QStringLiteral("kept-key"));
    std::vector<SystemVoice> voices;
    for (int i = 0; i < 12; ++i) {
        voices.push_back(voice(QStringLiteral("v%1").arg(i), QStringLiteral("Voice %1").arg(QChar('A' + i)), "en-US"));
    }
    VoiceCatalogList& shown = show({.voices = voices});
    // One kept key and eleven new ones.
    EXPECT_EQ(keys.size(), 12);
    EXPECT_EQ(keys.value("v3"), "kept-key");
    EXPECT_EQ(keys.value("v7"), voiceRowKey("v7"));
    // The last of twelve rows begins at least 11 × 64 = 704 px below the first, well outside the
    // box, so it has to be scrolled to.
    QWidget* row = byKey(*root, keys.value("v11"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(dynamic_cast<VoiceOption*>(row)->voice().id(), "v11");

    auto* area = root->findChild<QScrollArea*>(VoiceCatalogList::scrollAreaName);
    ASSERT_EQ(area, shown.scrollArea());
    VoiceRowScroller scroller(clock());
    scroller.scrollIntoView(area, row);
    // The extra 20 ms takes the clock past the end of the scroll, so the final position is
    // measured and not one on the way.
    clock().advance(Milliseconds(VoiceRowScroller::durationMs + 20));
    const int top = row->mapTo(area->viewport(), QPoint(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LE(top + row->height(), area->viewport()->height());

    // A rebuild for other voices keeps the keys it had.
    voices.push_back(voice("new", "Zed", "en-US"));
    VoiceCatalogListInputs next = shown.inputs();
    next.voices = voices;
    shown.setInputs(next);
    EXPECT_EQ(keys.value("v3"), "kept-key");
    // Only the added voice gets a new key: 12 + 1.
    EXPECT_EQ(keys.size(), 13);
}

// With no onToggleDownload the list folds and unfolds the how-to itself, and downloadExpanded
// overrides that only when its value changes. With the callback the press is only reported, and
// the owner has to answer with new inputs.
TEST_F(VoiceCatalogListTest, HowToFollowsTheToggleInputOrKeepsItsOwnStateUntilTheInputChanges) {
    VoiceCatalogList& local = show({.voices = {voice("a", "Alex", "en-US")}, .downloadGroup = toInstall()});
    click(*local.callout()->header());
    EXPECT_TRUE(local.downloadExpanded());
    EXPECT_TRUE(local.callout()->isExpanded());
    // "Check again" shows only while expanded.
    VoiceCatalogListInputs same = local.inputs();
    int rechecks = 0;
    same.onRecheck = [&] {
        ++rechecks;
        return makeReadyFuture();
    };
    // downloadExpanded is the same as before, so the expansion made by the press survives new
    // inputs that differ in another field.
    local.setInputs(same);
    EXPECT_TRUE(local.callout()->isExpanded());
    ASSERT_NE(local.callout()->recheckButton(), nullptr);
    click(*local.callout()->recheckButton());
    EXPECT_EQ(rechecks, 1);
    click(*local.callout()->header());
    EXPECT_FALSE(local.callout()->isExpanded());
    // The button exists only while the how-to is expanded, so it is fetched anew for each use and
    // not kept across a fold.
    EXPECT_EQ(local.callout()->recheckButton(), nullptr);
    click(*local.callout()->header());
    VoiceCatalogListInputs changed = local.inputs();
    // The how-to is already open from the press, so nothing moves here, but the input now holds
    // true. That makes the false that follows a change, which folds it.
    changed.downloadExpanded = true;
    local.setInputs(changed);
    EXPECT_TRUE(local.callout()->isExpanded());
    changed.downloadExpanded = false;
    local.setInputs(changed);
    EXPECT_FALSE(local.callout()->isExpanded());

    int toggles = 0;
    VoiceCatalogList& reported =
        show({.voices = {voice("a", "Alex", "en-US")}, .onToggleDownload = [&] { ++toggles; }, .downloadGroup = toInstall()});
    click(*reported.callout()->header());
    EXPECT_EQ(toggles, 1);
    // Still folded although pressed, as the test counts the toggle but sends no new inputs.
    EXPECT_FALSE(reported.callout()->isExpanded());
}

// Covers the section of voices not yet installed: its rows and headings, its link to the how-to,
// and its removal once nothing is left to offer.
TEST_F(VoiceCatalogListTest, DownloadSectionListsBetterVoicesWithTheirQualityAndPackage) {
    // A UK male step on a computer without Flite: AWB under the dialect, the American voices after.
    int howTos = 0;
    VoiceCatalogList& shown = show({.dialect = EnglishDialect::uk,
                                    .voices = {voice("a", "Alan", "en-GB", Q::basic, G::male)},
                                    .onShowDownloadHowTo = [&] { ++howTos; },
                                    .downloadGroup = voicesToDownload(EnglishDialect::uk, G::male, {})});
    const auto rows = shown.downloadRows();
    ASSERT_EQ(rows.size(), 3U);
    // Unlike the ids of installed voices, these carry the voice's own locale, so the American rows
    // say en-us on a UK step.
    EXPECT_EQ(rows[0]->objectName(), "voice-download-option-en-gb-m-flite-awb");
    EXPECT_EQ(kindOf(*rows[0]), "list_item");
    EXPECT_EQ(visualElementOf(*rows[0])->publicId(), QString("voice-download-option-en-gb-m-flite-awb"));
    ASSERT_EQ(rows[0]->badges().size(), 1U);
    EXPECT_EQ(rows[0]->badges()[0]->quality(), Q::enhanced);
    EXPECT_EQ(identifierOf(*rows[0]->badges()[0]), "voice-download-option-en-gb-m-flite-awb-quality-enhanced");
    auto* package = byId<Text>(*rows[0], QStringLiteral("voice-download-option-en-gb-m-flite-awb-package"));
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->text(), "libflite1");
    EXPECT_EQ(rows[1]->objectName(), "voice-download-option-en-us-m-flite-kal");
    EXPECT_EQ(rows[2]->objectName(), "voice-download-option-en-us-m-flite-rms");
    // The AWB row stands directly under the section's heading, with no heading of its own for the
    // UK; only the American rows after it get one.
    EXPECT_EQ(shown.groupHeadings(), (QStringList{"English UK voices", "Not installed on this computer", "English US voices"}));
    EXPECT_NE(byId(*root, QStringLiteral("voice-group-heading-download")), nullptr);
    EXPECT_EQ(kindOf(*byId(*root, QStringLiteral("voice-download-group-note"))), "text");
    auto* howTo = byId<VoiceHelpPressArea>(*root, QStringLiteral("voice-download-group-howto"));
    ASSERT_NE(howTo, nullptr);
    EXPECT_EQ(kindOf(*howTo), "button");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(howTo)->text(QAccessible::Name), "Show me how");
    EXPECT_GE(howTo->height(), 44);
    click(*howTo);
    EXPECT_EQ(howTos, 1);
    // The how-to installs the package of the rows.
    ASSERT_NE(shown.callout(), nullptr);
    VoiceCatalogListInputs expanded = shown.inputs();
    expanded.downloadExpanded = true;
    shown.setInputs(expanded);
    settle();
    ASSERT_NE(shown.callout()->commandLine(), nullptr);
    // The command names the same package, libflite1, that the row shows.
    EXPECT_EQ(shown.callout()->commandLine()->command(), "sudo apt install libflite1");

    // Nothing left to install (none, or an empty group): neither the section nor the how-to.
    for (const std::optional<VoiceDownloadGroup>& none : {std::optional<VoiceDownloadGroup>(), std::optional(VoiceDownloadGroup{})}) {
        VoiceCatalogListInputs next = shown.inputs();
        next.downloadGroup = none;
        // These inputs still ask for an expanded how-to, left over from above; with nothing to
        // install that does not bring the callout back.
        shown.setInputs(next);
        settle();
        EXPECT_TRUE(shown.downloadRows().empty());
        EXPECT_EQ(byId(*root, QStringLiteral("voice-group-heading-download")), nullptr);
        EXPECT_EQ(shown.callout(), nullptr);
        EXPECT_EQ(byId(*root, QStringLiteral("voice-download-callout")), nullptr);
        // The installed voice stays when the download section goes.
        ASSERT_EQ(shown.rows().size(), 1U);
        // The list starts with its voices.
        EXPECT_EQ(shown.groupHeadings().front(), "English UK voices");
    }
}

TEST_F(VoiceCatalogListTest, ScrolledToItsEndTheListShowsItsLastRowAtTheFootOfTheBox) {
    // Twelve voices and the voices still to install: the content ends with the last row, however
    // narrow its texts could wrap (an empty box at the end once hid everything).
    std::vector<SystemVoice> voices;
    for (int i = 1; i <= 12; ++i) {
        voices.push_back(voice(QStringLiteral("v%1").arg(i), QStringLiteral("English (Great Britain), Male %1").arg(i),
                               QStringLiteral("en-GB"), Q::basic, G::male));
    }
    // Runs at the normal height and at the smallest one allowed, with a new window each time.
    for (const int height : {VoiceCatalogList::boxSize.height(), VoiceCatalogList::minimumBoxHeight}) {
        SCOPED_TRACE(height);
        VoiceCatalogList& shown = show({.gender = G::male,
                                        .dialect = EnglishDialect::uk,
                                        .voices = voices,
                                        .downloadGroup = voicesToDownload(EnglishDialect::uk, G::male, voices)});
        shown.setBoxHeight(height);
        // The scroll range depends on the new height, so the layout must settle before the maximum
        // is read.
        settle();
        EXPECT_EQ(shown.box()->height(), height);
        QScrollBar* bar = shown.scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        settle();
        const auto rows = shown.downloadRows();
        ASSERT_FALSE(rows.empty());
        const QWidget* viewport = shown.scrollArea()->viewport();
        const int lastBottom = rows.back()->mapTo(viewport, QPoint(0, rows.back()->height())).y();
        // Spare space below the last row would lift it: content 100 px too tall would put its
        // bottom edge 100 px above the expected place. The tolerance of 1 px allows for rounding.
        EXPECT_NEAR(lastBottom, viewport->height() - VoiceCatalogList::contentInset, 1);
    }
}

// With no voices and no download group the variant heading is the only heading left.
TEST_F(VoiceCatalogListTest, EmptyVoicesLeaveTheHowToAndTheVariantHeadingAndHintsFollowTheBox) {
    VoiceCatalogList& shown = show({.voices = {}, .showGuidanceHints = true});
    EXPECT_TRUE(shown.rows().empty());
    EXPECT_EQ(shown.groupHeadings(), QStringList{"English US voices"});
    ASSERT_NE(shown.hints(), nullptr);
    EXPECT_NE(shown.hints()->listenNote(), nullptr);
    // The hints begin exactly at the bottom edge of the box and share its left edge, with no gap
    // between them.
    EXPECT_EQ(shown.hints()->y(), shown.box()->y() + shown.box()->height());
    EXPECT_EQ(shown.hints()->x(), shown.box()->x());
}

}  // namespace
}  // namespace quorbel

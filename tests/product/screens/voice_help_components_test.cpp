/*
 * Checks the voice help widgets by building them directly, without a whole screen around them, and
 * reading back their text, geometry, identifiers and accessibility state. A test creates a widget,
 * hands it to `host`, which lays it out in a shown window and owns it from then on, and then
 * presses it with the pointer or keys. Callbacks passed to the widgets count into locals of the
 * test, and a clock moved by hand drives timed and asynchronous changes. Geometry is compared
 * after `settle`, which `host` calls itself but a test must call after a later change.
 */
#include "product/screens/onboarding/voice_download_callout.h"
#include "product/screens/onboarding/voice_help_components.h"

#include "product/l10n/interface_texts.h"
#include "product/widgets/shared/commands/terminal_command_line.h"
#include "tests/product/screens/entry_test_support.h"

#include <QAccessibleInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace quorbel {
namespace {

// The fixture keeps one window at a time. Widgets are made with plain `new` because the window
// becomes their owner, so a test deletes one itself only to try out what happens when it
// disappears early.
class VoiceHelpComponentsTest : public EntryScreenTest {
protected:
    // A host of the window's width that gives `child` its place in a column.
    QWidget& host(QWidget* child, int width = 640) {
        // The assignment destroys the previous window and the widget hosted in it, so pointers
        // from an earlier `host` call in the same test dangle afterwards. The loops below rely on
        // this to start each round with a fresh widget.
        root_ = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(root_.get());
        // The margins take 40 off the width, so a child that fills the column gets 600 of the
        // default 640, and 300 of a 340 window.
        column->setContentsMargins(20, 20, 20, 20);
        column->addWidget(child);
        // The stretch takes up the spare height of the 1000 high window, so the child is not
        // stretched to fill it and height checks see what the widget asks for.
        column->addStretch(1);
        root_->resize(width, 1000);
        root_->show();
        settle();
        return *root_;
    }
    // A click where the pointer lands at `point` of `widget`: on the widget that takes the pointer
    // there, as the window would deliver it.
    static void clickAt(QWidget& widget, QPoint point) {
        // The point is converted to window coordinates because `childAt` searches from the window
        // down. It passes over widgets that are transparent for the mouse, so a label that wrongly
        // swallowed the pointer would make a test fail here.
        QWidget* window = widget.window();
        const QPoint inWindow = widget.mapTo(window, point);
        QWidget* target = window->childAt(inWindow);
        // No child under the point fails the test, but the assertion leaves only this helper: the
        // calling test goes on with no click delivered.
        ASSERT_NE(target, nullptr);
        click(*target);
    }
    static QAccessibleInterface* node(QWidget& widget) { return QAccessible::queryAccessibleInterface(&widget); }
    static QStringList elementIdsBelow(QWidget& root, const QString& prefix) {
        QStringList ids;
        for (QWidget* widget : root.findChildren<QWidget*>()) {
            if (widget->isVisibleTo(&root) && widget->objectName().startsWith(prefix) && visualElementOf(*widget)) {
                ids.append(widget->objectName());
            }
        }
        return ids;
    }

    // Destroyed with the fixture, after the locals of the test body are gone. Callbacks that
    // capture those locals by reference must therefore not be called while the widgets are being
    // destroyed.
    std::unique_ptr<QWidget> root_;
};

TEST_F(VoiceHelpComponentsTest, FoldedCalloutShowsOnlyItsHeaderAndTogglesItselfUntilTheInputChanges) {
    auto* callout = new VoiceDownloadCallout(VoiceDownloadCalloutInputs{.expanded = false});
    host(callout);
    const auto element = visualElementOf(*callout);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->id, "voice-download-callout");
    EXPECT_EQ(element->kind, "instruction_card");
    EXPECT_FALSE(callout->isExpanded());
    EXPECT_EQ(callout->title()->text(), "Install better voices");
    EXPECT_EQ(callout->hint()->text(), AppLocalizations::of()->voiceDownloadCalloutHintCollapsed());
    EXPECT_FALSE(callout->chevronPointsUp());
    EXPECT_EQ(callout->body(), nullptr);
    EXPECT_GE(callout->header()->height(), VoiceDownloadCallout::headerMinimumHeight);
    // With no body the callout is exactly as high as its header, so folding leaves no padding or
    // empty space below.
    EXPECT_EQ(callout->height(), callout->header()->height());
    // The header is one button named by the title, with its own identifier.
    QAccessibleInterface* header = node(*callout->header());
    EXPECT_EQ(header->role(), QAccessible::Button);
    EXPECT_EQ(header->text(QAccessible::Name), "Install better voices");
    EXPECT_EQ(identifierOf(*callout->header()), "voice-download-callout-toggle");
    EXPECT_TRUE(header->state().collapsed);

    // Without a toggle input, taps anywhere on the header fold and unfold it.
    clickAt(*callout->header(), callout->title()->geometry().center());
    EXPECT_TRUE(callout->isExpanded());
    EXPECT_TRUE(callout->chevronPointsUp());
    EXPECT_EQ(callout->title()->text(), "How to install better voices");
    EXPECT_EQ(callout->hint()->text(), AppLocalizations::of()->voiceDownloadCalloutHintExpanded());
    EXPECT_TRUE(node(*callout->header())->state().expanded);
    // Return and Space must each act like a tap: the tap unfolded it, Return folds it and Space
    // unfolds it again.
    key(*callout->header(), Qt::Key_Return);
    EXPECT_FALSE(callout->isExpanded());
    key(*callout->header(), Qt::Key_Space);
    EXPECT_TRUE(callout->isExpanded());

    // The same input keeps the local state; a changed input replaces it.
    callout->setInputs(VoiceDownloadCalloutInputs{.expanded = false});
    EXPECT_TRUE(callout->isExpanded());
    // The input goes from false to true while the tap state is already true, so nothing visible
    // changes here, but true is now the input that later ones are compared with.
    callout->setInputs(VoiceDownloadCalloutInputs{.expanded = true});
    EXPECT_TRUE(callout->isExpanded());
    clickAt(*callout->header(), QPoint(4, 4));
    EXPECT_FALSE(callout->isExpanded());
    // This again agrees with the local state, folded by the tap above. The step to true after it
    // is the one where the new input visibly overrides the local state.
    callout->setInputs(VoiceDownloadCalloutInputs{.expanded = false});
    EXPECT_FALSE(callout->isExpanded());
    callout->setInputs(VoiceDownloadCalloutInputs{.expanded = true});
    EXPECT_TRUE(callout->isExpanded());
}

TEST_F(VoiceHelpComponentsTest, WithAToggleInputTheHeaderOnlyReportsTheTap) {
    int toggles = 0;
    // Giving `onToggle` moves the fold state to the owner: the callout calls it and stays as its
    // input says until `setInputs` brings a new value. The given id replaces the default one and
    // is also the stem of the header's identifier, "help-toggle".
    auto* callout = new VoiceDownloadCallout(
        VoiceDownloadCalloutInputs{.expanded = false, .id = QStringLiteral("help"), .onToggle = [&] { ++toggles; }});
    host(callout);
    clickAt(*callout->header(), QPoint(callout->header()->width() - 20, 20));
    key(*callout->header(), Qt::Key_Return);
    // One tap and one Return make two reports, and neither unfolds the callout.
    EXPECT_EQ(toggles, 2);
    EXPECT_FALSE(callout->isExpanded());
    EXPECT_EQ(identifierOf(*callout->header()), "help-toggle");
    EXPECT_EQ(callout->objectName(), "help");
}

TEST_F(VoiceHelpComponentsTest, ExpandedHelpLeadsWithTheTerminalCommandAndItsFormWithoutSudo) {
    auto* callout = new VoiceDownloadCallout(VoiceDownloadCalloutInputs{.expanded = true,
                                                                        .installCommand = QStringLiteral("sudo apt install libflite1"),
                                                                        .onRecheck = [] { return makeReadyFuture(); },
                                                                        .measurementSize = QSizeF(532, 460)});
    host(callout);
    EXPECT_EQ(visualElementOf(*callout)->measurementSize, QSizeF(532, 460));
    QWidget* body = callout->body();
    ASSERT_NE(body, nullptr);
    const auto l10n = AppLocalizations::of();
    // Positions are mapped to the body because `y()` is relative to the direct parent, and the
    // widgets compared here need not share one. `mapTo` requires the widget to be inside the body.
    const auto top = [body](QWidget* widget) { return widget->mapTo(body, QPoint(0, 0)).y(); };

    // Four steps: a terminal, the command, the password, back here. No software centre (the package
    // has no entry there) and no pictures of one.
    const QString captions[] = {l10n->voiceDownloadStep1Caption(), l10n->voiceDownloadStep2Caption(),
                                l10n->voiceDownloadStep3Caption(), l10n->voiceDownloadStep4Caption()};
    const auto steps = all<VoiceDownloadStep>(*body);
    ASSERT_EQ(steps.size(), 4U);
    for (int i = 0; i < 4; ++i) {
        VoiceDownloadStep* step = steps[static_cast<size_t>(i)];
        EXPECT_EQ(step->objectName(), QStringLiteral("voice-download-step-%1").arg(i + 1));
        EXPECT_EQ(kindOf(*step), "instruction_step");
        // The number is filled in before the caption, so a percent sign with a digit in a caption
        // would not be taken for a placeholder. The first step reads "1. " and then its caption.
        EXPECT_EQ(step->caption()->text(), QStringLiteral("%1. %2").arg(i + 1).arg(captions[i]));
        EXPECT_EQ(step->caption()->mapTo(body, QPoint(0, 0)).x(), 14 + VoiceDownloadStep::captionLeft);
        EXPECT_FALSE(step->caption()->text().contains(QLatin1String("software"), Qt::CaseInsensitive));
        EXPECT_EQ(byId(*callout, step->objectName() + QStringLiteral("-image")), nullptr);
        if (i > 0) {
            EXPECT_GT(top(step), top(steps[static_cast<size_t>(i - 1)]));
        }
    }
    EXPECT_TRUE(steps[0]->caption()->text().contains(QLatin1String("terminal")));
    EXPECT_FALSE(callout->hint()->text().contains(QLatin1String("software"), Qt::CaseInsensitive));

    // The command comes right after the step that says to type it, in line with the captions; then
    // the line for a system that refuses sudo and the same command through su, each with a copy
    // button.
    AdministratorCommands* commands = callout->commands();
    ASSERT_NE(commands, nullptr);
    // `commandLine` is a shortcut to the first line of `commands`, the same widget and not a copy.
    // Both are null when there is no install command, as the end of this test shows.
    ASSERT_EQ(callout->commandLine(), commands->command());
    EXPECT_EQ(commands->command()->command(), "sudo apt install libflite1");
    EXPECT_EQ(commands->command()->commandText()->text(), "sudo apt install libflite1");
    ASSERT_NE(commands->commandAsRoot(), nullptr);
    EXPECT_EQ(commands->commandAsRoot()->command(), "su -c 'apt install libflite1'");
    ASSERT_NE(commands->withoutSudoNote(), nullptr);
    EXPECT_EQ(commands->withoutSudoNote()->text(), l10n->commonCommandWithoutSudoNote());
    // The block must fit whole between the bottom of the second step and the top of the third, so
    // neither overlap nor a wrong order passes.
    EXPECT_GE(top(commands), top(steps[1]) + steps[1]->height());
    EXPECT_LE(top(commands) + commands->height(), top(steps[2]));
    EXPECT_EQ(commands->mapTo(body, QPoint(0, 0)).x(), 14 + VoiceDownloadStep::captionLeft);
    EXPECT_LT(top(commands->command()), top(commands->withoutSudoNote()));
    EXPECT_LT(top(commands->withoutSudoNote()), top(commands->commandAsRoot()));
    // The second box takes the first one's id with "-as-root" added, and each copy button adds
    // "-copy" to the id of its box. Both lines must therefore be findable on their own.
    for (const char* id : {"voice-install-command", "voice-install-command-as-root"}) {
        QWidget* box = byId(*body, QString::fromLatin1(id));
        ASSERT_NE(box, nullptr) << id;
        EXPECT_EQ(kindOf(*box), "command");
        auto* copy = byId<R11Cta>(*body, QString::fromLatin1(id) + QStringLiteral("-copy"));
        ASSERT_NE(copy, nullptr) << id;
        EXPECT_EQ(copy->label(), l10n->voiceCopyCommandAction());
    }
    EXPECT_EQ(byId(*body, QStringLiteral("voice-install-command-label")), nullptr);

    // The note on the quality names, then "Check again" in the middle.
    Text* note = byId<Text>(*body, QStringLiteral("voice-settings-quality-names"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), l10n->voiceQualityNamesNote());
    EXPECT_EQ(note->mapTo(body, QPoint(0, 0)).x(), 14 + 26);
    EXPECT_GT(top(note), top(steps[3]));
    EXPECT_EQ(byId(*callout, QStringLiteral("open-voice-settings")), nullptr);
    R11Cta* recheck = callout->recheckButton();
    ASSERT_NE(recheck, nullptr);
    EXPECT_EQ(recheck->objectName(), "voice-recheck");
    EXPECT_EQ(kindOf(*recheck), "button");
    EXPECT_EQ(recheck->label(), l10n->commonRecheck());
    // Whole pixel rounding can move either centre by a pixel, so a difference of 1 is accepted.
    EXPECT_NEAR(recheck->geometry().center().x(), body->width() / 2, 1);
    expectNothingCut(*callout, "expanded help");

    // Without the command and the action the body is the steps and the note.
    callout->setInputs(VoiceDownloadCalloutInputs{.expanded = true});
    settle();
    EXPECT_EQ(callout->recheckButton(), nullptr);
    EXPECT_EQ(callout->commands(), nullptr);
    EXPECT_EQ(callout->commandLine(), nullptr);
    // The note is looked up again, since the body may have been rebuilt and the earlier pointer
    // may no longer be valid.
    note = byId<Text>(*callout, QStringLiteral("voice-settings-quality-names"));
    ASSERT_NE(note, nullptr);
    // The distance from the bottom of the note to the bottom of the callout is 14, so the removed
    // button leaves no gap behind.
    EXPECT_EQ(callout->height() - (note->mapTo(callout, QPoint(0, 0)).y() + note->height()), 14);
}

// The leading "sudo " is dropped and the rest is put in single quotes for `su -c`. A command that
// does not start with sudo gives an empty result, which the widget turns into no note and no
// second line.
TEST_F(VoiceHelpComponentsTest, TheFormWithoutSudoRunsTheSameCommandThroughSu) {
    const struct {
        const char* sudo;
        const char* su;
    } cases[] = {
        {"sudo apt install libflite1", "su -c 'apt install libflite1'"},
        {"sudo apt install --reinstall espeak-ng-data libespeak-ng1", "su -c 'apt install --reinstall espeak-ng-data libespeak-ng1'"},
        // A single quote would end the quoted text: it is written outside it.
        {"sudo echo 'a'", "su -c 'echo '\\''a'\\'''"},
        {"apt install libflite1", ""},
        {"", ""},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(commandWithoutSudo(QString::fromLatin1(entry.sudo)), QString::fromLatin1(entry.su)) << entry.sudo;
    }
    // Without sudo there is no second line.
    auto* commands = new AdministratorCommands(QStringLiteral("apt install libflite1"), QStringLiteral("plain"));
    host(commands);
    // Both accessors return null in this case, so code that uses them has to check first.
    EXPECT_EQ(commands->withoutSudoNote(), nullptr);
    EXPECT_EQ(commands->commandAsRoot(), nullptr);
}

TEST_F(VoiceHelpComponentsTest, CopyCommandSaysCopiedForAFewSecondsAndTellsTheScreenReader) {
    auto* line = new TerminalCommandLine(QStringLiteral("sudo apt install libflite1"), QStringLiteral("voice-install-command"));
    host(line);
    R11Cta* copy = line->copyButton();
    const auto l10n = AppLocalizations::of();
    // Measured while the button shows its longer resting label and compared again in the copied
    // state, where the label is shorter but an icon is added.
    const int width = copy->width();
    EXPECT_EQ(copy->label(), l10n->voiceCopyCommandAction());
    EXPECT_EQ(copy->icon(), nullptr);
    EXPECT_FALSE(line->showsCopied());

    click(*copy);
    settle();
    // A platform may offer no clipboard, in which case only the feedback of the button is checked.
    if (QGuiApplication::clipboard() != nullptr) {
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "sudo apt install libflite1");
    }
    EXPECT_TRUE(line->showsCopied());
    EXPECT_EQ(copy->label(), l10n->commonCommandCopiedLabel());
    EXPECT_NE(copy->icon(), nullptr) << "a check before the label";
    // What a screen reader reads of the button (its change is announced, which this platform
    // without an accessibility bridge cannot show).
    EXPECT_EQ(node(*copy)->text(QAccessible::Name), "Copied");
    EXPECT_EQ(copy->width(), width) << "nothing beside the button moves";
    expectNothingCut(*line, "copied");

    // A second press starts the few seconds again.
    clock().advance(TerminalCommandLine::copiedFeedbackMs - 1000);
    click(*copy);
    clock().advance(TerminalCommandLine::copiedFeedbackMs - 1);
    EXPECT_TRUE(line->showsCopied());
    EXPECT_EQ(copy->label(), l10n->commonCommandCopiedLabel());
    clock().advance(1);
    EXPECT_FALSE(line->showsCopied());
    EXPECT_EQ(copy->label(), l10n->voiceCopyCommandAction());
    EXPECT_EQ(copy->icon(), nullptr);
    EXPECT_EQ(node(*copy)->text(QAccessible::Name), "Copy command");
    settle();
    EXPECT_EQ(copy->width(), width);

    // Gone while it says "Copied": its clock has nothing left to do.
    click(*copy);
    // Deleting the line also takes it out of its parent, so the window does not delete it again.
    // Moving the clock past the whole period afterwards would expose a timer that still calls into
    // the deleted widget.
    delete line;
    clock().advance(TerminalCommandLine::copiedFeedbackMs);
    clock().runUntilIdle();
}

TEST_F(VoiceHelpComponentsTest, CheckAgainThatFindsNothingNewSaysSoAndAnnouncesIt) {
    // Each started check leaves an open promise here, so the test decides when it ends, and the
    // size of the list tells how many checks were really started.
    std::vector<std::shared_ptr<Promise<void>>> checks;
    const std::function<Future<void>()> check = [&checks] {
        checks.push_back(std::make_shared<Promise<void>>());
        return checks.back()->future();
    };
    auto* callout = new VoiceDownloadCallout(VoiceDownloadCalloutInputs{
        .expanded = true, .installCommand = QStringLiteral("sudo apt install libflite1"), .onRecheck = check});
    host(callout);
    R11Cta* recheck = callout->recheckButton();
    ASSERT_NE(recheck, nullptr);
    // The result may be missing or merely hidden, and both count as not shown. `isVisibleTo` asks
    // about visibility inside the callout, whatever the state of the window.
    const auto resultShown = [callout] {
        return callout->recheckResult() != nullptr && callout->recheckResult()->isVisibleTo(callout);
    };
    // The second round starts with the result of the first still on show, so it also proves that a
    // new press takes the old message away and that the button works again once a check has ended.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        click(*recheck);
        ASSERT_EQ(checks.size(), static_cast<size_t>(round));
        // Nothing to say while the check runs; a second press meanwhile asks nothing more.
        clock().runUntilIdle();
        settle();
        EXPECT_FALSE(resultShown());
        click(*recheck);
        EXPECT_EQ(checks.size(), static_cast<size_t>(round));

        // The check ends and the voices to install are the same.
        checks.back()->complete();
        clock().runUntilIdle();
        settle();
        ASSERT_TRUE(resultShown());
        Text* result = callout->recheckResult();
        EXPECT_EQ(result->objectName(), "voice-recheck-result");
        EXPECT_EQ(result->text(), "Still not installed");
        EXPECT_GE(result->mapTo(callout, QPoint(0, 0)).y(), recheck->mapTo(callout, QPoint(0, 0)).y() + recheck->height());
        EXPECT_LE(result->mapTo(callout, QPoint(0, 0)).y() + result->height(), callout->height());
        // A screen reader reads it where it is announced.
        QAccessibleInterface* said = node(*result);
        ASSERT_NE(said, nullptr);
        EXPECT_EQ(said->text(QAccessible::Name), "Still not installed");
    }
    expectNothingCut(*callout, "still not installed");

    // A check after which there is less to install (voices came) says nothing of the kind.
    click(*recheck);
    EXPECT_FALSE(resultShown());
    // The new inputs must arrive before the check completes: the callout then sees a different
    // command at the end and stays silent. Completing first would look like a check that found
    // nothing new.
    callout->setInputs(VoiceDownloadCalloutInputs{
        .expanded = true, .installCommand = QStringLiteral("sudo apt install libother"), .onRecheck = check});
    checks.back()->complete();
    clock().runUntilIdle();
    settle();
    EXPECT_FALSE(resultShown());

    // Gone before its check ends: the end finds nothing to update.
    click(*callout->recheckButton());
    // The promise lives on in `checks`, so it can still be completed after the callout is gone.
    // Its continuation must notice that and leave the deleted widget alone.
    delete callout;
    checks.back()->complete();
    clock().runUntilIdle();
}

TEST_F(VoiceHelpComponentsTest, ConsentBoxStartsWithTheBoldNameAndReportsItsCheckboxAsCheckedOrUnchecked) {
    int toggles = 0;
    int howTos = 0;
    auto* consent = new VoiceBasicConsent(QStringLiteral("Alex"), false, [&] { ++toggles; }, [&] { ++howTos; });
    // The margins leave 760 of the 800, more than the box may use, so it has to stop at its
    // maximum width.
    QWidget& root = host(consent, 800);
    EXPECT_EQ(consent->width(), VoiceBasicConsent::maximumWidth);
    EXPECT_EQ(consent->objectName(), "voice-basic-consent");
    EXPECT_EQ(kindOf(*consent), "consent_panel");
    EXPECT_TRUE(visualElementOf(*consent)->explicitSemanticChildren);

    // The name in bold, then the text, which itself begins with a blank.
    const TextSpan& span = consent->text()->shownSpan();
    // Asserted, not just expected, because the lines below index both children. The translated
    // text brings its own leading blank, so the name and the text are joined without a separator.
    ASSERT_EQ(span.children.size(), 2U);
    EXPECT_EQ(span.children[0].text, "Alex");
    EXPECT_EQ(span.children[0].style.weight, 700);
    EXPECT_TRUE(span.children[1].text->startsWith(QLatin1Char(' ')));
    EXPECT_EQ(consent->text()->text(), "Alex" + AppLocalizations::of()->voiceBasicConsentText());
    EXPECT_EQ(consent->text()->objectName(), "voice-basic-consent-text");

    // The checkbox: an element that does not publish its id, and a node that does.
    QWidget* check = consent->checkElement();
    EXPECT_EQ(check->objectName(), "voice-basic-consent-check");
    EXPECT_EQ(kindOf(*check), "checkbox");
    // The same identifier sits on the row, which is also the accessible checkbox. If the inner
    // element published it too, a lookup by identifier would find two.
    EXPECT_FALSE(visualElementOf(*check)->publicId());
    VoiceHelpPressArea* row = consent->checkRow();
    EXPECT_EQ(identifierOf(*row), "voice-basic-consent-check");
    EXPECT_EQ(row->property("elementKey").toString(), "voice-basic-consent-check");
    EXPECT_GE(row->height(), 44);
    const struct {
        bool consent;
        // Going to true and back to false shows that the accessible value and the checked flag
        // follow `setConsent` in both directions.
        const char* value;
    } cases[] = {{false, "unchecked"}, {true, "checked"}, {false, "unchecked"}};
    for (const auto& entry : cases) {
        consent->setConsent(entry.consent);
        QAccessibleInterface* checkNode = node(*row);
        EXPECT_EQ(checkNode->role(), QAccessible::CheckBox);
        EXPECT_EQ(checkNode->text(QAccessible::Name), "I choose the Basic voice");
        EXPECT_EQ(checkNode->text(QAccessible::Value), entry.value);
        EXPECT_TRUE(checkNode->state().checkable);
        EXPECT_EQ(bool(checkNode->state().checked), entry.consent);
    }

    // A tap anywhere on the row: the box, the label, the space beside them.
    clickAt(*row, QPoint(10, row->height() / 2));
    clickAt(*row, QPoint(row->width() - 5, row->height() / 2));
    clickAt(*row, QPoint(row->width() / 2, 2));
    key(*row, Qt::Key_Space);
    // Three taps and one Space make four. The `setConsent` calls above added nothing, so setting
    // the state from code must not be reported as a toggle.
    EXPECT_EQ(toggles, 4);
    EXPECT_EQ(howTos, 0);

    VoiceHelpPressArea* link = consent->howToLink();
    EXPECT_EQ(link->objectName(), "voice-basic-consent-howto");
    EXPECT_EQ(kindOf(*link), "button");
    EXPECT_EQ(identifierOf(*link), "voice-basic-consent-howto");
    EXPECT_EQ(node(*link)->text(QAccessible::Name), "How to install a better voice");
    EXPECT_GE(link->height(), 44);
    EXPECT_GE(link->x() - (check->x() + check->width()), VoiceBasicConsent::rowGap);
    clickAt(*link, QPoint(link->width() / 2, link->height() / 2));
    EXPECT_EQ(howTos, 1);
    EXPECT_EQ(toggles, 4);
    (void)root;
}

TEST_F(VoiceHelpComponentsTest, ConsentBoxStaysWithinItsWidthOnANarrowWindow) {
    auto* consent = new VoiceBasicConsent(QStringLiteral("Daniel"), true, [] {}, [] {});
    host(consent, 340);
    // 340 less the two margins of 20 is 300: the box shrinks with the window instead of insisting
    // on its maximum width.
    EXPECT_EQ(consent->width(), 300);
    // The link wraps below the checkbox instead of leaving the box.
    EXPECT_GT(consent->howToLink()->mapTo(consent, QPoint(0, 0)).y(),
              consent->checkElement()->mapTo(consent, QPoint(0, 0)).y());
    // The right edge of the link, in the coordinates of the box, must not pass its width of 300.
    EXPECT_LE(consent->howToLink()->mapTo(consent, QPoint(0, 0)).x() + consent->howToLink()->width(), 300);
    expectNothingCut(*consent, "narrow consent");
}

TEST_F(VoiceHelpComponentsTest, HintsShowTheScrollHintAndTheListenNoteOnlyWhenAsked) {
    for (const bool listen : {false, true}) {
        auto* hints = new VoiceCatalogGuidanceHints(listen);
        QWidget& root = host(hints, 700);
        // The window leaves 660 for the hints, yet they keep to 560.
        EXPECT_EQ(hints->width(), 560);
        ASSERT_NE(hints->scrollHint(), nullptr);
        EXPECT_EQ(hints->scrollHint()->objectName(), "voice-list-scroll-hint");
        EXPECT_EQ(hints->scrollHint()->text(), "Scroll the list to see all voices");
        EXPECT_EQ(hints->scrollHint()->y(), 16);
        EXPECT_EQ(byId(root, QStringLiteral("voice-listen-note")) != nullptr, listen);
        if (listen) {
            // `QRect::bottom` is the last row inside the rectangle, not the edge after it, hence
            // the extra 1. A hint at y 16 that is 20 high has its bottom at 35, and a note at 52
            // gives 52 - 35 - 1 = 16.
            EXPECT_EQ(hints->listenNote()->y() - hints->scrollHint()->geometry().bottom() - 1, 16);
            EXPECT_EQ(kindOf(*hints->listenNote()), "text");
        }
    }
}

TEST_F(VoiceHelpComponentsTest, MissingVoiceHeadNamesTheDialectAndTheGender) {
    // The element key depends on the gender alone, so both dialects expect the same one. The
    // dialect shows up in the heading, which is looked up by dialect and gender together.
    const struct {
        TutorVoiceGender gender;
        EnglishDialect dialect;
        const char* key;
        const char* gendered;
    } cases[] = {
        {TutorVoiceGender::female, EnglishDialect::us, "voice-female-missing", "female English voice"},
        {TutorVoiceGender::male, EnglishDialect::us, "voice-male-missing", "male English voice"},
        {TutorVoiceGender::female, EnglishDialect::uk, "voice-female-missing", "female English voice"},
        {TutorVoiceGender::male, EnglishDialect::uk, "voice-male-missing", "male English voice"},
    };
    const auto l10n = AppLocalizations::of();
    for (const auto& entry : cases) {
        auto* intro = new VoiceUnavailableIntro(entry.gender, entry.dialect);
        QWidget& root = host(intro);
        EXPECT_EQ(intro->heading()->text(), l10n->voiceMissingHeading(voiceVariantKey(entry.dialect, entry.gender)));
        EXPECT_EQ(intro->heading()->objectName(), "voice-unavailable-heading");
        EXPECT_EQ(intro->heading()->property("elementKey").toString(), entry.key);
        EXPECT_EQ(intro->body()->objectName(), "voice-unavailable-description");
        EXPECT_TRUE(intro->body()->text().contains(QLatin1String(entry.gendered))) << entry.key;
        // "male English voice" is also part of "female English voice", so the check above would
        // accept the wrong text for a male voice. Looking for "female" rules that out.
        if (entry.gender == TutorVoiceGender::male) {
            EXPECT_FALSE(intro->body()->text().contains(QLatin1String("female")));
        }
        auto* waveform = byId<UnavailableVoiceWaveform>(root, QStringLiteral("voice-unavailable-icon"));
        ASSERT_NE(waveform, nullptr);
        EXPECT_EQ(kindOf(*waveform), "icon_badge");
        EXPECT_EQ(waveform->property("elementKey").toString(), "voice-unavailable-waveform");
        EXPECT_EQ(waveform->size(), QSize(72, 72));
        EXPECT_EQ(waveform->mapTo(intro, QPoint(0, 0)).y(), 38);
        EXPECT_EQ(intro->heading()->y() - (waveform->y() + 72), 16);
        // 36 is half the badge's width of 72, so the badge is centred: in an intro 600 wide it
        // starts at x 264.
        EXPECT_EQ(waveform->x() + 36, intro->width() / 2);
        const auto parts = waveform->visualPaintParts();
        ASSERT_EQ(parts.size(), 1U);
        EXPECT_EQ(parts[0].visualPartId, "warning-waveform-surface");
        // The surface refers to the bars by part id, and each bar below reports that same id as
        // its own part, so the two have to be renamed together.
        EXPECT_EQ(parts[0].collectionPartIds, QStringList{"warning-waveform-bar"});
        const auto bars = all<WaveformBar>(*waveform);
        ASSERT_EQ(bars.size(), 5U);
        const int heights[] = {14, 26, 34, 20, 11};
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(bars[i]->size(), QSize(4, heights[i]));
            EXPECT_EQ(bars[i]->visualPaintParts().front().visualPartId, "warning-waveform-bar");
            if (i > 0) {
                // `right` is the last column inside the bar, hence the extra 1. With bars 4 wide
                // and gaps of 4, the five bars span 5 * 4 + 4 * 4 = 36.
                EXPECT_EQ(bars[i]->x() - bars[i - 1]->geometry().right() - 1, 4);
            }
        }
        // The row of bars sits in the middle of the circle.
        EXPECT_NEAR(bars[0]->x() + (bars[4]->geometry().right() + 1 - bars[0]->x()) / 2.0, 36, 1);
    }
}

}  // namespace
}  // namespace quorbel

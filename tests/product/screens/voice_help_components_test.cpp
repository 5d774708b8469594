#include "product/screens/onboarding/voice_download_callout.h"
#include "product/screens/onboarding/voice_help_components.h"

#include "product/l10n/interface_texts.h"
#include "tests/product/screens/entry_test_support.h"

#include <QAccessibleInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

namespace quorbel {
namespace {

class VoiceHelpComponentsTest : public EntryScreenTest {
protected:
    // A host of the window's width that gives `child` its place in a column.
    QWidget& host(QWidget* child, int width = 640) {
        root_ = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(root_.get());
        column->setContentsMargins(20, 20, 20, 20);
        column->addWidget(child);
        column->addStretch(1);
        root_->resize(width, 1000);
        root_->show();
        settle();
        return *root_;
    }
    // A click where the pointer lands at `point` of `widget`: on the widget that takes the pointer
    // there, as the window would deliver it.
    static void clickAt(QWidget& widget, QPoint point) {
        QWidget* window = widget.window();
        const QPoint inWindow = widget.mapTo(window, point);
        QWidget* target = window->childAt(inWindow);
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
    key(*callout->header(), Qt::Key_Return);
    EXPECT_FALSE(callout->isExpanded());
    key(*callout->header(), Qt::Key_Space);
    EXPECT_TRUE(callout->isExpanded());

    // The same input keeps the local state; a changed input replaces it.
    callout->setInputs(VoiceDownloadCalloutInputs{.expanded = false});
    EXPECT_TRUE(callout->isExpanded());
    callout->setInputs(VoiceDownloadCalloutInputs{.expanded = true});
    EXPECT_TRUE(callout->isExpanded());
    clickAt(*callout->header(), QPoint(4, 4));
    EXPECT_FALSE(callout->isExpanded());
    callout->setInputs(VoiceDownloadCalloutInputs{.expanded = false});
    EXPECT_FALSE(callout->isExpanded());
    callout->setInputs(VoiceDownloadCalloutInputs{.expanded = true});
    EXPECT_TRUE(callout->isExpanded());
}

TEST_F(VoiceHelpComponentsTest, WithAToggleInputTheHeaderOnlyReportsTheTap) {
    int toggles = 0;
    auto* callout = new VoiceDownloadCallout(
        VoiceDownloadCalloutInputs{.expanded = false, .id = QStringLiteral("help"), .onToggle = [&] { ++toggles; }});
    host(callout);
    clickAt(*callout->header(), QPoint(callout->header()->width() - 20, 20));
    key(*callout->header(), Qt::Key_Return);
    EXPECT_EQ(toggles, 2);
    EXPECT_FALSE(callout->isExpanded());
    EXPECT_EQ(identifierOf(*callout->header()), "help-toggle");
    EXPECT_EQ(callout->objectName(), "help");
}

TEST_F(VoiceHelpComponentsTest, ExpandedBodyListsTheFourStepsTheNoteTheCommandAndCheckAgainWhenGiven) {
    int rechecks = 0;
    auto* callout = new VoiceDownloadCallout(VoiceDownloadCalloutInputs{.expanded = true,
                                                                        .installCommand = QStringLiteral("sudo apt install libflite1"),
                                                                        .onRecheck = [&] { ++rechecks; },
                                                                        .measurementSize = QSizeF(532, 460)});
    host(callout);
    EXPECT_EQ(visualElementOf(*callout)->measurementSize, QSizeF(532, 460));
    QWidget* body = callout->body();
    ASSERT_NE(body, nullptr);
    const auto l10n = AppLocalizations::of();
    const QString captions[] = {l10n->voiceDownloadStep1Caption(), l10n->voiceDownloadStep2Caption(),
                                l10n->voiceDownloadStep3Caption(), l10n->voiceDownloadStep4Caption()};
    const auto steps = all<VoiceDownloadStep>(*body);
    ASSERT_EQ(steps.size(), 4U);
    int previousBottom = -1;
    for (int i = 0; i < 4; ++i) {
        VoiceDownloadStep* step = steps[static_cast<size_t>(i)];
        EXPECT_EQ(step->objectName(), QStringLiteral("voice-download-step-%1").arg(i + 1));
        EXPECT_EQ(kindOf(*step), "instruction_step");
        EXPECT_EQ(step->caption()->text(), QStringLiteral("%1. %2").arg(i + 1).arg(captions[i]));
        EXPECT_EQ(step->caption()->mapTo(body, QPoint(0, 0)).x(), 14 + VoiceDownloadStep::captionLeft);
        if (previousBottom >= 0) {
            EXPECT_EQ(step->y() - previousBottom, 8) << "step " << i + 1;
        }
        previousBottom = step->geometry().bottom() + 1;
    }
    EXPECT_EQ(steps[0]->picture(), nullptr);
    EXPECT_EQ(steps[3]->picture(), nullptr);
    Text* note = byId<Text>(*body, QStringLiteral("voice-settings-quality-names"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(kindOf(*note), "text");
    EXPECT_EQ(note->mapTo(body, QPoint(0, 0)).x(), 14 + 26);

    // The same installation as a command, under the note, with a button that copies it.
    ASSERT_NE(callout->commandLine(), nullptr);
    EXPECT_EQ(callout->commandLine()->command(), "sudo apt install libflite1");
    EXPECT_EQ(callout->commandLine()->commandText()->text(), "sudo apt install libflite1");
    EXPECT_GT(callout->commandLine()->mapTo(body, QPoint(0, 0)).y(), note->mapTo(body, QPoint(0, 0)).y());
    ASSERT_NE(byId(*body, QStringLiteral("voice-install-command-label")), nullptr);
    EXPECT_EQ(byId<Text>(*body, QStringLiteral("voice-install-command-label"))->text(),
              l10n->voiceInstallCommandLabel());
    click(*callout->commandLine()->copyButton());
    if (QGuiApplication::clipboard() != nullptr && QGuiApplication::clipboard()->supportsSelection()) {
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "sudo apt install libflite1");
    }

    // This system has no voice settings to open: no such button, "Check again" instead.
    EXPECT_EQ(byId(*callout, QStringLiteral("open-voice-settings")), nullptr);
    R11Cta* recheck = callout->recheckButton();
    ASSERT_NE(recheck, nullptr);
    EXPECT_EQ(recheck->objectName(), "voice-recheck");
    EXPECT_EQ(kindOf(*recheck), "button");
    EXPECT_EQ(recheck->label(), l10n->commonRecheck());
    EXPECT_NEAR(recheck->geometry().center().x(), body->width() / 2, 1);
    click(*recheck);
    EXPECT_EQ(rechecks, 1);

    // Without the command and the action the body ends with the note.
    callout->setInputs(VoiceDownloadCalloutInputs{.expanded = true});
    settle();
    EXPECT_EQ(callout->recheckButton(), nullptr);
    EXPECT_EQ(callout->commandLine(), nullptr);
    note = byId<Text>(*callout, QStringLiteral("voice-settings-quality-names"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(callout->height() - (note->mapTo(callout, QPoint(0, 0)).y() + note->height()), 14);
}

TEST_F(VoiceHelpComponentsTest, StepsTwoAndThreeShowTheirBundledPicturesUnderTheCaption) {
    auto* callout = new VoiceDownloadCallout(VoiceDownloadCalloutInputs{.expanded = true});
    host(callout);
    const auto steps = all<VoiceDownloadStep>(*callout);
    ASSERT_EQ(steps.size(), 4U);
    const struct {
        int step;
        int gapAbove;
        int gapBelow;
    } cases[] = {{2, 0, 6}, {3, 6, 0}};
    for (const auto& entry : cases) {
        VoiceDownloadStep* step = steps[static_cast<size_t>(entry.step - 1)];
        VoiceHelpPicture* picture = step->picture();
        ASSERT_NE(picture, nullptr) << "step " << entry.step;
        EXPECT_EQ(picture->objectName(), QStringLiteral("voice-download-step-%1-image").arg(entry.step));
        EXPECT_EQ(kindOf(*picture), "image");
        EXPECT_EQ(picture->x(), VoiceDownloadStep::pictureLeft);
        EXPECT_EQ(picture->y() - (step->caption()->y() + step->caption()->height()), entry.gapAbove);
        EXPECT_EQ(step->height() - (picture->y() + picture->height()), entry.gapBelow);
        // Scaled to the width, the picture's proportions kept.
        EXPECT_EQ(picture->width(), step->width() - VoiceDownloadStep::pictureLeft - VoiceDownloadStep::captionRight);
        EXPECT_NEAR(double(picture->height()) / picture->width(),
                    double(picture->image().height()) / picture->image().width(), 0.01);
    }
}

TEST_F(VoiceHelpComponentsTest, AStepWhosePictureCannotBeReadShowsItsCaptionAlone) {
    auto* step = new VoiceDownloadStep(3, QStringLiteral("Install the package."),
                                       QStringLiteral("assets/voice_help/no-such-picture.png"));
    host(step);
    EXPECT_EQ(step->picture(), nullptr);
    EXPECT_EQ(byId(*step, QStringLiteral("voice-download-step-3-image")), nullptr);
    EXPECT_EQ(step->height(), step->caption()->height());
    EXPECT_EQ(step->caption()->text(), "3. Install the package.");
}

TEST_F(VoiceHelpComponentsTest, ConsentBoxStartsWithTheBoldNameAndReportsItsCheckboxAsCheckedOrUnchecked) {
    int toggles = 0;
    int howTos = 0;
    auto* consent = new VoiceBasicConsent(QStringLiteral("Alex"), false, [&] { ++toggles; }, [&] { ++howTos; });
    QWidget& root = host(consent, 800);
    EXPECT_EQ(consent->width(), VoiceBasicConsent::maximumWidth);
    EXPECT_EQ(consent->objectName(), "voice-basic-consent");
    EXPECT_EQ(kindOf(*consent), "consent_panel");
    EXPECT_TRUE(visualElementOf(*consent)->explicitSemanticChildren);

    // The name in bold, then the text, which itself begins with a blank.
    const TextSpan& span = consent->text()->shownSpan();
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
    EXPECT_FALSE(visualElementOf(*check)->publicId());
    VoiceHelpPressArea* row = consent->checkRow();
    EXPECT_EQ(identifierOf(*row), "voice-basic-consent-check");
    EXPECT_EQ(row->property("elementKey").toString(), "voice-basic-consent-check");
    EXPECT_GE(row->height(), 44);
    const struct {
        bool consent;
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
    EXPECT_EQ(consent->width(), 300);
    // The link wraps below the checkbox instead of leaving the box.
    EXPECT_GT(consent->howToLink()->mapTo(consent, QPoint(0, 0)).y(),
              consent->checkElement()->mapTo(consent, QPoint(0, 0)).y());
    EXPECT_LE(consent->howToLink()->mapTo(consent, QPoint(0, 0)).x() + consent->howToLink()->width(), 300);
    expectNothingCut(*consent, "narrow consent");
}

TEST_F(VoiceHelpComponentsTest, HintsShowTheScrollHintAndTheListenNoteOnlyWhenAsked) {
    for (const bool listen : {false, true}) {
        auto* hints = new VoiceCatalogGuidanceHints(listen);
        QWidget& root = host(hints, 700);
        EXPECT_EQ(hints->width(), 560);
        ASSERT_NE(hints->scrollHint(), nullptr);
        EXPECT_EQ(hints->scrollHint()->objectName(), "voice-list-scroll-hint");
        EXPECT_EQ(hints->scrollHint()->text(), "Scroll the list to see all voices");
        EXPECT_EQ(hints->scrollHint()->y(), 16);
        EXPECT_EQ(byId(root, QStringLiteral("voice-listen-note")) != nullptr, listen);
        if (listen) {
            EXPECT_EQ(hints->listenNote()->y() - hints->scrollHint()->geometry().bottom() - 1, 16);
            EXPECT_EQ(kindOf(*hints->listenNote()), "text");
        }
    }
}

TEST_F(VoiceHelpComponentsTest, MissingVoiceHeadNamesTheDialectAndTheGender) {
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
        EXPECT_EQ(waveform->x() + 36, intro->width() / 2);
        const auto parts = waveform->visualPaintParts();
        ASSERT_EQ(parts.size(), 1U);
        EXPECT_EQ(parts[0].visualPartId, "warning-waveform-surface");
        EXPECT_EQ(parts[0].collectionPartIds, QStringList{"warning-waveform-bar"});
        const auto bars = all<WaveformBar>(*waveform);
        ASSERT_EQ(bars.size(), 5U);
        const int heights[] = {14, 26, 34, 20, 11};
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(bars[i]->size(), QSize(4, heights[i]));
            EXPECT_EQ(bars[i]->visualPaintParts().front().visualPartId, "warning-waveform-bar");
            if (i > 0) {
                EXPECT_EQ(bars[i]->x() - bars[i - 1]->geometry().right() - 1, 4);
            }
        }
        // The row of bars sits in the middle of the circle.
        EXPECT_NEAR(bars[0]->x() + (bars[4]->geometry().right() + 1 - bars[0]->x()) / 2.0, 36, 1);
    }
}

}  // namespace
}  // namespace quorbel

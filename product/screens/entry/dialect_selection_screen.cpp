/*
 * Builds the dialect choice from the inside out: two buttons go into a wrapping row, the row
 * becomes the control of a step frame, and the frame sits under the stepper inside the entry frame
 * with its header. A press calls the caller's function with the button's dialect, and nothing is
 * remembered here. Keyboard focus given to the screen goes to the American button.
 */
#include "product/screens/entry/dialect_selection_screen.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/screens/entry/entry_product_area.h"
#include "product/widgets/layout/wrap_row.h"
#include "product/widgets/onboarding/onboarding_stepper.h"
#include "product/widgets/onboarding/step_frames.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QVBoxLayout>

namespace quorbel {

namespace {

// The code is the suffix of both names: "us" gives the key select-dialect-us and the identifier
// choose-variant-us. The identifier serves for the button's semantics and for its visual element,
// so the two agree.
R11Cta* choiceButton(const QString& label, const QString& code, std::function<void()> action) {
    R11CtaOptions options;
    options.variant = R11CtaVariant::primary;
    options.goldRing = true;
    options.key = QStringLiteral("select-dialect-") + code;
    options.semanticsIdentifier = QStringLiteral("choose-variant-") + code;
    // The options are passed without a move because the identifier and the key are read from them
    // again below.
    auto* button = new R11Cta(label, std::move(action), options);
    applyVisualElement(*button, VisualElement{.id = *options.semanticsIdentifier, .kind = QStringLiteral("button")});
    button->setProperty(elementKeyProperty, *options.key);
    return button;
}

}  // namespace

DialectSelectionScreen::DialectSelectionScreen(std::function<void(EnglishDialect)> onSelectDialect,
                                               std::function<void()> onBack, QWidget* parent)
    : QWidget(parent) {
    const auto texts = AppLocalizations::of();
    std::function<void()> chooseUs;
    std::function<void()> chooseUk;
    // Without a handler both actions stay empty. A lambda around an empty function would look like
    // a real action and throw std::bad_function_call when pressed.
    if (onSelectDialect) {
        chooseUs = [onSelectDialect] { onSelectDialect(EnglishDialect::us); };
        chooseUk = [onSelectDialect] { onSelectDialect(EnglishDialect::uk); };
    }
    american_ = choiceButton(texts->dialectOptionAmericanEnglish(), QStringLiteral("us"), std::move(chooseUs));
    british_ = choiceButton(texts->dialectOptionBritishEnglish(), QStringLiteral("uk"), std::move(chooseUk));
    auto* choices = new WrapRow(choiceSpacing, choiceSpacing, WrapRow::RunAlignment::center);
    choices->setInset(4);
    choices->addWidget(american_);
    choices->addWidget(british_);

    stepFrame_ = new ConfigurationStepFrame(ConfigurationStepFrameInputs{
        .kicker = texts->dialectSelectionKicker(),
        .heading = texts->dialectSelectionTitle(),
        .body = texts->dialectSelectionDescription(),
        .control = choices,
        .kickerId = QStringLiteral("choose-variant-kicker"),
        .headingId = QStringLiteral("choose-variant-heading"),
        .bodyId = QStringLiteral("choose-variant-body"),
    });

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    stepper_ = new OnboardingStepper(1, {});
    column->addWidget(stepper_);
    auto* rest = new QVBoxLayout();
    rest->setContentsMargins(sideInset, 0, sideInset, 0);
    // The two stretches centre the step frame vertically in the space under the stepper.
    rest->addStretch(1);
    rest->addWidget(stepFrame_);
    rest->addStretch(1);
    // The factor 1 hands the inner layout the height the stepper leaves, which its stretches then
    // share.
    column->addLayout(rest, 1);

    frame_ = new EntryProductArea(content, EntryProductAreaInputs{.progress = EntryHeaderProgress::wizard,
                                                                  .onBack = std::move(onBack)},
                                  this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame_);
    // The learner starts at the first choice, not at "Back".
    setFocusProxy(american_);
}

QSize DialectSelectionScreen::sizeHint() const { return frame_->sizeHint(); }

}  // namespace quorbel

/*
 * Draws the profile interview from one presentation after another and sends input back through
 * ProfileActions. ProfileSetupView::apply() compares the new presentation with the last one shown:
 * a new field or a changed level state replaces the whole message column, while other changes go
 * to the existing question bubble and composer. A replaced column means new widgets, so scroll
 * position and keyboard focus are read before the change and given back after it. The bubble and
 * the level options place their content by hand and report a height for each width, which lets the
 * scroll area size wrapped text.
 */
#include "product/screens/profile/profile_setup_view.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/screens/profile/profile_composer.h"
#include "product/widgets/chat/stack_column.h"
#include "product/widgets/chat/tutor_translation_presentation.h"
#include "product/widgets/layout/wrap_row.h"
#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/profile_level/profile_level_choices.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/buttons/replay_button.h"
#include "product/widgets/shared/focus_succession.h"
#include "product/widgets/shared/product_scroll_bar.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/surfaces/r12_surfaces.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/shared/work_area/product_work_area.h"
#include "product/widgets/tutor/tutor_identity_block.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorbel {

namespace {

using argb::c;

// Also the stem of the ids for the bubble's replay, translation and retry parts, so the
// constructor and apply() must build them from the same field.
QString questionId(ProfileField field) { return QStringLiteral("profile-question-") + profileFieldName(field); }

// The 16-px refresh sign of the translation's retry button: an open circle with an arrow head.
class RefreshIcon final : public QWidget {
public:
    explicit RefreshIcon(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(16, 16);
        // Clicks pass through to the button that carries the icon.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The paths below are drawn in a box of 24 units. At 16 px the scale is 2/3, so the pen of
        // 2.2 units comes out about 1.5 px wide.
        painter.scale(width() / 24.0, height() / 24.0);
        QPen pen(c(R12Palette::secondaryInk), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath arc;
        // Angles run counter-clockwise from three o'clock. The arc starts at 60 degrees and sweeps
        // 290, ending at 350, which leaves a gap of 70 degrees at the upper right for the arrow
        // head. Without arcMoveTo() a line from the origin would lead to the arc.
        arc.arcMoveTo(QRectF(4, 4, 16, 16), 60);
        arc.arcTo(QRectF(4, 4, 16, 16), 60, 290);
        painter.drawPath(arc);
        QPainterPath head;
        head.moveTo(15.5, 3.5);
        head.lineTo(16.5, 7.5);
        head.lineTo(12.5, 8.5);
        painter.drawPath(head);
    }
};

// A widget whose one child fills it; as tall as the child at its width.
class FillBox final : public QWidget {
public:
    explicit FillBox(QWidget* child, QWidget* parent = nullptr) : QWidget(parent), child_(child) {
        // The child now belongs to this box and is deleted with it.
        child_->setParent(this);
    }
    QSize sizeHint() const override { return child_->sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // A child without height-for-width gives no usable answer for a width, so its hinted
        // height stands in.
        return child_->hasHeightForWidth() ? child_->heightForWidth(width) : child_->sizeHint().height();
    }

protected:
    void resizeEvent(QResizeEvent*) override { child_->setGeometry(rect()); }

private:
    QWidget* child_;
};

}  // namespace

// ProfileQuestionBubble ---------------------------------------------------------------------------

ProfileQuestionBubble::ProfileQuestionBubble(ProfileField field, const QString& question, ProfileActions actions,
                                             QWidget* parent)
    : QWidget(parent), field_(field), actions_(std::move(actions)) {
    const auto texts = AppLocalizations::of();
    const QString id = questionId(field);

    auto* column = new StackColumn();
    auto* text = new Text(question, R12Typography::of().english(TextStyle().withSize(15).withHeight(1.55).withColor(c(R12Palette::ink))));
    text->setObjectName(id);
    column->add(new PaintPartBox(text, paintPart("text", {{VisualPaintAspect::foreground, c(R12Palette::ink)}})));

    auto* actionsRow = new WrapRow(6, 6, WrapRow::RunAlignment::end);
    const QString replayId = id + QStringLiteral("-replay");
    listen_ = new ReplayButton(replayId, texts->commonListen(),
                               [this] {
                                   // The action is looked up at the press, and an unset one is
                                   // skipped.
                                   if (actions_.replayQuestion) {
                                       actions_.replayQuestion();
                                   }
                               },
                               ReplayButtonOptions{.icon = ReplayIcon::play, .disabledOpacity = 0.5});
    applyVisualElement(*listen_, VisualElement{.id = replayId, .kind = QStringLiteral("button"),
                                               .semanticPublicId = replayId, .exposeSemanticsIdentifier = false});
    listen_->setProperty(VisualElementProperties::accessibilityIdentifier, replayId);
    actionsRow->addWidget(listen_);
    const QString translateId = id + QStringLiteral("-translation-action");
    // Built without an action: apply() sets it, so a new bubble needs an apply() before the button
    // can do anything.
    translate_ = new ReplayButton(translateId, texts->profileTranslateAction(), {},
                                  ReplayButtonOptions{.icon = ReplayIcon::translate});
    translate_->setProperty(VisualElementProperties::accessibilityIdentifier, translateId);
    actionsRow->addWidget(translate_);
    column->add(actionsRow, 6, StackColumn::Placement::fill);

    const std::vector<BoxShadow> shadows{BoxShadow{c(R12Palette::cardShadow), {0, 18}, 30, -24},
                                         BoxShadow{c(R12Palette::bubbleRing), {0, 1}, 0, 1},
                                         BoxShadow::ring(c(R12Palette::cardRing))};
    bubble_ = new R12PaperSurface(BorderRadii{22, 22, 22, 6}, R12Tokens::paperCardGradient(), shadows,
                                  QMargins(18, 10, 18, 10));
    bubble_->setShadowHostLevels(2);
    column->setObjectName(id + QStringLiteral("-padding"));
    bubble_->setContent(column);
    bubble_->setPaintParts({paintPart("container", {{VisualPaintAspect::surface, c(R12Palette::cardRing)}})});
    applyVisualElement(*bubble_, VisualElement{.id = id, .kind = QStringLiteral("chat_bubble")});

    TutorTranslationPresentationOptions options;
    // The id and the stretch are given again in apply(), which starts from fresh options each
    // time. A change to one place must be made in the other too.
    options.translationId = id + QStringLiteral("-translation");
    options.stretch = true;
    presentation_ = new TutorTranslationPresentation(bubble_, options);
    auto* messageLayout = new TutorMessageLayout(presentation_, Qt::AlignLeft, widthLimit);
    // The box makes the message layout follow the bubble's width and passes its height back up
    // through heightForWidth().
    layout_ = new FillBox(messageLayout, this);
}

void ProfileQuestionBubble::apply(const ProfilePresentation& presentation) {
    // Set on every call, ahead of the early return below, because canTranslate can change while
    // the translation's own state stays the same. An empty action takes the old one away.
    translate_->setOnPressed(presentation.canTranslate ? ProductButton::Action([this] {
        if (actions_.translateQuestion) {
            actions_.translateQuestion();
        }
    })
                                                       : ProductButton::Action());
    // Skips the update when nothing about the translation changed, which also keeps an existing
    // retry button in place. applied_ lets the first call through: no translation, not loading and
    // not failed equal the members' starting values and would otherwise count as already shown.
    if (applied_ && translation_ == presentation.translation && loading_ == presentation.translationLoading &&
        failed_ == presentation.translationFailed) {
        return;
    }
    applied_ = true;
    translation_ = presentation.translation;
    loading_ = presentation.translationLoading;
    failed_ = presentation.translationFailed;

    TutorTranslationPresentationOptions options;
    options.translationId = questionId(field_) + QStringLiteral("-translation");
    options.translation = translation_;
    options.stretch = true;
    // The retry button needs a failure with nothing better to show. If failed and loading are both
    // true, no button is made, and the update below goes out without a placeholder.
    if (failed_ && !translation_ && !loading_) {
        const QString retryId = questionId(field_) + QStringLiteral("-translation-retry");
        R11CtaOptions retry;
        retry.variant = R11CtaVariant::text;
        retry.key = retryId;
        retry.semanticsIdentifier = retryId;
        retry.iconGap = 6;
        // Retry has no path of its own: it runs the same action as the translate button.
        auto* button = new R11Cta(AppLocalizations::of()->commonRetry(),
                                  [this] {
                                      if (actions_.translateQuestion) {
                                          actions_.translateQuestion();
                                      }
                                  },
                                  retry);
        button->setIcon(new RefreshIcon());
        applyVisualElement(*button, VisualElement{.id = retryId, .kind = QStringLiteral("button")});
        // The row may be stretched to the full width; the button keeps its own width at the left
        // and the stretch takes the rest.
        auto* row = new QWidget();
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(button, 0, Qt::AlignLeft);
        rowLayout->addStretch(1);
        options.placeholder = row;
    }
    // While a translation loads nothing is added below the bubble.
    presentation_->update(options);
    // The translation part may have changed the height, so the parent layout is told to ask again.
    updateGeometry();
    // The inner layout is placed at once for the current width, since a resize event comes only if
    // this widget's own size changes. The null event is fine here because the handler does not
    // read it.
    resizeEvent(nullptr);
}

// The height is not taken at the hinted width of 748 but at int(748 / 0.7), which is 1068 px.
QSize ProfileQuestionBubble::sizeHint() const { return {int(widthLimit), heightForWidth(int(widthLimit / 0.7))}; }

int ProfileQuestionBubble::heightForWidth(int width) const { return layout_->heightForWidth(width); }

// Uses the height the content needs at this width, not the height the widget was given.
void ProfileQuestionBubble::resizeEvent(QResizeEvent*) { layout_->setGeometry(0, 0, width(), heightForWidth(width())); }

// ProfileLevelOptions -----------------------------------------------------------------------------

ProfileLevelOptions::ProfileLevelOptions(const ProfilePresentation& presentation, ProfileActions actions, QWidget* parent)
    : QWidget(parent), column_(new StackColumn(this)) {
    setObjectName(QStringLiteral("profile-level-options"));
    // The options are fixed at construction and have no apply(). A new selection, the start or end
    // of a save, or a save error therefore needs a new ProfileLevelOptions, which
    // ProfileSetupView::apply() brings about.
    ProfileLevelChoicesInputs inputs;
    inputs.selected = presentation.englishLevel;
    // While a save runs the choices are disabled, so no second level can be picked before the
    // first is settled.
    inputs.enabled = presentation.status != ProfileSetupStatus::saving;
    // Copies just the one callback it needs, so the choices do not depend on the actions object
    // passed in.
    inputs.onSelect = [select = actions.selectLevel](EnglishLevel level) {
        if (select) {
            select(level);
        }
    };
    inputs.selectedColor = c(R12Palette::mutedFill);
    choices_ = new ProfileLevelChoices(inputs);
    column_->add(choices_);
    column_->add(new ProfileLevelLegend(), 16);
    // Without a failed save error_ stays null, so users of errorBox() must test it.
    if (presentation.levelSaveFailed) {
        auto* box = new DecoratedBox();
        BoxDecoration fill;
        fill.color = c(R12Palette::rustTint);
        fill.radii = BorderRadii::all(9);
        box->setLayers({fill});
        box->setPadding(QMargins(15, 11, 15, 11));
        box->setContent(new Text(AppLocalizations::of()->profileSaveError(),
                                 R12Typography::of().sans(TextStyle().withWeight(700).withHeight(1.4).withColor(c(R12Palette::error)))));
        box->setObjectName(QStringLiteral("profile-error-level"));
        error_ = box;
        column_->add(box, 12);
    }
}

QSize ProfileLevelOptions::sizeHint() const { return column_->sizeHint(); }

int ProfileLevelOptions::heightForWidth(int width) const { return column_->heightForWidth(width); }

// As in the question bubble, the column gets the height it needs at this width.
void ProfileLevelOptions::resizeEvent(QResizeEvent*) { column_->setGeometry(0, 0, width(), heightForWidth(width())); }

// ProfileSetupView --------------------------------------------------------------------------------

ProfileSetupView::ProfileSetupView(const Tutor& tutor, ProfileActions actions, QWidget* parent)
    : QWidget(parent), tutor_(tutor), actions_(std::move(actions)) {
    content_ = new QWidget();
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header is built once and kept, so it reads the back action from the view's own copy at
    // the moment of the press.
    header_ = new TopHeader(TopHeaderInputs{.onBack = [this] {
        if (actions_.onDone) {
            actions_.onDone();
        }
    }});
    column->addWidget(header_);
    strip_ = new TutorIdentityBlock(tutor, TutorIdentityBlockOptions{.blockKey = QStringLiteral("profile-tutor-strip"),
                                                                     .avatarId = QStringLiteral("chat-header-avatar"),
                                                                     .nameId = QStringLiteral("chat-tutor-name"),
                                                                     .subtitleId = QStringLiteral("chat-tutor-meta"),
                                                                     .showStyle = true});
    column->addWidget(strip_);

    messages_ = new QScrollArea();
    messages_->setObjectName(QStringLiteral("profile-messages"));
    messages_->setFrameShape(QFrame::NoFrame);
    // The scroll area sets the column to the viewport's width. With the horizontal bar off,
    // content has to wrap rather than scroll sideways.
    messages_->setWidgetResizable(true);
    messages_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The question's controls are the Tab stops; the focus scrolls them into view.
    messages_->setFocusPolicy(Qt::NoFocus);
    ProductScrollBar::apply(*messages_);
    messages_->viewport()->setAutoFillBackground(false);
    messages_->setAutoFillBackground(false);
    // The only part with a stretch factor: the messages take the height that header, strip and
    // composer leave, and give it up when the composer grows.
    column->addWidget(messages_, 1);

    // Passed as an lvalue, not moved: rebuildMessages() needs actions_ again for each new question
    // and level step.
    composer_ = new ProfileComposer(actions_);
    column->addWidget(composer_);

    workArea_ = new ProductWorkArea(content_, ProductWorkAreaWidth::standard, false, this);
    // The control that had the focus goes away (Send while the name is read, the name field when
    // the level step comes): the focus stays with the answer, never on "Back".
    new FocusSuccession(this, [this] { return answerControl(); });
}

QWidget* ProfileSetupView::answerControl() const {
    // level_ is non-null just on the level step, so it decides which kind of answer control is
    // meant.
    if (level_) {
        // The chosen level, else the first.
        ProfileLevelChoiceButton* first = nullptr;
        for (EnglishLevel level : {EnglishLevel::beginner, EnglishLevel::elementary, EnglishLevel::intermediate,
                                   EnglishLevel::advanced}) {
            ProfileLevelChoiceButton* button = level_->choices()->button(level);
            // Remembers the first button in case no level is chosen. Beginner leads the list, so
            // with nothing selected its button is returned. Each of the four levels must have a
            // button, as the pointer is used without a test.
            first = first != nullptr ? first : button;
            if (button->isSelected()) {
                return button;
            }
        }
        return first;
    }
    ProfileComposerBody* body = composer_->body();
    // The composer may have no body, and then there is no answer control. Callers must accept
    // null.
    return body != nullptr ? body->inputSurface()->field() : nullptr;
}

QSize ProfileSetupView::sizeHint() const { return workArea_->sizeHint(); }

void ProfileSetupView::resizeEvent(QResizeEvent*) { workArea_->setGeometry(rect()); }

// Builds a new column for the presentation's field. The members point to the new widgets before
// setWidget() deletes the old ones, so an answerControl() call set off by that deletion already
// finds the new controls. Pointers to the old question or level options must not be kept across
// this call.
void ProfileSetupView::rebuildMessages(const ProfilePresentation& presentation) {
    column_ = new StackColumn();
    column_->setPadding(QMargins(48, 24, 48, 26));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The scroll area asks a widget for its height at a given width only if its size policy says
    // so. Without this flag the column would be sized by its hint, and wrapped text could be cut
    // or leave a gap.
    policy.setHeightForWidth(true);
    column_->setSizePolicy(policy);
    column_->setAutoFillBackground(false);
    applyVisualElement(*column_, VisualElement{.id = QStringLiteral("chat-messages"), .kind = QStringLiteral("conversation_view")});
    question_ = new ProfileQuestionBubble(presentation.field, presentation.question, actions_);
    column_->add(question_);
    // Cleared for the other fields, because null is how answerControl() and apply() recognise that
    // there is no level step.
    level_ = nullptr;
    if (presentation.field == ProfileField::level) {
        level_ = new ProfileLevelOptions(presentation, actions_);
        column_->add(level_, 16);
    }
    messages_->setWidget(column_);  // the previous column is deleted
    // The scroll area fills its widget by default; the work surface shows through instead.
    column_->setAutoFillBackground(false);
}

// Brings the widgets to the given presentation. The order is fixed: compare with shown_, save
// focus and scroll, rebuild if needed, update the bubble and composer, then store the presentation
// and lay out.
void ProfileSetupView::apply(const ProfilePresentation& presentation) {
    const bool completed = presentation.status == ProfileSetupStatus::completed;
    content_->setVisible(!completed);
    if (completed) {
        // Stored even though nothing is drawn, so the next presentation is compared with this one.
        // The hidden column stays as it was.
        shown_ = presentation;
        return;
    }
    // The column is tested as well: if the first presentation was a completed one, shown_ is set
    // but no column was ever built, and question_ would still be null below.
    const bool newField = !shown_ || shown_->field != presentation.field || !column_;
    // Lists what ProfileLevelOptions reads at construction. Of the status, only saving or not
    // saving counts. When a save fails, saving turns false and levelSaveFailed turns true in one
    // presentation, which gives a single rebuild. Anything more the options come to read must be
    // added here, or the change will not show.
    const bool newLevelState = shown_ && presentation.field == ProfileField::level &&
                               (shown_->englishLevel != presentation.englishLevel ||
                                (shown_->status == ProfileSetupStatus::saving) != (presentation.status == ProfileSetupStatus::saving) ||
                                shown_->levelSaveFailed != presentation.levelSaveFailed);
    if (newField || newLevelState) {
        // Keyboard focus on a level choice goes back to the choice of the same level.
        std::optional<EnglishLevel> focusedLevel;
        // With a new field the old level choices have no counterpart, so their focus is not looked
        // up.
        if (level_ && !newField) {
            for (EnglishLevel level : {EnglishLevel::beginner, EnglishLevel::elementary, EnglishLevel::intermediate,
                                       EnglishLevel::advanced}) {
                if (level_->choices()->button(level)->hasFocus()) {
                    focusedLevel = level;
                }
            }
        }
        // Read before the rebuild, since setWidget() puts the scroll bars back to zero.
        const int scroll = messages_->verticalScrollBar()->value();
        rebuildMessages(presentation);
        // The same question stays where the reader had scrolled to; a new one starts at the top.
        if (!newField) {
            messages_->verticalScrollBar()->setValue(scroll);
        }
        if (focusedLevel && level_) {
            // The focus is carried by level, not by pointer, because the button that had it was
            // deleted in the rebuild.
            level_->choices()->button(*focusedLevel)->setFocus(Qt::OtherFocusReason);
        } else if (newLevelState && QApplication::focusWidget() == nullptr && isActiveWindow()) {
            // The choices wait while a level is saved, with the focus nowhere; a failed save gives
            // them back, and the focus with them.
            if (QWidget* answer = answerControl(); FocusSuccession::canTakeFocus(answer)) {
                // No focus widget can also mean that another application is in front. The
                // isActiveWindow() test limits this step to the window in use.
                answer->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    // Follows any rebuild, because a new bubble gets its translate action and translation here.
    question_->apply(presentation);
    composer_->apply(presentation);
    shown_ = presentation;
    // Lay the column out now (also before the screen is first shown, for a capture): a changed
    // composer must not wait for a frame with its old height.
    composer_->layout()->activate();
    // The composer's layout went first so that its new size hint is ready. invalidate() then drops
    // the sizes the outer layout had cached; without it activate() could find nothing to do and
    // keep the old heights.
    content_->layout()->invalidate();
    content_->layout()->activate();
}

void ProfileSetupView::focusField(std::optional<ProfileField> field) {
    // Null when the composer shows no body, in which case neither branch runs.
    ProfileComposerBody* body = composer_->body();
    // Three cases: the name field takes the focus, no field clears it, and the level field does
    // nothing here, as apply() handles focus on the level choices. Clearing happens only if the
    // input itself has the focus, so another control, such as a button reached with Tab, keeps it.
    if (field == ProfileField::name && body) {
        body->inputSurface()->field()->setFocus(Qt::OtherFocusReason);
    } else if (!field && body && body->inputSurface()->field()->hasFocus()) {
        body->inputSurface()->field()->clearFocus();
    }
}

}  // namespace quorbel

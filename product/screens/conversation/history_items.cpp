/*
 * Builds the widgets of the conversation history from values the caller passes in, and supplies
 * the training task card and the overlay scrollbar. A translatable static text has one key: its
 * press hands that key to `onTranslateStaticText`, and the held, pending and failed translations
 * are later looked up under the same key. Translation progress is read once while an item is
 * built, so a change shows only when the item is built again; `signature` and `tutorTurnStateKey`
 * turn that progress into strings that can be compared. The daily allowance is different: the
 * Translate button of the names notice and the Retry of a profile question watch it while they
 * live. The scrollbar keeps no scroll position and works through the scroll area's own bar.
 */
#include "product/screens/conversation/history_items.h"

#include "foundation/text/text.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/screens/conversation/tutor_turn.h"
#include "product/services/diagnostics/tutor_reply_failure_diagnostics.h"
#include "product/widgets/chat/conversation_bubbles.h"
#include "product/widgets/chat/stack_column.h"
#include "product/widgets/chat/tutor_translation_presentation.h"
#include "product/widgets/layout/wrap_row.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/buttons/replay_button.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/text/single_line_label.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/speech_input/speech_indicators.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace quorbel {

namespace {

using argb::c;

// Gives one id three uses: the visual element id, the public semantic id and the dynamic property
// `elementKeyProperty`. A lookup by any of them therefore reaches the same widget.
void tag(QWidget& widget, const QString& id, const QString& kind, bool expose = true) {
    applyVisualElement(widget, VisualElement{.id = id, .kind = kind, .semanticPublicId = id, .exposeSemanticsIdentifier = expose});
    widget.setProperty(elementKeyProperty, id);
}

// A column of one child that carries an element tag of its own.
StackColumn* wrapped(QWidget* child, const QString& id, const QString& kind, bool expose = true) {
    // The box is an extra widget so that the child can keep the tag or key it already has; tagging
    // the child itself would replace it.
    auto* box = new StackColumn();
    box->add(child);
    tag(*box, id, kind, expose);
    return box;
}

// The style for localized copy, taken from the sans face. The shared English texts and the
// training sentence use `english()` instead, so a new text here has to pick by its language.
TextStyle learnerStyle(qreal size, int weight, qreal height, QRgb color) {
    return R12Typography::of().sans(TextStyle().withSize(size).withWeight(weight).withHeight(height).withColor(c(color)));
}

// Places a child at most `maxWidth` wide on the left.
class LeftLimited final : public QWidget {
public:
    // Taking the child as a Qt child also hands over its ownership: it is deleted together with
    // this widget.
    LeftLimited(QWidget* child, int maxWidth) : child_(child), maxWidth_(maxWidth) { child_->setParent(this); }
    QSize sizeHint() const override { return {maxWidth_, heightForWidth(maxWidth_)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    // The height is asked for at the width the child will really get. With a maximum of 413, an
    // offered 500 is measured at 413 and an offered 300 at 300; measuring at 500 would give too
    // little height for text that wraps at 413.
    int heightForWidth(int width) const override { return child_->heightForWidth(std::min(width, maxWidth_)); }

protected:
    void resizeEvent(QResizeEvent*) override {
        // Has to use the same limit as `heightForWidth`, or the reserved height and the placed
        // child would disagree.
        const int w = std::min(width(), maxWidth_);
        child_->setGeometry(0, 0, w, child_->heightForWidth(w));
    }
    bool event(QEvent* event) override {
        // There is no QLayout here, so Qt posts the child's changed size hint to this widget as a
        // LayoutRequest. The child is placed again at once, and `updateGeometry` passes the change
        // on to the parent; without it the parent would keep the old height.
        if (event->type() == QEvent::LayoutRequest) {
            resizeEvent(nullptr);
            updateGeometry();
        }
        return QWidget::event(event);
    }

private:
    QWidget* child_;
    int maxWidth_;
};

// A tutor text in the tutor width: the filled bubble, and its translation, loading or error card
// 24 in from its left.
QWidget* staticTutorText(const QString& bubbleKey, const QString& text, const QString& translationKey,
                         const HistoryItemActions& actions, const HistoryTranslations& translations) {
    // An empty optional means that no translation is held under this key; it decides both whether
    // Translate is offered and what the presentation shows.
    const std::optional<QString> translation = translations.staticTranslation(translationKey);
    TutorBubbleOptions bubble;
    bubble.key = bubbleKey;
    bubble.text = text;
    if (actions.onReplayText) {
        // The callback and the text are captured by copy, because `actions` and `text` are
        // references that need not outlive this call while the bubble does.
        bubble.onReplay = [callback = actions.onReplayText, text] { callback(text); };
    }
    // Once a translation is held the bubble gets neither the translation id nor the action, so the
    // same text cannot be requested again from it.
    if (!translation) {
        bubble.translationId = translationKey;
        if (actions.onTranslateStaticText) {
            bubble.onTranslate = [callback = actions.onTranslateStaticText, translationKey, text] { callback(translationKey, text); };
        }
    }
    bubble.translating = translations.pendingStaticTranslations.contains(translationKey);
    bubble.fillAvailableWidth = true;
    QWidget* placeholder = nullptr;
    // The error card stands in the place of the translation after a failure. Its Retry repeats the
    // same request with the same key and text, and does nothing where no translate callback was
    // given.
    if (translations.failedStaticTranslations.contains(translationKey)) {
        placeholder = buildStaticTranslationError(translationKey, [callback = actions.onTranslateStaticText, translationKey, text] {
            if (callback) {
                callback(translationKey, text);
            }
        });
    }
    auto* presentation = new TutorTranslationPresentation(
        new TutorBubble(std::move(bubble)),
        TutorTranslationPresentationOptions{.translationId = translationKey,
                                            .translation = translation,
                                            .placeholder = placeholder,
                                            .loading = false,
                                            .stretch = true,
                                            .leftInset = TutorTurnWidth::cardInset});
    return new TutorTurnWidth(presentation);
}

// The pill of a dialect change between two hairlines.
class VariantMarker final : public QWidget {
public:
    // The space above the pill, 4.375. The height rounds up while the position rounds to nearest:
    // with a 25 high pill the marker is 30 high, the pill starts at 4 and ends at 29, so it stays
    // inside.
    static constexpr qreal topGap = 20.375 - 16;

    VariantMarker(QString text, const QString& markerId) : text_(std::move(text)) {
        // `pill_` carries the tags and the geometry of the pill only; fill and label are painted
        // by the marker itself in `paintEvent`, which reads that geometry back.
        pill_ = new QWidget(this);
        markSharedMaterialComponent(*pill_, MaterialComponent::choiceTag, markerId);
        applyVisualElement(*pill_, VisualElement{.id = markerId, .kind = QStringLiteral("status"), .semanticPublicId = markerId,
                                                 .exposeSemanticsIdentifier = false});
        // Mouse events pass through the pill to the marker, so the child does not split the
        // pointer area.
        pill_->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(text_);
    }
    // The pill's own width plus 12 on each side, the same gap that `paintEvent` leaves between the
    // pill and the hairlines.
    QSize sizeHint() const override { return {pillWidth() + 2 * 12, heightForWidth(0)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    // The width is ignored: the label is a single line, so a narrow marker does not grow taller.
    int heightForWidth(int) const override { return static_cast<int>(std::ceil(topGap + pillHeight())); }

protected:
    void resizeEvent(QResizeEvent*) override {
        // A marker narrower than its label shrinks the pill to the full width instead of letting
        // it stick out; the centred x is then 0.
        const int w = std::min(pillWidth(), width());
        pill_->setGeometry((width() - w) / 2, static_cast<int>(std::round(topGap)), w, static_cast<int>(pillHeight()));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF pill(pill_->geometry());
        const qreal y = pill.center().y();
        painter.setPen(QPen(c(R12Palette::hairline), 1));
        // Each hairline stops 12 short of the pill and is left out when nothing remains on its
        // side. A pill starting at 10 gets no left line, since 10 - 12 is below 0.
        if (pill.left() - 12 > 0) {
            painter.drawLine(QPointF(0, y), QPointF(pill.left() - 12, y));
        }
        if (pill.right() + 12 < width()) {
            painter.drawLine(QPointF(pill.right() + 12, y), QPointF(width(), y));
        }
        BoxDecoration fill;
        fill.color = c(R12Palette::hoverSurface);
        fill.radii = BorderRadii::stadium();
        paintBoxDecoration(painter, pill, fill);
        // The inset of 12 on both sides is the 24 that `pillWidth` adds to the label's natural
        // width; the two have to change together.
        label().paint(painter, pill.adjusted(12, 0, -12, 0), true);
    }

private:
    // Made anew at each call, so measuring and painting go through one definition of the text
    // style and cannot drift apart.
    SingleLineLabel label() const { return SingleLineLabel(text_, learnerStyle(11.5, 600, 1.4, R12Palette::secondaryInk)); }
    int pillWidth() const { return static_cast<int>(std::ceil(label().naturalWidth() + 24)); }
    // 25 is the least height; a label taller than 21 makes the pill grow, keeping 4 to spare.
    qreal pillHeight() const { return std::max<qreal>(25, label().height() + 4); }

    QString text_;
    QWidget* pill_;
};

// The refresh sign of a retry: a three-quarter circle ending in an arrowhead, 14 px.
class RefreshIcon final : public QWidget {
public:
    RefreshIcon() { setFixedSize(14, 14); }
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(c(R12Palette::secondaryInk), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        const QRectF circle(2, 2, 10, 10);
        // QPainter counts angles in sixteenths of a degree and a negative span runs clockwise. The
        // arc starts at 12 o'clock and passes 3 and 6 to end at 9, which leaves the upper left
        // quarter open.
        painter.drawArc(circle, 90 * 16, -270 * 16);
        QPainterPath head;
        // The arrowhead sits on the arc's starting point, (7, 2), and points right. The path stays
        // open and no brush is set, so only its two strokes are drawn.
        head.moveTo(7, 0.5);
        head.lineTo(9.5, 2);
        head.lineTo(7, 3.8);
        painter.drawPath(head);
    }
};

}  // namespace

// Returns a copy, or nothing when the key is not held. A held but empty translation still counts
// as held.
std::optional<QString> HistoryTranslations::staticTranslation(const QString& key) const {
    const auto found = staticTranslations.find(key);
    return found == staticTranslations.end() ? std::nullopt : std::optional<QString>(found->second);
}

// Collapses the whole translation progress into one string, so two states can be compared without
// going through the collections. With only the reply translation "t1" pending the result is
// "fpt1,sxt": every mark is written even when its group is empty.
QString HistoryTranslations::signature() const {
    QString out;
    // The mark keeps the groups apart, so a key that moves from pending to failed changes the
    // string. A `std::set` iterates in sorted order, so equal sets give equal text whatever the
    // order of insertion.
    const auto join = [&out](const std::set<QString>& keys, QChar mark) {
        out += mark;
        for (const QString& key : keys) {
            out += key + QLatin1Char(',');
        }
    };
    join(failedReplyTranslations, QLatin1Char('f'));
    join(pendingReplyTranslations, QLatin1Char('p'));
    join(pendingStaticTranslations, QLatin1Char('s'));
    join(failedStaticTranslations, QLatin1Char('x'));
    out += QLatin1Char('t');
    for (const auto& [key, value] : staticTranslations) {
        // The translation enters as a hash, which keeps the string short while a new text under
        // the same key still changes it, barring a hash collision.
        out += key + QLatin1Char('=') + QString::number(qHash(value)) + QLatin1Char(',');
    }
    return out;
}

// One key per kind of edit, shared by the request, the lookup and the clearing of a profile
// question's translation; building it by hand elsewhere risks a key that never matches.
QString profileQuestionTranslationKey(ProfileEdit edit) {
    return QStringLiteral("profile-question-") + profileEditName(edit) + QStringLiteral("-translation");
}

QString tutorReplyErrorCopy(const AppLocalizations& texts, const std::exception_ptr& error) {
    // A null error is not passed to the classifier. Both a null error and one without a class end
    // in the default copy, so the learner gets a message in each case.
    const std::optional<TutorReplyFailureClass> failure = error ? tutorReplyFailureClassFor(error) : std::nullopt;
    if (!failure) {
        return texts.conversationTutorReplyDefaultError();
    }
    switch (*failure) {
    // A worker never reached and one that answered too slowly ask different things of the learner:
    // a look at the network, or only another try.
    case TutorReplyFailureClass::transport: return texts.conversationTutorReplyTransportError();
    case TutorReplyFailureClass::timeout: return texts.conversationTutorReplyTimeoutError();
    case TutorReplyFailureClass::productValidation: return texts.conversationTutorReplyValidationError();
    case TutorReplyFailureClass::dataPersistence: return texts.conversationTutorReplyPersistenceError();
    // Also takes the failure classes that have no copy of their own, so a class added later shows
    // the general message until it gets a case here.
    default: return texts.conversationTutorReplyDefaultError();
    }
}

QString variantNoteText(const AppLocalizations& texts, const QString& variantChange) {
    QString variant = variantChange;
    // Takes what follows the last arrow (U+2192), the dialect changed to: "A → B" gives "B", and
    // "A → B → C" gives "C". A text without an arrow is used whole. The arrow is one UTF-16 unit,
    // so `arrow + 1` skips exactly it.
    const qsizetype arrow = variantChange.lastIndexOf(QChar(0x2192));
    if (arrow >= 0) {
        variant = trim(variantChange.mid(arrow + 1));
    }
    return texts.conversationVariantNote(variant);
}

// Sums up the parts of a shown turn that can still change. A turn with two notes and a pending
// translation gives "|notes:2|translating"; one with none of these gives an empty string. The
// parts are appended in a fixed order, so the same state gives the same key.
QString tutorTurnStateKey(const ConversationTurn& turn, const HistoryTranslations& translations) {
    QString key;
    if (turn.tutorReply().learnerTranslation()) {
        key += QStringLiteral("|translated");
    }
    // The US/UK notes of a dialect detection join the turn after its reply was shown.
    if (const std::size_t notes = turn.tutorReply().dialectDifferences().size(); notes > 0) {
        key += QStringLiteral("|notes:") + QString::number(notes);
    }
    // The check for an empty set comes first, so the turn's id is not looked up in the common case
    // of nothing pending.
    if (!translations.pendingReplyTranslations.empty() && translations.pendingReplyTranslations.contains(turn.id())) {
        key += QStringLiteral("|translating");
    }
    if (!translations.failedReplyTranslations.empty() && translations.failedReplyTranslations.contains(turn.id())) {
        key += QStringLiteral("|translation-failed");
    }
    return key;
}

// The alert and its Retry take their ids from the translation key, with "-error" and "-retry"
// added, so several failed texts can stand in the history without sharing an id. The caller's
// callback is attached as it is and has to cope itself with a missing action.
QWidget* buildStaticTranslationError(const QString& translationKey, std::function<void()> onRetry) {
    TutorReplyErrorCardInputs error;
    error.message = AppLocalizations::of()->conversationTranslationError();
    error.alertId = translationKey + QStringLiteral("-error");
    error.actions.push_back(TutorReplyErrorAction{.label = AppLocalizations::of()->commonRetry(),
                                                  .onPressed = std::move(onRetry),
                                                  .key = translationKey + QStringLiteral("-retry"),
                                                  .withheldWhileBlocked = true});
    return new TutorReplyErrorCard(std::move(error));
}

QWidget* buildNamesNotice(const HistoryItemActions& actions, const HistoryTranslations& translations) {
    const std::optional<QString> translation = translations.staticTranslation(noticeTranslationKey);
    const QString body = sharedText(SharedText::namesNoticeBody);
    auto* content = new StackColumn();
    auto* bodyText = new Text(body, R12Typography::of().english(TextStyle().withSize(13.5).withHeight(1.55).withColor(c(R12Palette::ink))));
    bodyText->setProperty(elementKeyProperty, QStringLiteral("chat-names-notice"));
    content->add(bodyText);
    // Listen and Translate share this row, so both go once a translation is held.
    if (!translation) {
        auto* row = new WrapRow(6, 6, WrapRow::RunAlignment::end);
        // Listening speaks the spoken title and then the body, as two texts; a translation request
        // sends the body alone.
        const QStringList spoken{sharedText(SharedText::namesNoticeSpokenTitle), body};
        row->addWidget(new ReplayButton(QStringLiteral("notice-replay-action"), AppLocalizations::of()->commonListen(),
                                        [callback = actions.onReplayTexts, spoken] {
                                            if (callback) {
                                                callback(spoken);
                                            }
                                        }));
        // Starts without a press action; the allowance callback below is the one place that
        // attaches it, so the rules for when it may be pressed stay together.
        auto* translate = new ReplayButton(QStringLiteral("notice-translation-action"), AppLocalizations::of()->profileTranslateAction(), {},
                                           ReplayButtonOptions{.icon = ReplayIcon::translate, .disabledOpacity = 0.55});
        // A snapshot from the time of building, captured by value below: the button learns that a
        // translation has ended only when the notice is built again.
        const bool translating = translations.pendingStaticTranslations.contains(noticeTranslationKey);
        watchDailyAllowance(translate, [translate, translating, callback = actions.onTranslateStaticText, body](bool blocked) {
            ReplayButtonOptions look = translate->options();
            // Only the daily allowance dims the button. While a translation runs, or without a
            // callback, it keeps its normal look and merely loses its press action, which prevents
            // a second request for the same text.
            look.disabled = blocked;
            translate->setOptions(look);
            if (blocked || translating || !callback) {
                translate->setOnPressed({});
            } else {
                translate->setOnPressed([callback, body] { callback(noticeTranslationKey, body); });
            }
        });
        row->addWidget(translate);
        content->add(row, 8, StackColumn::Placement::fill);
    }
    SupplementalTutorCardInputs card;
    card.cardId = QStringLiteral("chat-names-notice");
    card.title = sharedText(SharedText::namesNoticeTitle);
    card.glyph = R11Glyph::pencil;
    card.child = content;
    card.variant = InstructionCardVariant::notice;
    auto* source = wrapped(new SupplementalTutorCard(std::move(card)), QStringLiteral("chat-names-notice"),
                           QStringLiteral("correction_note"));
    QWidget* placeholder = nullptr;
    // As with the other static texts, a failure puts an error card with a Retry where the
    // translation would stand.
    if (translations.failedStaticTranslations.contains(noticeTranslationKey)) {
        placeholder = buildStaticTranslationError(noticeTranslationKey, [callback = actions.onTranslateStaticText, body] {
            if (callback) {
                callback(noticeTranslationKey, body);
            }
        });
    }
    auto* presentation = new TutorTranslationPresentation(
        source, TutorTranslationPresentationOptions{.translationId = noticeTranslationKey,
                                                    .translation = translation,
                                                    .placeholder = placeholder,
                                                    .loading = false,
                                                    .stretch = true});
    auto* inset = new StackColumn();
    // The padding is on the column around the presentation, so the notice card and its translation
    // move in together. `staticTutorText` passes the inset to the presentation instead, and its
    // bubble stays at the left.
    inset->setPadding(QMargins(TutorTurnWidth::cardInset, 0, 0, 0));
    inset->add(presentation);
    return new TutorTurnWidth(inset);
}

QWidget* buildGreetingItem(const QString& greeting, bool withNamesNotice, const HistoryItemActions& actions,
                           const HistoryTranslations& translations) {
    QWidget* greetingView = staticTutorText(QStringLiteral("chat-bubble-greeting"), greeting, greetingTranslationKey, actions, translations);
    // Without the notice the greeting is returned as it is, with no column around it.
    if (!withNamesNotice) {
        return greetingView;
    }
    auto* column = new StackColumn();
    column->add(greetingView);
    column->add(buildNamesNotice(actions, translations), 12);
    return column;
}

QWidget* buildOpeningItem(const QString& openingMessage, const HistoryItemActions& actions,
                          const HistoryTranslations& translations) {
    return staticTutorText(QStringLiteral("training-opening-tutor"), openingMessage, trainingOpeningTranslationKey, actions,
                           translations);
}

// A turn without a dialect change still yields a marker, with no dialect named in its note, so the
// caller has to ask for one only where a change exists.
QWidget* buildVariantMarker(const ConversationTurn& turn) {
    return new VariantMarker(variantNoteText(*AppLocalizations::of(), turn.variantChange().value_or(QString())),
                             QStringLiteral("variant-switch-note-") + turn.id());
}

// One exchange: the learner's message with the tutor's turn 16 below it. An action the caller did
// not provide is left unset on the turn, or handed over empty in the case of correction and text
// replay.
QWidget* buildExchangeItem(const ConversationTurn& turn, bool mainConversation, const HistoryItemActions& actions,
                           const HistoryTranslations& translations) {
    auto* column = new StackColumn();
    column->add(new LearnerBubble(QStringLiteral("chat-bubble-user"), turn.userMessage()));
    TutorTurnInputs inputs = tutorTurnInputsFor(turn);
    if (actions.onReplayReply) {
        // The reply, the id and the turn in these callbacks are copies. They stay valid when the
        // list that `turn` refers to is replaced while the widget still exists.
        inputs.onReplay = [callback = actions.onReplayReply, reply = turn.tutorReply()] { callback(reply); };
    }
    inputs.onReplayCorrection = actions.onReplayCorrection;
    inputs.onReplayText = actions.onReplayText;
    // Training starts only from the main conversation; inside a training the action is withheld
    // even when the caller provides it.
    if (mainConversation && actions.onStartTraining) {
        inputs.onTrain = [callback = actions.onStartTraining, id = turn.id()] { callback(id); };
    }
    if (actions.onTranslateReply) {
        inputs.onTranslate = [callback = actions.onTranslateReply, turn] { callback(turn); };
    }
    inputs.translationFailed = translations.failedReplyTranslations.contains(turn.id());
    inputs.translating = translations.pendingReplyTranslations.contains(turn.id());
    column->add(new TutorTurn(std::move(inputs)), 16);
    return column;
}

// Uses the same element key as the learner's bubble in a finished exchange, so a message is found
// under one key before and after the reply arrives.
QWidget* buildPendingItem(const QString& text) { return new LearnerBubble(QStringLiteral("chat-bubble-user"), text); }

QWidget* buildTypingItem() {
    auto* bubble = new TutorTypingBubble(new R11TypingIndicator);
    // The bubble and the row around it carry the same element key; the visual element tag is on
    // the row.
    bubble->setProperty(elementKeyProperty, QStringLiteral("chat-typing-indicator"));
    auto* row = new StackColumn();
    row->add(bubble, 0, StackColumn::Placement::start);
    tag(*row, QStringLiteral("chat-typing-indicator"), QStringLiteral("typing_indicator"));
    return row;
}

// The failed message, when there is one, with the error card below it. Edit is offered in every
// case, Retry only where `canRetry` allows it, and Retry comes first.
QWidget* buildReplyErrorItem(const QString& failedText, const std::exception_ptr& error, bool canRetry,
                             const HistoryItemActions& actions) {
    const auto texts = AppLocalizations::of();
    TutorReplyErrorCardInputs inputs;
    inputs.message = tutorReplyErrorCopy(*texts, error);
    inputs.cardKey = QStringLiteral("chat-reply-error");
    inputs.messageKey = QStringLiteral("chat-reply-error-text");
    inputs.messageId = QStringLiteral("chat-reply-error-text");
    if (canRetry) {
        inputs.actions.push_back(TutorReplyErrorAction{.label = texts->commonRetry(),
                                                       .onPressed = [callback = actions.onRetry] {
                                                           if (callback) {
                                                               callback();
                                                           }
                                                       },
                                                       .key = QStringLiteral("chat-reply-retry"),
                                                       .withheldWhileBlocked = true});
    }
    inputs.actions.push_back(TutorReplyErrorAction{.label = texts->conversationEditMessageAction(),
                                                   .onPressed = [callback = actions.onEditFailedMessage] {
                                                       if (callback) {
                                                           callback();
                                                       }
                                                   },
                                                   .secondary = true,
                                                   .key = QStringLiteral("chat-reply-edit-message"),
                                                   .sidePadding = 21});
    auto* card = new TutorReplyErrorCard(std::move(inputs));
    auto* element = wrapped(card, QStringLiteral("chat-reply-error"), QStringLiteral("card"));
    // `wrapped` has already tagged this element. The second call repeats the id and kind and adds
    // that foreground paint does not apply to it; the element key set by the first call stays.
    applyVisualElement(*element, VisualElement{.id = QStringLiteral("chat-reply-error"),
                                               .kind = QStringLiteral("card"),
                                               .semanticPublicId = QStringLiteral("chat-reply-error"),
                                               .paintNotApplicable = {VisualPaintAspect::foreground}});
    auto* column = new StackColumn();
    if (!failedText.isEmpty()) {
        column->add(new LearnerBubble(QStringLiteral("chat-bubble-user"), failedText));
    }
    // The card is at most 413 wide and keeps to the left. The gap of 16 belongs to the message
    // bubble above, so without one the card starts at the top.
    column->add(new LeftLimited(element, 413), failedText.isEmpty() ? 0 : 16);
    return column;
}

QWidget* buildProfileQuestionItem(ProfileEdit edit, const HistoryItemActions& actions,
                                  const HistoryTranslations& translations, const std::function<QWidget*()>& levelBlock) {
    const QString field = profileEditName(edit);
    // Every edit other than the level gets the question about the name, so a new kind of edit
    // needs its own case here.
    const QString question = sharedText(edit == ProfileEdit::level ? SharedText::profileEditQuestionLevel
                                                                    : SharedText::profileEditQuestionName);
    const QString key = profileQuestionTranslationKey(edit);
    const std::optional<QString> translation = translations.staticTranslation(key);
    // One request serves both the bubble's Translate and the Retry below, so both send the same
    // key and question. It checks for a missing callback itself, which lets both attach it without
    // a check.
    const auto translate = [callback = actions.onTranslateStaticText, key, question] {
        if (callback) {
            callback(key, question);
        }
    };
    ScreenTutorBubbleInputs bubble;
    bubble.key = QStringLiteral("profile-question-") + field;
    bubble.text = question;
    bubble.replayId = QStringLiteral("profile-question-") + field + QStringLiteral("-replay");
    bubble.onReplay = [callback = actions.onReplayProfileQuestion, question] {
        if (callback) {
            callback(question);
        }
    };
    bubble.translationId = key;
    bubble.onTranslate = translate;
    bubble.translating = translations.pendingStaticTranslations.contains(key);
    auto* source = new ScreenTutorBubble(std::move(bubble));
    if (translation) {
        // Once a translation is held the bubble offers no Translate.
        source->translateAction()->hide();
    }
    QWidget* placeholder = nullptr;
    if (translations.failedStaticTranslations.contains(key)) {
        const QString retryId = QStringLiteral("profile-question-") + field + QStringLiteral("-translation-retry");
        auto* retry = new R11Cta(AppLocalizations::of()->commonRetry(), translate,
                                 R11CtaOptions{.variant = R11CtaVariant::text, .key = retryId});
        retry->setIcon(new RefreshIcon());
        // A blocked allowance takes the action away and a free one puts the same request back, so
        // Retry follows the limit without the question being built again.
        watchDailyAllowance(retry, [retry, translate](bool blocked) {
            retry->setAction(blocked ? ProductButton::Action() : ProductButton::Action(translate));
        });
        auto* holder = new StackColumn();
        holder->add(retry, 0, StackColumn::Placement::start);
        tag(*holder, retryId, QStringLiteral("button"));
        placeholder = holder;
    }
    auto* presentation = new TutorTranslationPresentation(
        source, TutorTranslationPresentationOptions{.translationId = key,
                                                    .translation = translation,
                                                    .placeholder = placeholder,
                                                    .loading = false,
                                                    .stretch = false});
    auto* column = new StackColumn();
    column->add(presentation, 0, StackColumn::Placement::start);
    // The level block is made only for the level edit and only when a builder is given. The
    // builder may return null, in which case nothing is added under the question.
    if (edit == ProfileEdit::level && levelBlock) {
        if (QWidget* block = levelBlock()) {
            column->add(block, 16, StackColumn::Placement::fill);
        }
    }
    return column;
}

// TrainingContextCard ----------------------------------------------------------------------------

TrainingContextCard::TrainingContextCard(QString sentence, std::function<void()> onReplay, QWidget* parent)
    : QWidget(parent) {
    auto* content = new StackColumn();
    auto* icon = new R11GlyphIcon(R11Glyph::target, 12, c(R12Palette::successGreen), 2);
    icon->setProperty(elementKeyProperty, QStringLiteral("training-task-icon"));
    auto* kicker = new Text(AppLocalizations::of()->conversationTrainingTaskKicker(),
                            learnerStyle(11, 700, 1.4, R12Palette::successGreen).withLetterSpacing(0.88));
    auto* replay = new ReplayButton(QStringLiteral("training-task-replay"), AppLocalizations::of()->conversationTrainingReplayAction(),
                                    std::move(onReplay));
    // The row: icon, 6, the kicker taking the width, the replay button at the end.
    class Row final : public QWidget {
    public:
        Row(QWidget* icon, QWidget* kicker, QWidget* replay) : icon_(icon), kicker_(kicker), replay_(replay) {}
        QSize sizeHint() const override {
            // A height needs a width, so the hint takes it at a nominal 400; the real height comes
            // from `heightForWidth` once the width is known.
            return {icon_->sizeHint().width() + 6 + kicker_->sizeHint().width() + 8 + replay_->sizeHint().width(), heightForWidth(400)};
        }
        bool hasHeightForWidth() const override { return true; }
        int heightForWidth(int width) const override {
            const QSize replay = replay_->sizeHint();
            const int kickerWidth = kickerWidthFor(width);
            const int kickerHeight = kicker_->heightForWidth(kickerWidth);
            if (stacked(width)) {
                // Has to match the stacked branch of `resizeEvent`. With a kicker 15 high and a
                // button 30 high the row is 15 + 8 + 30 = 53, and the button is placed at 23,
                // ending at 53.
                return std::max(kickerHeight, 12) + 8 + replay.height();
            }
            return std::max({replay.height(), kickerHeight, 12});
        }

    protected:
        void resizeEvent(QResizeEvent*) override {
            const QSize replay = replay_->sizeHint();
            const int kickerWidth = kickerWidthFor(width());
            const int kickerHeight = kicker_->heightForWidth(kickerWidth);
            if (stacked(width())) {
                // Too narrow for the kicker beside the button: the button goes under it, at the end.
                const int top = std::max(kickerHeight, 12);
                // The icon is centred on the kicker's line here, not on the whole row, which also
                // holds the button.
                icon_->setGeometry(0, (top - 12) / 2, 12, 12);
                kicker_->setGeometry(18, 0, kickerWidth, kickerHeight);
                const int w = std::min(replay.width(), width());
                replay_->setGeometry(width() - w, top + 8, w, replay.height());
                return;
            }
            icon_->setGeometry(0, (height() - 12) / 2, 12, 12);
            kicker_->setGeometry(18, (height() - kickerHeight) / 2, kickerWidth, kickerHeight);
            replay_->setGeometry(std::max(0, width() - replay.width()), (height() - replay.height()) / 2, replay.width(), replay.height());
        }

    private:
        // 18 is the icon's 12 plus the gap of 6, and 8 is the gap before the button. With a kicker
        // of 120 and a button of 90 the row needs 236: at 236 the kicker gets its 120, at 235 only
        // 119 would be left and the button moves below.
        bool stacked(int width) const { return width - 18 - 8 - replay_->sizeHint().width() < kicker_->sizeHint().width(); }
        int kickerWidthFor(int width) const {
            // Stacked, the kicker has the button's space as well: at 235 it gets 217. The lower
            // bound of 0 keeps a very narrow row from asking for a negative width.
            return std::max(0, stacked(width) ? width - 18 : width - 18 - 8 - replay_->sizeHint().width());
        }

    private:
        QWidget* icon_;
        QWidget* kicker_;
        QWidget* replay_;
    };
    auto* layoutRow = new Row(icon, kicker, replay);
    // The row's constructor only stores the pointers. Without these calls the three would stay
    // separate top-level widgets that the row neither shows nor deletes, and their geometry would
    // not be relative to it.
    icon->setParent(layoutRow);
    kicker->setParent(layoutRow);
    replay->setParent(layoutRow);
    content->add(layoutRow);
    auto* sentenceText = new Text(sentence, R12Typography::of().english(
                                                TextStyle().withSize(17).withWeight(700).withHeight(1.45).withColor(c(R12Palette::ink))));
    tag(*sentenceText, QStringLiteral("training-task-sentence"), QStringLiteral("text"));
    content->add(sentenceText, 8);

    auto* card = new DecoratedBox();
    BoxDecoration fill;
    fill.color = c(R12Palette::page);
    fill.border = BoxBorder{c(R12Palette::greenBorder), 1.5};
    fill.radii = BorderRadii::all(16);
    fill.shadows = {BoxShadow{QColor(0x2F, 0x6B, 0x45, 0x2E), QPointF(0, 8), 24, -10}};
    card->setLayers({fill});
    card->setPadding(QMargins(14, 14, 14, 14));
    card->setContent(content);
    card->setParent(this);
    card_ = card;
    tag(*this, QStringLiteral("training-task-card"), QStringLiteral("training_context"));
    // Gives the card one name that holds both the kicker and the sentence, so assistive technology
    // can read the task without visiting the parts.
    setAccessibleName(AppLocalizations::of()->conversationTrainingTaskKicker() + QStringLiteral(": ") + sentence);
}

QSize TrainingContextCard::sizeHint() const {
    // 48 is the side margin that `resizeEvent` leaves on each side. The margins in these three
    // methods belong together.
    const int width = 48 * 2 + card_->sizeHint().width();
    return {width, heightForWidth(width)};
}

int TrainingContextCard::heightForWidth(int width) const {
    // The card is measured at the width left between the margins: at 400 that is 304. The 14 is
    // the gap above the card; nothing is reserved below it.
    const int inner = std::max(0, width - 96);
    return 14 + (card_->hasHeightForWidth() ? card_->heightForWidth(inner) : card_->sizeHint().height());
}

void TrainingContextCard::resizeEvent(QResizeEvent*) {
    const int inner = std::max(0, width() - 96);
    card_->setGeometry(48, 14, inner, card_->hasHeightForWidth() ? card_->heightForWidth(inner) : card_->sizeHint().height());
}

// HistoryScrollbar -------------------------------------------------------------------------------

HistoryScrollbar::HistoryScrollbar(QAbstractScrollArea* area)
    : QWidget(area), area_(area), bar_(area->verticalScrollBar()) {
    // Hides the area's own bars only. `bar_` still holds the range and the value and moves the
    // content, so hiding it does not stop the scrolling. The pointer is read once here, so the
    // area has to keep this bar for as long as the scrollbar lives.
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setObjectName(QStringLiteral("conversation-history-scrollbar"));
    // The history itself scrolls by keyboard; the thumb is for the pointer only.
    setFocusPolicy(Qt::NoFocus);
    // Position and length are computed afresh at each paint, so a repaint is all that a change of
    // value or range needs. With `this` as context the connections end with the scrollbar.
    QObject::connect(bar_, &QScrollBar::valueChanged, this, [this] { update(); });
    QObject::connect(bar_, &QScrollBar::rangeChanged, this, [this] { update(); });
    // The scrollbar is a child outside any layout, so nothing resizes it with the area; the filter
    // sees the area's resize and places it again.
    area_->installEventFilter(this);
    place();
    raise();
    show();
}

void HistoryScrollbar::place() {
    // Lies over the right edge of the area for its full height. The thumb is drawn from x 0 with
    // the width `thickness`, so `margin` remains free at the right.
    setGeometry(area_->width() - thickness - margin, 0, thickness + margin, area_->height());
    raise();
}

// The one source of the thumb's geometry, for painting as well as for the pointer. An empty
// rectangle means that there is nothing to scroll, and the callers then do nothing.
QRectF HistoryScrollbar::thumbRect() const {
    const qreal track = height() - 2.0 * margin;
    const qreal maximum = bar_->maximum() - bar_->minimum();
    if (maximum <= 0 || track <= 0) {
        return {};
    }
    const qreal page = std::max(1, bar_->pageStep());
    // The thumb takes the share of the track that the visible page has of the whole content, which
    // is the range plus one page. A track of 400, a page of 400 and a range of 600 give 400 * 400
    // / 1000 = 160.
    const qreal length = std::clamp(track * page / (maximum + page), qreal(minimumThumb), track);
    // The thumb's top moves over the track less its own length, so it meets the end exactly at the
    // maximum. In the example above a value of 300 out of 600 puts it 240 * 300 / 600 = 120 below
    // the margin.
    const qreal top = margin + (track - length) * (bar_->value() - bar_->minimum()) / maximum;
    return {0, top, qreal(thickness), length};
}

void HistoryScrollbar::paintEvent(QPaintEvent*) {
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c(R12Palette::strongBorder));
    painter.drawRoundedRect(thumb, 3.5, 3.5);
}

void HistoryScrollbar::mousePressEvent(QMouseEvent* event) {
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty()) {
        return;
    }
    if (thumb.contains(event->position())) {
        // Remembers where in the thumb the press landed, so the first move does not make the thumb
        // jump with its top to the pointer.
        dragOffset_ = event->position().y() - thumb.top();
    } else {
        // A press beside the thumb scrolls one page towards the pointer and starts no drag, since
        // `dragOffset_` stays unset.
        bar_->triggerAction(event->position().y() < thumb.top() ? QAbstractSlider::SliderPageStepSub
                                                               : QAbstractSlider::SliderPageStepAdd);
    }
}

void HistoryScrollbar::mouseMoveEvent(QMouseEvent* event) {
    // Without a press on the thumb a move means nothing here.
    if (!dragOffset_) {
        return;
    }
    const QRectF thumb = thumbRect();
    const qreal track = height() - 2.0 * margin - thumb.height();
    // The thumb fills the track, so there is no way to travel, and the division below would be by
    // zero.
    if (track <= 0) {
        return;
    }
    // Undoes the calculation in `thumbRect`: the pointer less the held offset and the margin is
    // the thumb's way along the track, kept within it when the pointer leaves the widget.
    const qreal top = std::clamp(event->position().y() - *dragOffset_ - margin, qreal(0), track);
    // With 240 of free track and a range of 600, a top of 120 gives 120 / 240 * 600 = 300, the
    // value that `thumbRect` turns back into 120. Setting the bar moves the content, and its
    // signal repaints the thumb.
    bar_->setValue(bar_->minimum() + static_cast<int>(std::lround(top / track * (bar_->maximum() - bar_->minimum()))));
}

// Ends the drag; moves after this are ignored until the thumb is pressed again.
void HistoryScrollbar::mouseReleaseEvent(QMouseEvent*) { dragOffset_.reset(); }

bool HistoryScrollbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize) {
        place();
    }
    // The event is only observed, not consumed, so the area still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

}  // namespace quorbel

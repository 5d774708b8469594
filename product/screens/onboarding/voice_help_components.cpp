/*
 * Builds the parts of the voice step that explain the state of the voices: the hints under the
 * list, the consent panel for a Basic voice, and the heads shown when a role's voices are missing
 * or cannot be used. The constructors take their texts from AppLocalizations, create the children
 * without a parent and add them to layouts, through which the panel comes to own them. Only the
 * consent panel changes after construction, through setConsent; its taps just call back to the
 * owner. The panel and the waveform report their colours in visualPaintParts from the same
 * constants that their paintEvent draws with.
 */
#include "product/screens/onboarding/voice_help_components.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/interface_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/screens/onboarding/voice_download_callout.h"
#include "product/widgets/shared/commands/terminal_command_line.h"
#include "product/widgets/layout/wrap_row.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorbel {
namespace {

using argb::c;

TextStyle sansStyle(qreal size, int weight, QRgb color, qreal height) {
    return R12Typography::of().sans(
        TextStyle().withSize(size).withWeight(weight).withColor(c(color)).withHeight(height));
}

// The Text is returned without a parent, so the caller has to add it to a layout, which gives it
// an owner.
Text* taggedText(const QString& data, const TextStyle& style, const QString& id, TextAlign align) {
    auto* text = new Text(data, style, TextLayoutOptions{.align = align});
    markVisualElement(*text, QStringLiteral("text"), id);
    return text;
}

// The 20-px box of the consent checkbox: ink with a light check when ticked, paper with a muted
// border when not; radius 6, a 2-px border.
class ConsentCheckBox final : public QWidget {
public:
    explicit ConsentCheckBox(bool checked) : checked_(checked) {
        setFixedSize(VoiceBasicConsent::checkboxSize, VoiceBasicConsent::checkboxSize);
    }
    void setChecked(bool checked) {
        // An unchanged value causes no repaint, so setConsent can pass its value on without
        // comparing first.
        if (checked != checked_) {
            checked_ = checked;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        BoxDecoration box;
        box.radii = BorderRadii::all(6);
        box.color = c(checked_ ? R12Palette::ink : R12Palette::paper);
        box.border = BoxBorder{c(checked_ ? R12Palette::ink : R12Palette::mutedText), 2};
        paintBoxDecoration(painter, QRectF(rect()), box);
        if (checked_) {
            // The 12-px check, centred, on the 24-unit grid.
            const qreal u = 12.0 / 24;
            // The check is 12 px wide in a 20-px box, so (20 - 12) / 2 = 4 centres it. With u =
            // 0.5 the stroke runs from (6.5, 10.25) down to (8.75, 12.5) and up to (13.5, 7.75).
            // These numbers assume checkboxSize is 20 and must change with it.
            const QPointF origin(4, 4);
            QPainterPath check;
            check.moveTo(origin + QPointF(5 * u, 12.5 * u));
            check.lineTo(origin + QPointF(9.5 * u, 17 * u));
            check.lineTo(origin + QPointF(19 * u, 7.5 * u));
            painter.setBrush(Qt::NoBrush);
            // The pen width scales with the grid unit as well: 2.6 * 0.5 * 1.4 is 1.82 px.
            painter.setPen(QPen(c(R12Palette::paper), 2.6 * u * 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(check);
        }
    }

private:
    bool checked_;
};

// An element tag around one child that fills it.
QWidget* elementAround(QWidget* child, const VisualElement& element) {
    // The holder starts without a parent and takes over the child through its layout; the caller
    // must in turn add the holder to a layout. The zero margins keep the tagged area equal to the
    // child's.
    auto* holder = new QWidget();
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    applyVisualElement(*holder, element);
    return holder;
}

// The heading and body of a voice step's head, centred under the waveform icon.
void addVoiceStepHead(QVBoxLayout* column, Text* heading, Text* body) {
    column->setContentsMargins(0, 38, 0, 0);
    // One spacing serves both gaps, icon to heading and heading to body. VoiceUnusableIntro needs
    // closer and unequal gaps, so it lays out its own column instead of calling this.
    column->setSpacing(16);
    column->addWidget(new UnavailableVoiceWaveform(), 0, Qt::AlignHCenter);
    column->addWidget(heading);
    column->addWidget(body);
}

TextStyle headTitleStyle() { return R12Typography::of().serif(R12Tokens::serifTitle(27)); }
TextStyle headBodyStyle() { return sansStyle(14, 400, R12Palette::secondaryInk, 1.5); }

}  // namespace

// ----- VoiceCatalogGuidanceHints -----

VoiceCatalogGuidanceHints::VoiceCatalogGuidanceHints(bool showListenNote, QWidget* parent) : QWidget(parent) {
    setFixedWidth(hintsWidth);
    const auto l10n = AppLocalizations::of();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    // The layout's own spacing is off so that the explicit 16-px gap below is the whole distance
    // between the two hints.
    column->setSpacing(0);
    const TextStyle style = sansStyle(13, 500, R12Palette::mutedText, 1.4);
    scrollHint_ = taggedText(l10n->voiceScrollHint(), style, QStringLiteral("voice-list-scroll-hint"), TextAlign::center);
    column->addWidget(scrollHint_);
    // This gap is added with or without the listen note, so it also remains as space under a lone
    // scroll hint. Without the note, listenNote_ stays null and callers of listenNote() must
    // expect that.
    column->addSpacing(16);
    if (showListenNote) {
        listenNote_ = taggedText(l10n->voiceListenNote(), style, QStringLiteral("voice-listen-note"), TextAlign::center);
        column->addWidget(listenNote_);
    }
}

// ----- VoiceBasicConsent -----

VoiceBasicConsent::VoiceBasicConsent(QString voiceName, bool consent, std::function<void()> onToggle,
                                     std::function<void()> onShowDownloadHowTo, QWidget* parent)
    : QWidget(parent),
      consent_(consent),
      onToggle_(std::move(onToggle)),
      onShowDownloadHowTo_(std::move(onShowDownloadHowTo)) {
    VisualElement element{.id = QStringLiteral("voice-basic-consent"), .kind = QStringLiteral("consent_panel")};
    element.explicitSemanticChildren = true;
    applyVisualElement(*this, element);
    setMaximumWidth(maximumWidth);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const auto l10n = AppLocalizations::of();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 8);
    column->setSpacing(6);

    const TextStyle body = sansStyle(13.5, 400, R12Palette::ink, 1.5);
    // Only the weight is set on the name; size and colour come from the body style given to the
    // whole text. No space is put between the two spans here.
    TextSpan name = TextSpan::plain(voiceName, TextStyle().withWeight(700));
    TextSpan rest = TextSpan::plain(l10n->voiceBasicConsentText());
    text_ = new Text(TextSpan::of({name, rest}, body));
    markVisualElement(*text_, QStringLiteral("text"), QStringLiteral("voice-basic-consent-text"));
    column->addWidget(text_);

    auto* row = new WrapRow(rowGap, 0, WrapRow::RunAlignment::start);
    row->setInset(4);

    // A tap does not change consent_ or the box. It only calls onToggle_, and the owner answers
    // with setConsent, so the panel shows what the owner decided, even if that is no change.
    checkRow_ = new VoiceHelpPressArea(l10n->voiceBasicConsentCheckboxLabel(), [this] {
        if (onToggle_) {
            // The call goes through a local copy because the handler may replace or destroy this
            // panel, which would destroy onToggle_ while it is still running. Nothing after the
            // call touches a member, and that has to stay so.
            const auto toggle = onToggle_;
            toggle();
        }
    });
    checkRow_->setIdentifier(QStringLiteral("voice-basic-consent-check"));
    checkRow_->setElementKey(QStringLiteral("voice-basic-consent-check"));
    // The box is only 20 px high; the minimum height makes the whole row, label included, a 44-px
    // tap target.
    checkRow_->setMinimumHeight(minimumTapHeight);
    auto* checkLayout = new QHBoxLayout(checkRow_);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    checkLayout->setSpacing(10);
    // The box is a picture without input handling of its own: the row takes the tap and carries
    // the accessible state.
    box_ = new ConsentCheckBox(consent_);
    checkLayout->addWidget(box_, 0, Qt::AlignVCenter);
    checkLayout->addWidget(new Text(l10n->voiceBasicConsentCheckboxLabel(), sansStyle(13.5, 700, R12Palette::ink, 1.4),
                                    TextLayoutOptions{.softWrap = false}),
                           0, Qt::AlignVCenter);
    VisualElement checkElement{.id = QStringLiteral("voice-basic-consent-check"), .kind = QStringLiteral("checkbox")};
    // The press area inside already carries this identifier, so the holder's tag is told not to
    // expose it a second time.
    checkElement.exposeSemanticsIdentifier = false;
    checkElement_ = elementAround(checkRow_, checkElement);
    row->addWidget(checkElement_);

    // The link shows only while there is something to install.
    if (onShowDownloadHowTo_) {
        // Whether the link exists is settled here, once: a panel built without the action has a
        // null howTo_, and nothing adds the link later.
        howTo_ = new VoiceHelpPressArea(l10n->voiceBetterDownloadLinkLabel(), [this] {
            if (onShowDownloadHowTo_) {
                // Copied for the same reason as the toggle above: showing the how-to may take this
                // panel away during the call.
                const auto show = onShowDownloadHowTo_;
                show();
            }
        });
        applyVisualElement(*howTo_, VisualElement{.id = QStringLiteral("voice-basic-consent-howto"),
                                                  .kind = QStringLiteral("button")});
        howTo_->setElementKey(QStringLiteral("voice-basic-consent-howto"));
        howTo_->setMinimumHeight(minimumTapHeight);
        auto* linkLayout = new QHBoxLayout(howTo_);
        linkLayout->setContentsMargins(0, 0, 0, 0);
        linkLayout->addWidget(new Text(l10n->voiceBetterDownloadLinkLabel(),
                                       sansStyle(13.5, 700, R12Palette::ink, 1.4).withUnderline(),
                                       TextLayoutOptions{.softWrap = false}),
                              0, Qt::AlignVCenter);
        row->addWidget(howTo_);
    }
    column->addWidget(row);
    // Runs last because it needs both box_ and checkRow_. The box already has this value, but the
    // row gets its checked state and its spoken value only here.
    setConsent(consent);
}

// Brings the stored flag, the drawn box and the accessible state to one value. It does not call
// onToggle_, so the owner can call it from its toggle handler without starting a loop.
void VoiceBasicConsent::setConsent(bool consent) {
    consent_ = consent;
    // box_ is declared as a plain QWidget because ConsentCheckBox is local to this source. The
    // cast holds as long as the constructor is the one place that sets box_, and sets it to that
    // type.
    static_cast<ConsentCheckBox*>(box_)->setChecked(consent);
    const auto l10n = AppLocalizations::of();
    checkRow_->setCheckedState(consent);
    checkRow_->setAccessibleValue(consent ? l10n->commonCheckedState() : l10n->commonUncheckedState());
}

QSize VoiceBasicConsent::sizeHint() const {
    // The height depends on how the text and the row wrap, so it is asked for at the full 560 px.
    // A narrower panel may need more height than this hint says.
    return {maximumWidth, heightForWidth(maximumWidth)};
}

std::vector<VisualPaintPart> VoiceBasicConsent::visualPaintParts() const {
    // These must stay the colours that paintEvent uses; a change to one alone would make the
    // report differ from the picture.
    return {VisualPaintPart{.visualPartId = QStringLiteral("container"),
                            .explicitStyles = {{VisualPaintAspect::surface, c(surface)},
                                               {VisualPaintAspect::border, c(border)}},
                            .collectionPartIds = {},
                            .rect = std::nullopt}};
}

void VoiceBasicConsent::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    BoxDecoration box;
    box.color = c(surface);
    box.border = BoxBorder{c(border), 1};
    box.radii = BorderRadii::all(radius);
    paintBoxDecoration(painter, QRectF(rect()), box);
}

// ----- The missing-voice head -----

WaveformBar::WaveformBar(int height, QWidget* parent) : QWidget(parent), height_(height) {
    setFixedSize(barWidth, height);
    // The bars are decoration, so pointer events go through them to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

std::vector<VisualPaintPart> WaveformBar::visualPaintParts() const {
    return {VisualPaintPart{.visualPartId = QStringLiteral("warning-waveform-bar"),
                            .explicitStyles = {{VisualPaintAspect::glyph, c(R12Palette::rustAccent)}},
                            .collectionPartIds = {},
                            .rect = std::nullopt}};
}

void WaveformBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c(R12Palette::rustAccent));
    painter.drawRoundedRect(QRectF(rect()), 2, 2);
}

UnavailableVoiceWaveform::UnavailableVoiceWaveform(QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
    VisualElement element{.id = QStringLiteral("voice-unavailable-icon"), .kind = QStringLiteral("icon_badge")};
    applyVisualElement(*this, element);
    setProperty("elementKey", QStringLiteral("voice-unavailable-waveform"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(barGap);
    row->addStretch(1);
    // The order of barHeights is the order from left to right. Five bars of 4 px and four gaps of
    // 4 px take 36 px, and the equal stretches leave 18 px on either side of the 72-px circle.
    for (const int height : barHeights) {
        row->addWidget(new WaveformBar(height), 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
}

std::vector<VisualPaintPart> UnavailableVoiceWaveform::visualPaintParts() const {
    return {VisualPaintPart{.visualPartId = QStringLiteral("warning-waveform-surface"),
                            .explicitStyles = {{VisualPaintAspect::surface, c(R12Palette::rustTint)}},
                            .collectionPartIds = {QStringLiteral("warning-waveform-bar")},
                            .rect = std::nullopt}};
}

void UnavailableVoiceWaveform::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c(R12Palette::rustTint));
    painter.drawEllipse(QRectF(0, 0, diameter, diameter));
}

VoiceUnavailableIntro::VoiceUnavailableIntro(TutorVoiceGender gender, EnglishDialect dialect, QWidget* parent)
    : QWidget(parent) {
    const auto l10n = AppLocalizations::of();
    heading_ = taggedText(l10n->voiceMissingHeading(voiceVariantKey(dialect, gender)), headTitleStyle(),
                          QStringLiteral("voice-unavailable-heading"), TextAlign::center);
    // The key carries the gender's name between "voice-" and "-missing", so it differs by gender,
    // while the identifier given above is the same for both dialects and genders.
    heading_->setProperty("elementKey", QStringLiteral("voice-") + tutorVoiceGenderName(gender) + QStringLiteral("-missing"));
    body_ = taggedText(l10n->voiceMissingNoFallbackBody(tutorVoiceGenderName(gender)), headBodyStyle(),
                       QStringLiteral("voice-unavailable-description"), TextAlign::center);
    addVoiceStepHead(new QVBoxLayout(this), heading_, body_);
}

VoiceUnusableIntro::VoiceUnusableIntro(const VoiceEngine& engine, const std::vector<SystemVoice>& damagedVoices,
                                       bool typedPracticeOffered, QWidget* parent)
    : QWidget(parent) {
    const auto l10n = AppLocalizations::of();
    QString heading;
    QString body;
    // An empty list means the engine as a whole cannot be used, not that nothing is wrong. The two
    // cases differ in heading and body, and each body has a second wording for when typed practice
    // is not offered.
    if (damagedVoices.empty()) {
        heading = l10n->voiceEngineUnusableHeading(engine.name);
        body = typedPracticeOffered ? l10n->voiceEngineUnusableBody() : l10n->voiceEngineUnusableBodyWithoutTyping();
    } else {
        // The count goes with the names so that the texts can agree with the number: two damaged
        // voices give a count of 2 and their display names joined by a comma.
        const auto count = static_cast<qint64>(damagedVoices.size());
        QStringList names;
        for (const SystemVoice& voice : damagedVoices) {
            names.append(voice.displayName());
        }
        heading = l10n->voiceUnusableHeading(count, names.join(QStringLiteral(", ")));
        body = typedPracticeOffered ? l10n->voiceUnusableBody(count) : l10n->voiceUnusableBodyWithoutTyping(count);
    }
    heading_ = taggedText(heading, headTitleStyle(), QStringLiteral("voice-unusable-heading"), TextAlign::center);
    body_ = taggedText(body, headBodyStyle(), QStringLiteral("voice-unusable-description"), TextAlign::center);
    // Both cases show the same command: it comes from the engine and does not depend on which
    // voices are damaged.
    commands_ = new AdministratorCommands(engine.reinstallCommand(), QStringLiteral("voice-reinstall-command"),
                                          TextAlign::center);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, topSpace, 0, 0);
    // Each gap differs, so all are added by hand. Down to the body they take 14 + 12 + 10 = 36 px,
    // against 38 + 16 + 16 = 70 in addVoiceStepHead.
    column->setSpacing(0);
    column->addWidget(new UnavailableVoiceWaveform(), 0, Qt::AlignHCenter);
    column->addSpacing(iconGap);
    column->addWidget(heading_);
    column->addSpacing(headingGap);
    column->addWidget(body_);
    // The line that says where to type the command goes on from the body as its last paragraph.
    column->addSpacing(paragraphGap);
    column->addWidget(commands_);
}

}  // namespace quorbel

/*
 * Shows the voices of one dialect and gender as a card of radio rows that scrolls, followed by the
 * voices still to be downloaded when there are some. New inputs arrive as one value, and a
 * signature of what decides the widgets chooses between building the list anew and updating the
 * rows in place. A press on a row runs the callback in the current inputs, and the choice shows
 * only once it comes back through new inputs. One row at a time is the Tab stop, and the arrow
 * keys, Home and End move it. The scroll bar shows while the pointer is over the card and for a
 * short while after scrolling.
 */
#include "product/screens/onboarding/voice_catalog_list.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/interface_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/screens/onboarding/onboarding_glyph_painters.h"
#include "product/screens/onboarding/voice_download_callout.h"
#include "product/screens/onboarding/voice_help_components.h"
#include "product/services/voices/voice_engines.h"
#include "product/services/voices/voice_selection.h"
#include "product/widgets/animation/loop_animation.h"
#include "product/widgets/layout/wrap_row.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/painting/box_decoration.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/voice/voice_preview_state_label.h"
#include "product/widgets/shared/voice/voice_quality_badge.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMap>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quorbel {
namespace {

using argb::c;

TextStyle sansStyle(qreal size, int weight, QRgb color, qreal height) {
    return R12Typography::of().sans(
        TextStyle().withSize(size).withWeight(weight).withColor(c(color)).withHeight(height));
}

// The small bold label of a group of voices.
TextStyle groupLabelStyle() { return sansStyle(12.5, 700, R12Palette::secondaryInk, 1.4); }

// The basic quality has no suffix, so among voices sharing a name the basic one keeps the plain
// id: a basic and an enhanced "nova" end in "-nova" and "-nova-enhanced".
QString qualitySuffix(VoiceQuality quality) {
    switch (quality) {
    case VoiceQuality::premium:
        return QStringLiteral("-premium");
    case VoiceQuality::enhanced:
        return QStringLiteral("-enhanced");
    case VoiceQuality::basic:
        return {};
    }
    // The switch has no default, so a compiler can warn when a quality is added; this return
    // covers a value outside the enumeration.
    return {};
}

// Drops the leading hyphen, so "-premium" becomes "premium"; the empty suffix of the basic quality
// stays empty.
QString qualityName(VoiceQuality quality) { return qualitySuffix(quality).mid(1); }

// The radio circle of a voice row: ink filled when selected, an outline otherwise.
class VoiceRadio final : public QWidget {
public:
    explicit VoiceRadio(bool selected) : selected_(selected) {
        setFixedSize(VoiceOption::radioSize, VoiceOption::radioSize);
        // The circle lies above the row's press area and would otherwise swallow the clicks meant
        // for it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setSelected(bool selected) {
        if (selected != selected_) {
            selected_ = selected;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 2-px pen is centred on its path, so 1 px of it falls outside the ellipse; the inset of
        // 1 px keeps the outline within the widget.
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(c(selected_ ? R12Palette::ink : R12Palette::strongBorder), 2));
        painter.setBrush(selected_ ? QBrush(c(R12Palette::ink)) : QBrush(Qt::NoBrush));
        painter.drawEllipse(circle);
    }

private:
    bool selected_;
};

// A 16-px cloud in an 18-wide slot.
class CloudGlyphView final : public QWidget {
public:
    CloudGlyphView() {
        setFixedSize(18, 16);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        CloudDownloadPainter{}.paint(painter, QRectF(0, 0, 16, 16));
    }
};

Text* groupHeading(const QString& text) { return new Text(text, groupLabelStyle()); }

// The small line under a voice's name that says what its locale alone would hide (element
// `id` + "-detail"); none for a voice without such a note.
Text* voiceDetailLine(BetterVoiceNote note, const QString& id) {
    // Callers must expect null here. Every note other than none gets the same text below, so a
    // further kind of note needs its own wording added.
    if (note == BetterVoiceNote::none) {
        return nullptr;
    }
    auto* line = new Text(AppLocalizations::of()->voiceFliteAwbDetail(), sansStyle(12, 500, R12Palette::mutedText, 1.4));
    markVisualElement(*line, QStringLiteral("text"), id + QStringLiteral("-detail"));
    return line;
}

// The names row with the detail line under it, when there is one, centred in the row's height.
QLayout* withDetailLine(QWidget* names, Text* detail) {
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(names);
    if (detail != nullptr) {
        column->addWidget(detail);
    }
    column->addStretch(1);
    return column;
}

// The note of the download section (at most 400 wide, wrapping) with its link beside it when both
// fit the width, else under it.
class NoteWithLink final : public QWidget {
public:
    static constexpr int noteMaximumWidth = 400;
    static constexpr int gap = 12;

    // The widget has no layout: it takes both children as its own and places them itself in
    // resizeEvent.
    NoteWithLink(Text* note, QWidget* link) : note_(note), link_(link) {
        note_->setParent(this);
        link_->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const Placement placed = place(width);
        // QRect::bottom() is the last row inside the rectangle, so one is added to get a height: a
        // note at 0 that is 36 high has its bottom at 35 and needs 36.
        return std::max(placed.note.bottom(), placed.link.bottom()) + 1;
    }
    QSize sizeHint() const override {
        const int width = noteMaximumWidth + gap + link_->sizeHint().width();
        return {width, heightForWidth(width)};
    }
    // Only the link's width is demanded, so the column may become narrow and let the note wrap;
    // the height of 0 leaves the real height to heightForWidth.
    QSize minimumSizeHint() const override { return {link_->sizeHint().width(), 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const Placement placed = place(width());
        note_->setGeometry(placed.note);
        link_->setGeometry(placed.link);
    }

private:
    struct Placement {
        QRect note;
        QRect link;
    };
    // Used both for the height and for the geometry, so the space reserved fits what is placed.
    // With a link 110 wide, both fit side by side from 400 + 12 + 110 = 522 on; at 500 the note
    // keeps its 400 and the link goes under it. Below 400 the note takes the whole width, so the
    // link is under it there too.
    Placement place(int width) const {
        const int noteWidth = std::max(0, std::min(noteMaximumWidth, width));
        const int noteHeight = note_->heightForWidth(noteWidth);
        const QSize link = link_->sizeHint();
        if (noteWidth + gap + link.width() <= width) {
            // Beside the note, centred on it.
            const int height = std::max(noteHeight, link.height());
            return {QRect(0, (height - noteHeight) / 2, noteWidth, noteHeight),
                    QRect(noteWidth + gap, (height - link.height()) / 2, link.width(), link.height())};
        }
        return {QRect(0, 0, noteWidth, noteHeight), QRect(0, noteHeight, std::min(link.width(), width), link.height())};
    }

    Text* note_;
    QWidget* link_;
};

}  // namespace

// ----- ids -----

QString voiceOptionId(EnglishDialect dialect, TutorVoiceGender gender, const SystemVoice& voice, bool duplicated) {
    // For a US female voice shown as "Nova" this gives "voice-option-us-f-nova". The quality is
    // added only on request, so a voice whose name is unique keeps the same id when its quality
    // changes.
    const QString name = voiceDisplayName(voice.name()).toLower();
    QString id = QStringLiteral("voice-option-") + (dialect == EnglishDialect::us ? QStringLiteral("us") : QStringLiteral("uk")) +
                 QLatin1Char('-') + (gender == TutorVoiceGender::female ? QStringLiteral("f") : QStringLiteral("m")) +
                 QLatin1Char('-') + name;
    if (duplicated) {
        id += qualitySuffix(voice.quality());
    }
    return id;
}

// Returns one id per voice, in the order given, adding only as much as is needed to tell them
// apart. Take four voices named "Nova": premium en-US, enhanced en-US and two enhanced en-AU.
// Their ids end in "-nova-premium", "-nova-enhanced-en-us", "-nova-enhanced-en-au" and
// "-nova-enhanced-en-au-2".
std::vector<QString> voiceOptionIds(EnglishDialect dialect, TutorVoiceGender gender,
                                    const std::vector<SystemVoice>& voices) {
    QHash<QString, int> nameCounts;
    for (const SystemVoice& voice : voices) {
        // Counted in the lower-case form the id uses; otherwise "Nova" and "nova" would each count
        // once and then end up with the same id.
        ++nameCounts[voiceDisplayName(voice.name()).toLower()];
    }
    std::vector<QString> ids;
    ids.reserve(voices.size());
    QHash<QString, int> idCounts;
    for (const SystemVoice& voice : voices) {
        ids.push_back(voiceOptionId(dialect, gender, voice, nameCounts.value(voiceDisplayName(voice.name()).toLower()) > 1));
        ++idCounts[ids.back()];
    }
    // Same name and quality: the locale tells them apart.
    for (size_t i = 0; i < voices.size(); ++i) {
        // The counts were completed in the loop before and are looked up by the id as it was then,
        // so all voices of a clash get their locale, the first one included.
        if (idCounts.value(ids[i]) > 1) {
            ids[i] += QLatin1Char('-') + voices[i].locale().toLower();
        }
    }
    // Equal even so (one locale offering two voices of one name and quality): a running number.
    QHash<QString, int> seen;
    for (QString& id : ids) {
        // The first holder of an id keeps it unchanged and the second gets "-2", so numbers appear
        // only on the repeats.
        const int count = ++seen[id];
        if (count > 1) {
            id += QLatin1Char('-') + QString::number(count);
        }
    }
    return ids;
}

QString voiceRowKey(const QString& voiceId) { return QStringLiteral("voice-option-key-") + voiceId; }

// Only the colour of the handle depends on `shown`; the bar keeps its 10 px either way, so showing
// or hiding it does not move or rewrap the rows.
void styleVoiceScrollBar(QScrollBar* bar, bool shown) {
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 10px; background: transparent; margin: 6px 2px 6px 0; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 32px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                           .arg(shown ? QStringLiteral("rgba(29, 26, 22, 70)") : QStringLiteral("transparent")));
}

// The minimum height of 0 leaves the height of the content to be worked out from its actual width,
// which matters because the names, details and notes wrap.
QSize VoiceScrollColumn::minimumSizeHint() const { return {QWidget::minimumSizeHint().width(), 0}; }

// ----- VoiceListCard -----

class VoiceListCard::Overlay final : public QWidget {
public:
    // A widget of its own because child widgets paint over their parent: a border or fade drawn by
    // the card itself would vanish beneath the content. It lets the mouse through so that the rows
    // and the scroll bar under it still work.
    Overlay(QWidget* parent, bool fade) : QWidget(parent), fade_(fade) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        if (fade_) {
            painter.save();
            painter.setClipPath(roundedBoxPath(box, BorderRadii::all(VoiceListCard::radius)));
            // The band starts inside the left border, ends above the bottom one and stops 16 px
            // short of the right edge, which keeps the fade off the scroll bar. On a card 600 wide
            // it runs from 1 to 584.
            const QRectF band(1, box.height() - 1 - fadeHeight, box.width() - 1 - 16, fadeHeight);
            QLinearGradient gradient(band.bottomLeft(), band.topLeft());
            gradient.setColorAt(0, c(fadeColor));
            // The clear end is the same colour with an alpha of 0, so only the opacity changes
            // from the foot of the band to its top.
            QColor clear = c(fadeColor);
            clear.setAlpha(0);
            gradient.setColorAt(1, clear);
            painter.fillRect(band, gradient);
            // Lifts the clip before the border is drawn, which would otherwise be cut along the
            // same rounded outline.
            painter.restore();
        }
        BoxDecoration border;
        border.border = BoxBorder{c(borderColor), 1};
        border.radii = BorderRadii::all(VoiceListCard::radius);
        paintBoxDecoration(painter, box, border);
    }

private:
    bool fade_;
};

VoiceListCard::VoiceListCard(bool footFade, QWidget* parent)
    : QWidget(parent), overlay_(new Overlay(this, footFade)), caster_(new BoxShadowCaster(this)) {
    caster_->setShadows({BoxShadow{c(R12Palette::cardShadow), QPointF(0, 18), 30, -24},
                         BoxShadow{c(R12Palette::bubbleRing), QPointF(0, 1), 0, 1},
                         BoxShadow::ring(c(R12Palette::cardRing), 1)},
                        BorderRadii::all(radius));
}

void VoiceListCard::setFocusRing(bool shown) {
    if (shown != focusRing_) {
        focusRing_ = shown;
        // The ring of the product's controls: 2 px of ink, 2 px outside the card's edge.
        caster_->setOutline(shown ? std::optional(BoxShadowCaster::Outline{c(R12Palette::ink), 2, 2}) : std::nullopt);
    }
}

// Takes ownership of the content and deletes the one before it, so the current content must not be
// passed again. Null empties the card.
void VoiceListCard::setContent(QWidget* content) {
    delete content_;
    content_ = content;
    if (content_ != nullptr) {
        content_->setParent(this);
        content_->setGeometry(rect());
        content_->show();
    }
    // A newly parented child is stacked on top of its siblings, so the overlay has to be raised
    // again or the content would cover the border and the fade.
    overlay_->raise();
}

void VoiceListCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_ != nullptr) {
        content_->setGeometry(rect());
    }
    overlay_->setGeometry(rect());
    // The content is clipped to the rounded card.
    if (content_ != nullptr) {
        // The rounded painting of the card does not clip its children, so the content needs a
        // mask. The mask is a fixed shape that does not follow the size, hence the new one at each
        // resize.
        content_->setMask(QRegion(roundedBoxPath(QRectF(rect()), BorderRadii::all(radius)).toFillPolygon().toPolygon()));
    }
}

// Paints only the paper ground; the border is left to the overlay, which lies above the content.
void VoiceListCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    BoxDecoration card;
    card.gradient = R12Tokens::paperCardGradient();
    card.radii = BorderRadii::all(radius);
    paintBoxDecoration(painter, QRectF(rect()), card);
}

// ----- VoiceOption -----

VoiceOption::VoiceOption(SystemVoice voice, bool selected, bool previewing, const QString& id,
                         std::function<void()> onSelect, std::function<void()> onPreview, QWidget* parent)
    : QWidget(parent),
      voice_(std::move(voice)),
      selected_(selected),
      previewing_(previewing),
      onSelect_(std::move(onSelect)),
      onPreview_(std::move(onPreview)),
      scheduler_(Scheduler::current()) {
    VisualElement element{.id = id, .kind = QStringLiteral("radio_option")};
    element.exposeSemanticsIdentifier = false;
    applyVisualElement(*this, element);
    setFixedHeight(rowHeight);
    const QString displayName = voiceDisplayName(voice_.name());

    // This press area fills the whole row and also paints its surface and border. The radio, the
    // name and the Listen control lie above it.
    button_ = new VoiceHelpPressArea(displayName, [this] {
        if (onSelect_) {
            // Runs a copy because the choice can come straight back as new inputs, and setActions
            // then replaces onSelect_ while it is still being called.
            const auto select = onSelect_;
            select();
        }
    }, this);
    button_->setIdentifier(QStringLiteral("voice-row-") + voice_.id());
    button_->setElementKey(QStringLiteral("select-voice-") + voice_.id());
    button_->setProperty(AccessibleNode::containerProperty, true);
    button_->setLookProvider(
        [this](const VoiceHelpPressArea& area) {
            ControlLook look;
            BoxDecoration layer;
            layer.radii = BorderRadii::all(12);
            QColor fill = shownSurface();
            // Hover tints only an unselected row at rest. During a transition the blended colour
            // must stay, or the surface would jump to the hover colour in the middle of the fade.
            if (!selected_ && !transition_.isActive() && area.isHovered()) {
                fill = c(R12Palette::hoverSurface);
            }
            layer.color = fill;
            layer.border = BoxBorder{c(selected_ ? selectedBorder : border), 1.5};
            look.layers.push_back(layer);
            if (area.isDown()) {
                BoxDecoration pressed;
                pressed.radii = BorderRadii::all(12);
                pressed.color = QColor::fromRgba(buttonPressedTint);
                look.layers.push_back(pressed);
            }
            return look;
        },
        12);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(sidePadding, 0, sidePadding, 0);
    row->setSpacing(12);
    auto* radio = new VoiceRadio(selected_);
    radio_ = radio;
    row->addWidget(radio, 0, Qt::AlignVCenter);
    auto* nameRow = new WrapRow(8, 2, WrapRow::RunAlignment::start);
    // Covers the name and the badge as well, since the attribute also applies to a widget's
    // children; clicks on them reach the press area below.
    nameRow->setAttribute(Qt::WA_TransparentForMouseEvents);
    name_ = new Text(displayName, sansStyle(14.5, 700, R12Palette::ink, 1.4), TextLayoutOptions{.softWrap = false});
    markVisualElement(*name_, QStringLiteral("text"), id + QStringLiteral("-name"));
    nameRow->addWidget(name_);
    VoiceQualityBadgeOptions badgeOptions;
    badgeOptions.elementId = id + QStringLiteral("-quality");
    badgeOptions.semanticsIdentifier = QStringLiteral("voice-row-") + voice_.id() + QStringLiteral("-quality");
    badgeOptions.fixedHeight = true;
    badge_ = new VoiceQualityBadge(voice_.quality(), badgeOptions);
    nameRow->addWidget(badge_);
    detail_ = voiceDetailLine(betterVoiceNote(displayName, voice_.locale()), id);
    if (detail_ != nullptr) {
        // The detail line is not a child of the names row, so it has to let the mouse through on
        // its own account.
        detail_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    row->addLayout(withDetailLine(nameRow, detail_), 1);

    // A separate press area above the row's own, so a press on Listen runs the preview without
    // selecting the voice. Its label is empty until setState fills it in.
    listen_ = new VoiceHelpPressArea(QString(), [this] {
        if (onPreview_) {
            const auto preview = onPreview_;
            preview();
        }
    });
    listen_->setIdentifier(QStringLiteral("preview-voice-") + voice_.id());
    listen_->setElementKey(QStringLiteral("preview-voice-") + voice_.id());
    listen_->setObjectName(QStringLiteral("preview-voice-") + voice_.id());
    listen_->setHoverSurface(std::nullopt, 14);
    auto* listenLayout = new QHBoxLayout(listen_);
    listenLayout->setContentsMargins(0, 0, 0, 0);
    previewLabel_ = new VoicePreviewStateLabel(previewing_);
    listenLayout->addWidget(previewLabel_);
    row->addWidget(listen_, 0, Qt::AlignVCenter);
    // Keeps the row's press area beneath everything else; on top it would paint over the name and
    // take the clicks of the Listen control.
    button_->lower();
    // With unchanged values no transition starts, but the call is still needed: it gives the
    // Listen control its first label and the press area its selected state.
    setState(selected_, previewing_);
}

// The list creates its rows without actions and sets them here on each update, so a row must cope
// with empty callbacks until then.
void VoiceOption::setActions(std::function<void()> onSelect, std::function<void()> onPreview) {
    onSelect_ = std::move(onSelect);
    onPreview_ = std::move(onPreview);
}

// The timer's callback uses this row, so it must not outlive it.
VoiceOption::~VoiceOption() { transition_.cancel(); }

// Gives the colour to draw now: the target at rest, otherwise a straight blend by elapsed time.
// Halfway through, a red of 0.8 heading for 1.0 gives 0.9. The clamp stops a late frame from going
// past the target.
QColor VoiceOption::shownSurface() const {
    const QColor target = c(selected_ ? selectedSurface : surface);
    if (!transition_.isActive()) {
        return target;
    }
    const double t = std::clamp(double(scheduler_.nowMs() - transitionStartMs_) / surfaceTransitionMs, 0.0, 1.0);
    return QColor::fromRgbF(fromSurface_.redF() + (target.redF() - fromSurface_.redF()) * t,
                            fromSurface_.greenF() + (target.greenF() - fromSurface_.greenF()) * t,
                            fromSurface_.blueF() + (target.blueF() - fromSurface_.blueF()) * t);
}

void VoiceOption::setState(bool selected, bool previewing) {
    if (selected != selected_) {
        // Read before the timer is cancelled and before selected_ changes, because shownSurface
        // depends on both. A row switched back in the middle of a fade therefore starts from the
        // colour on screen instead of jumping.
        const QColor from = shownSurface();
        transition_.cancel();
        // A row that is not visible, or one under reduced motion, gets no timer, and shownSurface
        // then gives the new colour at once.
        if (isVisible() && !MotionPreference::reduceMotion()) {
            fromSurface_ = from;
            transitionStartMs_ = scheduler_.nowMs();
            transition_ = scheduler_.startPeriodicTimer(Milliseconds(LoopAnimation::framePeriodMs), [this] {
                // The timer is cancelled before the repaint below, so the last frame draws the
                // exact target colour and not a blend.
                if (scheduler_.nowMs() - transitionStartMs_ >= surfaceTransitionMs) {
                    transition_.cancel();
                }
                button_->update();
            });
        }
    }
    selected_ = selected;
    previewing_ = previewing;
    static_cast<VoiceRadio*>(radio_)->setSelected(selected);
    button_->setSelectedState(selected);
    button_->update();
    previewLabel_->setPlaying(previewing);
    const auto l10n = AppLocalizations::of();
    // The label follows the preview, so what the control is called agrees with the state label
    // drawn inside it.
    listen_->setLabel(previewing ? l10n->voicePreviewStartingLabel() : l10n->commonListen());
    update();
}

// Reports the colours of the settled state, even while the surface on screen is still fading
// towards them.
std::vector<VisualPaintPart> VoiceOption::visualPaintParts() const {
    return {VisualPaintPart{.visualPartId = QStringLiteral("container"),
                            .explicitStyles = {{VisualPaintAspect::surface, c(selected_ ? selectedSurface : surface)},
                                               {VisualPaintAspect::border, c(selected_ ? selectedBorder : border)}},
                            .collectionPartIds = {},
                            .rect = std::nullopt}};
}

// Empty because button_, which fills the row, paints the surface and the border through its look
// layers.
void VoiceOption::paintEvent(QPaintEvent*) {}

void VoiceOption::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The press area is not part of the row's layout, so it has to be given the full size by hand.
    button_->setGeometry(rect());
}

// ----- VoiceDownloadOption -----

VoiceDownloadOption::VoiceDownloadOption(VoiceDownloadRow row, QWidget* parent) : QWidget(parent), row_(std::move(row)) {
    const QString id = row_.id();
    VisualElement element{.id = id, .kind = QStringLiteral("list_item")};
    element.explicitSemanticChildren = true;
    applyVisualElement(*this, element);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 10, 18, 10);
    layout->setSpacing(10);
    layout->addWidget(new CloudGlyphView(), 0, Qt::AlignVCenter);
    auto* names = new WrapRow(8, 2, WrapRow::RunAlignment::start);
    names->addWidget(new Text(row_.voice.name, sansStyle(14.5, 700, R12Palette::ink, 1.4), TextLayoutOptions{.softWrap = false}));
    for (const VoiceQuality quality : row_.qualities) {
        VoiceQualityBadgeOptions options;
        options.elementId = id + QStringLiteral("-quality");
        // The badges of a row share one element id, so the quality is added here to tell them
        // apart: a row with two qualities can end in "-quality-enhanced" and "-quality-premium".
        options.semanticsIdentifier = id + QStringLiteral("-quality-") + qualityName(quality);
        options.fixedHeight = true;
        auto* badge = new VoiceQualityBadge(quality, options);
        badges_.push_back(badge);
        names->addWidget(badge);
    }
    auto* package = new Text(row_.voice.package, sansStyle(12, 500, R12Palette::mutedText, 1.4),
                             TextLayoutOptions{.softWrap = false});
    markVisualElement(*package, QStringLiteral("text"), id + QStringLiteral("-package"));
    names->addWidget(package);
    detail_ = voiceDetailLine(row_.voice.note, id);
    layout->addLayout(withDetailLine(names, detail_), 1);
    auto* status = new Text(AppLocalizations::of()->voiceNotInstalledLabel(),
                            sansStyle(12, 600, R12Palette::secondaryInk, 1.4), TextLayoutOptions{.softWrap = false});
    layout->addWidget(status, 0, Qt::AlignVCenter);
}

void VoiceDownloadOption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DashedBorderPainter{}.paint(painter, QRectF(rect()));
}

// ----- VoiceCatalogList -----

VoiceCatalogList::VoiceCatalogList(VoiceCatalogListInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    box_ = new VoiceListCard(true);
    box_->setFixedSize(boxSize);
    scroll_ = new QScrollArea();
    scroll_->setObjectName(scrollAreaName);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setAutoFillBackground(false);
    // The voices take the keyboard focus, and the area follows them.
    scroll_->setFocusPolicy(Qt::NoFocus);
    styleVoiceScrollBar(scroll_->verticalScrollBar(), false);
    // Reacts to each change of the value, so scrolling done by code, as in revealSelectedRow or
    // through the arrow keys, shows the bar just as the wheel does.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
    scroll_->viewport()->setAutoFillBackground(false);
    box_->setContent(scroll_);
    box_->installEventFilter(this);
    // Makes Qt send the hover events to the card that eventFilter relies on for showing the scroll
    // bar.
    box_->setAttribute(Qt::WA_Hover);
    outer_->addWidget(box_, 0, Qt::AlignLeft);
    applyBoxElement();
    rebuild();
}

// The pending timer calls back into this list, so it is cancelled before the list goes.
VoiceCatalogList::~VoiceCatalogList() { scrollBarLinger_.cancel(); }

// The card can only be made lower than its standard height, not higher, and never lower than the
// minimum; its width stays fixed.
void VoiceCatalogList::setBoxHeight(int height) {
    box_->setFixedHeight(std::clamp(height, minimumBoxHeight, boxSize.height()));
}

// Goes by the state the rows were last given, so new inputs must be set first. Without a selected
// row the list stays where it is.
void VoiceCatalogList::revealSelectedRow() {
    for (VoiceOption* row : rows_) {
        if (row->selected()) {
            // Centred instead where the row and its margins are taller than the box.
            scroll_->ensureWidgetVisible(row, 0, rowRevealMargin);
            return;
        }
    }
}

void VoiceCatalogList::showScrollBar(bool shown) {
    if (shown != scrollBarShown_) {
        scrollBarShown_ = shown;
        styleVoiceScrollBar(scroll_->verticalScrollBar(), shown);
    }
}

void VoiceCatalogList::scrolled() {
    showScrollBar(true);
    // Each movement starts the wait afresh, so the bar stays during a long scroll. When the wait
    // ends, it remains only if the pointer is over the card.
    scrollBarLinger_.cancel();
    scrollBarLinger_ = Scheduler::current().startTimer(Milliseconds(scrollBarLingerMs), [this] {
        showScrollBar(pointerOver_);
    });
}

// Serves two kinds of watched object: the card, for the pointer, and the press areas of the rows,
// for focus and keys. Only a key handled here is held back by returning true; other events go on
// to their widget.
bool VoiceCatalogList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_) {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
            pointerOver_ = event->type() == QEvent::HoverEnter;
            if (pointerOver_) {
                showScrollBar(true);
            } else if (!scrollBarLinger_.isActive()) {
                // While the wait after a scroll is still running the bar is left alone, and the
                // timer hides it when it ends.
                showScrollBar(false);
            }
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::FocusIn) {
        return false;
    }
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [watched](const VoiceOption* row) { return row->button() == watched; });
    if (found == rows_.end()) {
        return false;
    }
    const std::size_t at = static_cast<std::size_t>(found - rows_.begin());
    if (event->type() == QEvent::FocusIn) {
        // A voice focused by a click is where Tab comes back to.
        makeCurrent(at, false);
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is let through because Qt sets it for arrows on the keypad, and on macOS
    // for the ordinary arrow keys too. Combinations with Shift, Ctrl or Alt are left to others.
    if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) {
        return false;
    }
    // A row was found above, so rows_ is not empty and this cannot wrap below zero. The moves stop
    // at the ends: with five rows, Down on index 4 stays at 4 and Up on 0 stays at 0.
    const std::size_t last = rows_.size() - 1;
    std::optional<std::size_t> to;
    switch (key->key()) {
    case Qt::Key_Up: to = at == 0 ? 0 : at - 1; break;
    case Qt::Key_Down: to = std::min(at + 1, last); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = last; break;
    default: return false;
    }
    // Moves the focus alone; the selected voice does not change until the row is pressed.
    makeCurrent(*to, true);
    return true;
}

// Relies on current_ being a valid index whenever there are rows, which rebuild ensures by setting
// it back to 0 before the rows are updated.
VoiceOption* VoiceCatalogList::currentRow() const { return rows_.empty() ? nullptr : rows_[current_]; }

void VoiceCatalogList::makeCurrent(std::size_t index, bool focus) {
    current_ = index;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // One Tab stop for the voices; a click still focuses the row it lands on.
        rows_[i]->button()->setFocusPolicy(i == current_ ? Qt::StrongFocus : Qt::ClickFocus);
    }
    if (focus && !rows_.empty()) {
        VoiceHelpPressArea* button = rows_[current_]->button();
        // Taking the focus sends a FocusIn through eventFilter, which calls makeCurrent again with
        // the same index but without focusing, so it ends there.
        button->setFocus(Qt::OtherFocusReason);
        scroll_->ensureWidgetVisible(button, 0, rowRevealMargin);
    }
}

void VoiceCatalogList::applyBoxElement() {
    VisualElement element{.id = inputs_.listId, .kind = QStringLiteral("list")};
    element.exposeSemanticsIdentifier = inputs_.exposeListIdentifier;
    element.explicitSemanticChildren = true;
    applyVisualElement(*box_, element);
    // An invalid QVariant removes a dynamic property, so the key does not linger when the list is
    // given another id.
    box_->setProperty("elementKey", inputs_.listId == QStringLiteral("voice-list-scroll") ? QVariant(inputs_.listId)
                                                                                          : QVariant());
    box_->setProperty(AccessibleNode::containerProperty, true);
    box_->setAccessibleName(AppLocalizations::of()->voiceGroupHeading(
        inputs_.dialect == EnglishDialect::us ? QStringLiteral("enUS") : QStringLiteral("enGB")));
}

// With an onToggleDownload callback the owner holds the state and the inputs alone count. Without
// one the list remembers the learner's own toggle, and the inputs give only the starting value.
bool VoiceCatalogList::downloadExpanded() const {
    if (inputs_.onToggleDownload) {
        return inputs_.downloadExpanded;
    }
    return localExpanded_.value_or(inputs_.downloadExpanded);
}

void VoiceCatalogList::toggleLocally() {
    localExpanded_ = !downloadExpanded();
    updateInPlace();
}

std::function<void()> VoiceCatalogList::calloutToggle() {
    if (inputs_.onToggleDownload) {
        return inputs_.onToggleDownload;
    }
    return [this] { toggleLocally(); };
}

// Names everything that decides which widgets are built. Selection, preview and expansion are left
// out because updateInPlace handles them. An input that adds, removes or reorders widgets must be
// added here, or setInputs would keep the old rows.
QString VoiceCatalogList::rowsSignature() const {
    QString signature = QString::number(int(inputs_.dialect)) + QString::number(int(inputs_.gender));
    for (const SystemVoice& voice : inputs_.voices) {
        signature += QLatin1Char('|') + voice.id() + QLatin1Char('/') + voice.name() + QLatin1Char('/') +
                     voice.locale() + QLatin1Char('/') + QString::number(int(voice.quality()));
    }
    // Parts the installed voices from the downloads, so that an entry moving from one to the other
    // cannot leave the text unchanged.
    signature += QStringLiteral("|d");
    if (inputs_.downloadGroup && !inputs_.downloadGroup->isEmpty()) {
        for (const VoiceDownloadRow& row : inputs_.downloadGroup->primary) {
            signature += QLatin1Char('|') + row.id() + QString::number(row.qualities.size());
        }
        for (const auto& [locale, rows] : inputs_.downloadGroup->groups) {
            signature += QLatin1Char('#') + locale;
            for (const VoiceDownloadRow& row : rows) {
                signature += QLatin1Char('|') + row.id() + QString::number(row.qualities.size());
            }
        }
    }
    signature += inputs_.showGuidanceHints ? QStringLiteral("|h") : QString();
    return signature;
}

void VoiceCatalogList::setInputs(VoiceCatalogListInputs inputs) {
    // Compared before the old inputs are overwritten. A new value from the owner ends the
    // learner's local toggle, while the same value sent again leaves it alone.
    if (inputs.downloadExpanded != inputs_.downloadExpanded) {
        localExpanded_.reset();
    }
    inputs_ = std::move(inputs);
    applyBoxElement();
    if (rowsSignature() != signature_) {
        rebuild();
    } else {
        updateInPlace();
    }
}

// The row starts unselected and without actions; updateInPlace fills in both, so a row made here
// must be in rows_ before that runs.
VoiceOption* VoiceCatalogList::makeRow(const SystemVoice& voice, const QString& id) {
    auto* row = new VoiceOption(voice, false, false, id, {}, {});
    row->button()->installEventFilter(this);
    // Keeps the Listen control out of the Tab order, so that the voices remain a single stop.
    row->listenControl()->setFocusPolicy(Qt::NoFocus);
    if (inputs_.voiceKeys != nullptr) {
        // A key already in the owner's map is used again, so a voice keeps its key when its row is
        // rebuilt and the owner can look the row up by voice id.
        auto found = inputs_.voiceKeys->find(voice.id());
        if (found == inputs_.voiceKeys->end()) {
            found = inputs_.voiceKeys->insert(voice.id(), voiceRowKey(voice.id()));
        }
        row->setProperty("elementKey", *found);
    } else {
        row->setProperty("elementKey", voiceRowKey(voice.id()));
    }
    return row;
}

bool VoiceCatalogList::hasDownloads() const { return inputs_.downloadGroup && !inputs_.downloadGroup->isEmpty(); }

void VoiceCatalogList::rebuild() {
    signature_ = rowsSignature();
    // Read before the old content goes, since replacing the content changes the range of the
    // scroll bar and with it the position.
    const int scrollValue = scroll_->verticalScrollBar()->value();
    // A keyboard user on a voice stays on it when the list is built anew.
    std::optional<QString> focusedVoice;
    for (const VoiceOption* row : rows_) {
        if (row->button()->hasFocus()) {
            // Remembered by voice id because the row itself is about to be deleted and its index
            // may change.
            focusedVoice = row->voice().id();
        }
    }
    // These are plain pointers into the old content, which setWidget deletes below, so they are
    // dropped first.
    rows_.clear();
    headings_.clear();
    callout_ = nullptr;
    howTo_ = nullptr;
    const auto l10n = AppLocalizations::of();

    auto* content = new VoiceScrollColumn();
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(contentInset, contentInset, contentInset, contentInset);
    column->setSpacing(spacing);

    if (hasDownloads()) {
        callout_ = new VoiceDownloadCallout(VoiceDownloadCalloutInputs{});
        column->addWidget(callout_);
    }

    const VoiceDisplayGroups groups = groupVoicesForDisplay(inputs_.dialect, inputs_.voices);
    // The ids are worked out for this order and handed out by a running index below, so it must
    // match the loops there: the primary voices first, then the groups one after another.
    const std::vector<SystemVoice> ordered = groups.inDisplayOrder();
    const std::vector<QString> ids = voiceOptionIds(inputs_.dialect, inputs_.gender, ordered);
    QHash<QString, int> nameCounts;
    for (const SystemVoice& voice : ordered) {
        ++nameCounts[voiceDisplayName(voice.name()).toLower()];
    }
    duplicatedNames_.clear();
    for (auto it = nameCounts.constBegin(); it != nameCounts.constEnd(); ++it) {
        if (it.value() > 1) {
            duplicatedNames_.insert(it.key());
        }
    }

    Text* variant = groupHeading(voiceGroupHeadingText(*l10n, dialectLocale(inputs_.dialect)));
    markVisualElement(*variant, QStringLiteral("text"), QStringLiteral("voice-group-heading-variant"));
    headings_.push_back(variant);
    column->addWidget(variant);
    size_t index = 0;
    for (const SystemVoice& voice : groups.primary) {
        auto* row = makeRow(voice, ids[index++]);
        rows_.push_back(row);
        column->addWidget(row);
    }
    for (const auto& [locale, voices] : groups.groups) {
        Text* heading = groupHeading(voiceGroupHeadingText(*l10n, locale));
        headings_.push_back(heading);
        column->addWidget(heading);
        for (const SystemVoice& voice : voices) {
            auto* row = makeRow(voice, ids[index++]);
            rows_.push_back(row);
            column->addWidget(row);
        }
    }
    if (hasDownloads()) {
        addDownloadSection(column);
    }
    // Takes up the spare height, so a short list stays at the top of the card instead of spreading
    // its rows.
    column->addStretch(1);

    // The scroll area takes ownership of the new content and deletes the old one with all its
    // rows.
    scroll_->setWidget(content);
    // Repeated on purpose: QScrollArea::setWidget turns the background filling of its widget on,
    // which would hide the paper of the card.
    content->setAutoFillBackground(false);
    if (howTo_ != nullptr) {
        // "Show me how" leads to better voices as the how-to above the voices does: the keyboard
        // meets it with the how-to, before the voices. From a chosen voice, Tab then goes straight
        // on to what follows the list (the consent, "Use this voice"), and the list stays on the
        // choice instead of scrolling to its foot for the link.
        QWidget* previous = howTo_;
        for (VoiceOption* row : rows_) {
            QWidget::setTabOrder(previous, row->button());
            previous = row->button();
        }
    }

    // The hints stand below the card and not in the scrolled content, so replacing that content
    // does not remove them.
    if (hints_ != nullptr) {
        delete hints_;
        hints_ = nullptr;
    }
    if (inputs_.showGuidanceHints) {
        hints_ = new VoiceCatalogGuidanceHints(true);
        outer_->addWidget(hints_, 0, Qt::AlignLeft);
    }
    // The old index may lie beyond the new rows, so it is reset before updateInPlace chooses the
    // Tab stop.
    current_ = 0;
    updateInPlace();
    // The scroll bar limits the value to its range, so a list that became shorter ends at its
    // foot.
    scroll_->verticalScrollBar()->setValue(scrollValue);
    // Done after the scroll position is restored, so that the focused row is brought into view
    // from there and has the last word. If its voice is gone, no row takes the focus.
    if (focusedVoice) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i]->voice().id() == *focusedVoice) {
                makeCurrent(i, true);
            }
        }
    }
}

// Must be called only when hasDownloads() holds, because it reads the download group without
// checking for it.
void VoiceCatalogList::addDownloadSection(QVBoxLayout* column) {
    const auto l10n = AppLocalizations::of();
    const VoiceDownloadGroup& group = *inputs_.downloadGroup;
    Text* heading = groupHeading(l10n->voiceDownloadGroupHeading());
    markVisualElement(*heading, QStringLiteral("text"), QStringLiteral("voice-group-heading-download"));
    headings_.push_back(heading);
    column->addSpacing(4);
    column->addWidget(heading);

    VisualElement noteElement{.id = QStringLiteral("voice-download-group-note"), .kind = QStringLiteral("text")};
    noteElement.explicitSemanticChildren = true;
    auto* note = new Text(l10n->voiceDownloadGroupNote(), sansStyle(12.5, 400, R12Palette::mutedText, 1.45));
    // Looks the callback up in inputs_ at the press, so setInputs can replace it without
    // rebuilding the link.
    auto* howTo = new VoiceHelpPressArea(l10n->voiceDownloadHowToAction(), [this] {
        if (inputs_.onShowDownloadHowTo) {
            const auto show = inputs_.onShowDownloadHowTo;
            show();
        }
    });
    applyVisualElement(*howTo, VisualElement{.id = QStringLiteral("voice-download-group-howto"),
                                             .kind = QStringLiteral("button")});
    howTo->setElementKey(QStringLiteral("voice-download-group-howto"));
    howTo->setMinimumHeight(44);
    howTo_ = howTo;
    auto* linkLayout = new QHBoxLayout(howTo);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    linkLayout->addWidget(new Text(l10n->voiceDownloadHowToAction(),
                                   sansStyle(13, 700, R12Palette::ink, 1.4).withUnderline(),
                                   TextLayoutOptions{.softWrap = false}),
                          0, Qt::AlignVCenter);
    auto* noteRow = new NoteWithLink(note, howTo);
    applyVisualElement(*noteRow, noteElement);
    column->addWidget(noteRow);

    for (const VoiceDownloadRow& row : group.primary) {
        column->addWidget(new VoiceDownloadOption(row));
    }
    for (const auto& [locale, rows] : group.groups) {
        Text* localeHeading = groupHeading(voiceGroupHeadingText(*l10n, locale));
        headings_.push_back(localeHeading);
        column->addWidget(localeHeading);
        for (const VoiceDownloadRow& row : rows) {
            column->addWidget(new VoiceDownloadOption(row));
        }
    }
}

// Brings the existing widgets in line with inputs_ without creating or deleting any. It also ends
// each rebuild, since new rows have no state or actions before it.
void VoiceCatalogList::updateInPlace() {
    if (callout_ != nullptr) {
        const bool expanded = downloadExpanded();
        // The callout is built only when there are downloads, and losing them changes the
        // signature and forces a rebuild, so the group can be read here.
        callout_->setInputs(VoiceDownloadCalloutInputs{
            .expanded = expanded,
            .id = inputs_.calloutId,
            .onToggle = calloutToggle(),
            .installCommand = packageInstallCommand(inputs_.downloadGroup->packages()),
            .onRecheck = expanded ? inputs_.onRecheck : nullptr,
            .measurementSize = inputs_.calloutMeasurementSize});
    }
    // With row 0 focused and row 2 selected, row 0 becomes the Tab stop; without focus it is row
    // 2, and with neither the current index stays if it is still in range, else 0.
    std::optional<std::size_t> focused;
    std::optional<std::size_t> selected;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i]->button()->hasFocus()) {
            focused = i;
        }
        if (inputs_.selectedVoiceId == rows_[i]->voice().id()) {
            selected = i;
        }
    }
    // Tab reaches the focused voice, else the selected one, else the one reached last.
    makeCurrent(focused.value_or(selected.value_or(current_ < rows_.size() ? current_ : 0)), false);
    for (VoiceOption* row : rows_) {
        // The actions below hold their own copy of the voice, so it remains valid even if a choice
        // makes the list rebuild and delete the row.
        const SystemVoice voice = row->voice();
        row->setActions(
            [this, voice] {
                if (inputs_.onSelect) {
                    // Copied for the same reason as in the row: the owner may answer with new
                    // inputs during the call, which replaces inputs_.onSelect.
                    const auto select = inputs_.onSelect;
                    select(voice);
                }
            },
            [this, voice] {
                if (inputs_.onPreview) {
                    const auto preview = inputs_.onPreview;
                    preview(voice);
                }
            });
        row->setState(inputs_.selectedVoiceId == voice.id(), inputs_.previewingVoiceId == voice.id());
    }
}

// Searches the current content instead of keeping a list of its own, so nothing has to be cleared
// on a rebuild. Without content the result is empty.
std::vector<VoiceDownloadOption*> VoiceCatalogList::downloadRows() const {
    std::vector<VoiceDownloadOption*> found;
    if (scroll_->widget() == nullptr) {
        return found;
    }
    for (QWidget* widget : scroll_->widget()->findChildren<QWidget*>()) {
        if (auto* row = dynamic_cast<VoiceDownloadOption*>(widget)) {
            found.push_back(row);
        }
    }
    return found;
}

// The texts come in the order the headings were built: the dialect, the other locales, then the
// download heading and its locales.
QStringList VoiceCatalogList::groupHeadings() const {
    QStringList texts;
    for (const Text* heading : headings_) {
        texts.append(heading->text());
    }
    return texts;
}

}  // namespace quorbel

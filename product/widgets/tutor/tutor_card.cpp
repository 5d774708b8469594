/*
 * Builds the tile for one tutor out of child widgets placed by hand, and raises and brightens it
 * under the pointer. The constructor makes the parts in build() before it touches the motion,
 * because the motion's callback moves the tile and updates the portrait. Pointer events then go
 * through setPointerHovered() and retarget() to HoverMotion, whose ticks come back through
 * hoverChanged(). Resizing is the other path: both take the tile's top from tileTop(), so a resize
 * during an animation keeps the current lift.
 */
#include "product/widgets/tutor/tutor_card.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/glyphs/r11_glyph.h"
#include "product/widgets/shared/painting/argb.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/tutor/tag_pill.h"
#include "product/widgets/tutor/tutor_avatar.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorbel {

namespace {

using argb::c;

// Sizes of the tile, top to bottom.
constexpr qreal padX = 19;
constexpr qreal padY = 23;
constexpr qreal gap = 10;
// A text line is font size times line height, here 24 * 1.4 = 33.6. This and the next value must
// follow the text styles in build() and the numbers written out in frameHeight().
constexpr qreal nameLine = 24 * 1.4;
constexpr qreal perspectiveLine = 13.5 * 1.5;
constexpr qreal actionHeight = 42.9;

// Callers round a rectangle's two edges and subtract, instead of rounding its height, so that its
// rounded end stays true to the exact one. The name at y 164 with height 33.6 ends at 197.6 and
// gets 198 - 164 = 34 pixels.
int px(qreal value) { return static_cast<int>(std::lround(value)); }

// The tile surface: paper gradient, border, radius 20, the white line inside its top edge.
class TileSurface final : public QWidget, public VisualPaintSource {
public:
    TileSurface(QColor border, QWidget* parent) : QWidget(parent), border_(std::move(border)) {}

    std::vector<VisualPaintPart> visualPaintParts() const override {
        return {VisualPaintPart{QStringLiteral("primary"),
                                {{VisualPaintAspect::surface, c(R12Palette::paperTop)}, {VisualPaintAspect::border, border_}},
                                {},
                                std::nullopt}};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        BoxDecoration tile;
        tile.gradient = R12Tokens::paperCardGradient();
        tile.border = BoxBorder{border_, 1.5};
        tile.radii = BorderRadii::all(20);
        paintBoxDecoration(painter, QRectF(rect()), tile);
        BoxDecoration highlight;
        highlight.border = BoxBorder{c(R12Palette::white), 1, true};
        highlight.radii = BorderRadii::all(20);
        paintBoxDecoration(painter, QRectF(rect()), highlight);
    }

private:
    QColor border_;
};

// The upper area: reacts to the pointer only, 0.92 opaque while hovered, the hand cursor.
class OpenArea final : public QWidget {
public:
    // The opacity is set once and stays at 0.92; hovering only switches the effect on and off. A
    // new effect starts enabled, so without the apply() here the area would look hovered before
    // the pointer ever came.
    OpenArea(bool hovered, QWidget* parent) : QWidget(parent), forced_(hovered), effect_(new QGraphicsOpacityEffect(this)) {
        effect_->setOpacity(0.92);
        setGraphicsEffect(effect_);
        setCursor(Qt::PointingHandCursor);
        apply();
    }
    bool isHovered() const { return forced_ || pointer_; }

protected:
    void enterEvent(QEnterEvent*) override {
        pointer_ = true;
        apply();
    }
    void leaveEvent(QEvent*) override {
        pointer_ = false;
        apply();
    }

private:
    void apply() { effect_->setEnabled(isHovered()); }

    bool forced_;
    bool pointer_ = false;
    QGraphicsOpacityEffect* effect_;
};

// A missing key and an empty one are treated alike: the property stays unset. This is how the
// empty default of tileKey passes through.
void setKey(QWidget& widget, const std::optional<QString>& key) {
    if (key && !key->isEmpty()) {
        widget.setProperty(elementKeyProperty, *key);
    }
}

}  // namespace

// The content must not be null, as it is used here and in the size methods without a check. The
// box becomes its parent, so it is deleted with the box.
AccessibilityHiddenBox::AccessibilityHiddenBox(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    AccessibleNode::registerFactory();
    content_->setParent(this);
}

QSize AccessibilityHiddenBox::sizeHint() const { return content_->sizeHint(); }
bool AccessibilityHiddenBox::hasHeightForWidth() const { return content_->hasHeightForWidth(); }
int AccessibilityHiddenBox::heightForWidth(int width) const { return content_->heightForWidth(width); }
void AccessibilityHiddenBox::resizeEvent(QResizeEvent*) { content_->setGeometry(rect()); }

// The timer's callback holds a bare pointer to this object, so it has to stop before the object
// goes away.
HoverMotion::~HoverMotion() { timer_.cancel(); }

// Stops a running animation first, or its next tick would overwrite the value. The callback runs
// only when the value changes, so setting the same value again is silent.
void HoverMotion::jumpTo(qreal target) {
    timer_.cancel();
    target_ = target;
    if (value_ != target) {
        value_ = target;
        changed_();
    }
}

void HoverMotion::moveTo(qreal target, bool reduceMotion, Scheduler* scheduler) {
    // Asking again for the same target neither restarts a running animation nor starts one when
    // the value is already there.
    if (target == target_ && (timer_.isActive() || value_ == target)) {
        return;
    }
    if (!scheduler) {
        jumpTo(target);
        return;
    }
    timer_.cancel();
    scheduler_ = scheduler;
    target_ = target;
    // Starting from the current value avoids a jump when the pointer turns back midway: leaving at
    // 0.488 runs from 0.488 to 0, again over the full duration.
    from_ = value_;
    duration_ = reduceMotion ? reducedDurationMs : durationMs;
    startMs_ = scheduler->nowMs();
    timer_ = scheduler->startPeriodicTimer(Milliseconds(tickMs), [this] { tick(); });
}

void HoverMotion::tick() {
    // The value depends on elapsed clock time, not on the number of ticks, so late ticks don't
    // stretch the motion. At 40 of 200 ms progress is 0.2 and the eased value is 1 - 0.8 * 0.8 *
    // 0.8 = 0.488; at 100 ms it is 0.875. The clamp holds a tick past the end at 1.
    const qreal progress = std::clamp(static_cast<qreal>(scheduler_->nowMs() - startMs_) / duration_, 0.0, 1.0);
    // Ease out: fast at first, settling at the end.
    const qreal eased = 1 - std::pow(1 - progress, 3);
    value_ = from_ + (target_ - from_) * eased;
    // Sets the exact target, because moveTo() compares for equality and interpolation may leave a
    // rounding error. The timer is cancelled before the callback, which therefore already sees the
    // motion as finished.
    if (progress >= 1) {
        value_ = target_;
        timer_.cancel();
    }
    changed_();
}

// The 253.6 is the sum of both paddings (46), the arch (154), the name line (33.6) and two gaps
// (20). With 3 description lines and one label line the result is 403.35. Text scaling enters only
// through the name: a scaler that turns 24 into 30 adds 6 * 1.4 = 8.4.
qreal TutorCard::frameHeight(int descriptionLines, int styleLabelLines, const std::function<qreal(qreal)>& textScaler) {
    const qreal scaled24 = textScaler ? textScaler(24) : 24;
    return descriptionLines * 20.25 + 253.6 + 10 + styleLabelLines * 16.099999999999998 + 10 + 10 + 42.9 +
           (scaled24 - 24) * 1.4;
}

TutorCard::TutorCard(TutorCardOptions options, Scheduler* scheduler, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      scheduler_(scheduler ? scheduler : (Scheduler::hasCurrent() ? &Scheduler::current() : nullptr)),
      motion_([this] { hoverChanged(); }) {
    AccessibleNode::registerFactory();
    build();
    // For a card that starts unhovered the motion is already at 0 and jumpTo() stays silent, so
    // hoverChanged() is called by hand to put the tile at its resting place.
    motion_.jumpTo(options_.hovered ? 1 : 0);
    hoverChanged();
}

TutorCard::~TutorCard() = default;

QString TutorCard::partIdPrefix() const {
    return QStringLiteral("tutor-tile-") + (options_.catalogIndex ? QString::number(*options_.catalogIndex) : options_.tutorId);
}

QString TutorCard::actionVisualId() const {
    const QString kind = options_.continues ? QStringLiteral("continue-conversation") : QStringLiteral("start-conversation");
    if (options_.catalogIndex) {
        return kind + QLatin1Char('-') + QString::number(*options_.catalogIndex);
    }
    return partIdPrefix() + QLatin1Char('-') + kind;
}

void TutorCard::build() {
    const auto texts = AppLocalizations::of();
    const R12Typography typography = R12Typography::of();
    const QString prefix = partIdPrefix();
    // Element keys follow partKeyId, independently of the visual ids built from the prefix. When
    // it is absent, setKey() leaves the parts that use partKeyFor() without a key.
    const std::optional<QString> partKey =
        options_.partKeyId ? std::optional<QString>(QStringLiteral("tutor-tile-") + *options_.partKeyId) : std::nullopt;
    const auto partKeyFor = [&](const char* suffix) {
        return partKey ? std::optional<QString>(*partKey + QLatin1String(suffix)) : std::nullopt;
    };

    auto* tile = new TileSurface(c(options_.lastUsed ? R12Palette::ink : R12Palette::hairline), this);
    tile_ = tile;
    applyVisualElement(*tile_, VisualElement{prefix, QStringLiteral("card")});
    setKey(*tile_, options_.tileKey);
    tileShadows_ = new BoxShadowCaster(tile_, 2);
    tileShadows_->setShadows({BoxShadow{c(R12Palette::cardShadow), {0, 24}, 40, -28},
                              BoxShadow{c(R12Palette::bubbleRing), {0, 1}, 0, 1}},
                             BorderRadii::all(20));
    if (options_.highlighted) {
        tileShadows_->setOutline(BoxShadowCaster::Outline{c(R12Palette::ink), 2, 1});
    }

    auto* area = new OpenArea(options_.hovered, tile_);
    openArea_ = area;
    applyVisualElement(*openArea_, VisualElement{.id = prefix + QStringLiteral("-open"), .kind = QStringLiteral("group"),
                                                 .exposeSemanticsIdentifier = false});

    portrait_ = new TutorArchAvatar(options_.portraitAsset, 0);
    applyVisualElement(*portrait_, VisualElement{options_.avatarId.value_or(prefix + QStringLiteral("-avatar")), QStringLiteral("avatar")});
    setKey(*portrait_, partKeyFor("-avatar"));
    // Portrait, name and perspective each sit in a hidden box inside the open area. layoutTile()
    // therefore positions their parent widgets, and the box stretches its content to fit.
    auto* portraitBox = new AccessibilityHiddenBox(portrait_, openArea_);
    portraitBox->setObjectName(QString());

    TextLayoutOptions nameOptions{.align = TextAlign::center, .softWrap = false, .scaleDownToFit = true};
    name_ = new Text(options_.name,
                     typography.serif(TextStyle().withSize(24).withColor(c(R12Palette::ink)).withHeight(1.4)), nameOptions);
    applyVisualElement(*name_, VisualElement{prefix + QStringLiteral("-name"), QStringLiteral("text")});
    setKey(*name_, partKeyFor("-name"));
    new AccessibilityHiddenBox(name_, openArea_);

    personality_ = new Text(options_.personality,
                            typography.sans(TextStyle().withSize(13.5).withColor(c(R12Palette::secondaryInk)).withHeight(1.5)),
                            TextLayoutOptions{.align = TextAlign::center, .overflow = TextOverflow::ellipsis,
                                              .maxLines = std::max(1, options_.descriptionLines)});
    applyVisualElement(*personality_, VisualElement{prefix + QStringLiteral("-personality"), QStringLiteral("text")});
    setKey(*personality_, partKeyFor("-personality"));
    new AccessibilityHiddenBox(personality_, openArea_);

    const QColor rust = c(R12Palette::rustAccent);
    styleTag_ = new TagPill(options_.styleLabel,
                            TagPill::Style{std::nullopt, c(0xFFE8C3B2), QMarginsF(10, 4, 10, 4),
                                           typography.sans(TextStyle().withSize(11.5).withWeight(600).withColor(rust)
                                                               .withLetterSpacing(0.46).withHeight(1.4)),
                                           QStringLiteral("style_tag")},
                            openArea_);
    applyVisualElement(*styleTag_, VisualElement{.id = prefix + QStringLiteral("-style"), .kind = QStringLiteral("tag"),
                                                 .paintNotApplicable = {VisualPaintAspect::surface}});
    setKey(*styleTag_, partKeyFor("-style"));
    styleTag_->setAccessibleName(options_.styleLabel);

    R11CtaOptions cta;
    cta.variant = options_.continues ? R11CtaVariant::primary : R11CtaVariant::secondary;
    cta.textStyle = typography.sans(TextStyle().withSize(13.5).withWeight(700).withHeight(1.4));
    cta.padding = QMarginsF(20, 0, 20, 0);
    cta.secondaryHover = R11SecondaryCtaHover::borderAndForeground;
    cta.textHover = R11TextCtaHover::surface;
    cta.outlinePassthrough = true;
    cta.iconGap = 6;
    cta.goldRing = false;
    cta.compact = false;
    cta.fixedSize = std::nullopt;
    const std::vector<std::pair<VisualPaintAspect, QColor>> actionColours =
        options_.continues ? std::vector<std::pair<VisualPaintAspect, QColor>>{{VisualPaintAspect::surface, c(R12Palette::ink)},
                                                                              {VisualPaintAspect::foreground, c(R12Palette::paper)}}
                           : std::vector<std::pair<VisualPaintAspect, QColor>>{{VisualPaintAspect::surface, c(R12Palette::paper)},
                                                                              {VisualPaintAspect::border, c(R12Palette::controlBorder)},
                                                                              {VisualPaintAspect::foreground, c(R12Palette::secondaryInk)}};
    cta.paintParts = {VisualPaintPart{QStringLiteral("primary"), actionColours, {}, std::nullopt}};
    // A child of the tile and not of the open area, so the area's opacity effect does not dim the
    // button.
    action_ = new R11Cta(options_.continues ? texts->tutorCardContinueAction() : texts->tutorCardStartAction(), options_.onOpen,
                         cta, tile_);
    if (options_.continues) {
        action_->setIcon(new R11GlyphIcon(R11Glyph::play, 12, c(R12Palette::ink)));
    }
    applyVisualElement(*action_, VisualElement{.id = actionVisualId(), .kind = QStringLiteral("button"), .exposeSemanticsIdentifier = false});
    setKey(*action_, options_.actionKey.value_or(QStringLiteral("tutor-card-") + options_.tutorId + QStringLiteral("-action")));
    // The action is the card's one node: its identifier names the tutor, its label says what it does.
    action_->setProperty(VisualElementProperties::accessibilityIdentifier,
                         QStringLiteral("tutor-selection-") + options_.partKeyId.value_or(options_.tutorId));
    action_->setAccessibleName(options_.continues ? texts->tutorCardContinueAccessibility(options_.name)
                                                  : texts->tutorCardStartAction());

    // On other cards badge_ stays null, so code that uses it has to check, as layoutTile() does.
    // Being created after the open area, it is stacked above it where they overlap.
    if (options_.lastUsed) {
        badge_ = new TagPill(texts->tutorCardLastUsedBadge(),
                             TagPill::Style{c(0xFFFFEFE5), std::nullopt, QMarginsF(9, 4, 9, 4),
                                            typography.sans(TextStyle().withSize(10.5).withWeight(700).withColor(rust)
                                                                .withLetterSpacing(0.42).withHeight(1.4)),
                                            QStringLiteral("badge")},
                             tile_);
        applyVisualElement(*badge_, VisualElement{prefix + QStringLiteral("-last-used-badge"), QStringLiteral("tag")});
        setKey(*badge_, options_.lastUsedBadgeKey);
        badge_->setAccessibleName(texts->tutorCardLastUsedBadge());
    }
}

// Assumes a one-line style label and unscaled text. Three description lines give 403.35 + 3 =
// 406.35, rounded up to 407 so that the tile is not cut short.
QSize TutorCard::sizeHint() const { return {320, static_cast<int>(std::ceil(frameHeight(options_.descriptionLines) + liftAllowance))}; }

// At hover 0 the top is 3 and at 1 it is 0; halfway it is 1.5, which px() rounds to 2. Under
// reduced motion it stays at 3 whatever the hover value, while the portrait still brightens.
qreal TutorCard::tileTop() const {
    const qreal t = options_.reduceMotion ? 0 : motion_.value();
    return liftAllowance - lift * t;
}

void TutorCard::resizeEvent(QResizeEvent*) { layoutTile(); }

// Stays true once set, so a card that is hidden later still animates.
void TutorCard::showEvent(QShowEvent*) { shown_ = true; }

// Children of the tile are placed in tile coordinates, those of the open area in the area's own.
void TutorCard::layoutTile() {
    const qreal width = this->width();
    const qreal height = this->height() - liftAllowance;
    tile_->setGeometry(0, px(tileTop()), px(width), px(height));

    const qreal innerWidth = width - 2 * padX;
    // Works upwards from the bottom padding. In a card 407 high the tile is 404, the action starts
    // at 404 - 23 - 42.9 = 338.1 and the open area is 338.1 - 10 - 23 = 305.1 high.
    const qreal actionTop = height - padY - actionHeight;
    action_->setGeometry(px(padX), px(actionTop), px(innerWidth), px(actionTop + actionHeight) - px(actionTop));
    const qreal areaHeight = actionTop - gap - padY;
    openArea_->setGeometry(px(padX), px(padY), px(innerWidth), px(padY + areaHeight) - px(padY));

    QWidget* portraitBox = portrait_->parentWidget();
    portraitBox->setGeometry(px((innerWidth - TutorArchAvatar::archWidth) / 2), 0, px(TutorArchAvatar::archWidth),
                             px(TutorArchAvatar::archHeight));
    qreal y = TutorArchAvatar::archHeight + gap;
    name_->parentWidget()->setGeometry(0, px(y), px(innerWidth), px(y + nameLine) - px(y));
    y += nameLine + gap;
    const qreal perspectiveHeight = options_.descriptionLines * perspectiveLine;
    personality_->parentWidget()->setGeometry(0, px(y), px(innerWidth), px(y + perspectiveHeight) - px(y));
    auto* tag = static_cast<TagPill*>(styleTag_);
    // A label wider than the area is held to its width, and the height is then asked for at that
    // width. The tag hangs from the area's bottom, so spare height opens up above it.
    const qreal tagWidth = std::min(tag->naturalWidth(), innerWidth);
    const qreal tagHeight = tag->designHeightForWidth(tagWidth);
    styleTag_->setGeometry(px((innerWidth - tagWidth) / 2), px(areaHeight - tagHeight), px(tagWidth), px(tagHeight));
    if (badge_) {
        const QSize hint = badge_->sizeHint();
        badge_->setGeometry(12, 12, hint.width(), hint.height());
    }
}

void TutorCard::hoverChanged() {
    if (!tile_) {
        return;
    }
    portrait_->setHover(motion_.value());
    tile_->move(0, px(tileTop()));
}

void TutorCard::retarget() {
    const qreal target = (options_.hovered || pointerHovered_) ? 1 : 0;
    // Before the first showing there is nothing to see move, so the value jumps.
    if (!shown_ && !isVisible()) {
        motion_.jumpTo(target);
        return;
    }
    motion_.moveTo(target, options_.reduceMotion, scheduler_);
}

void TutorCard::setPointerHovered(bool hovered) {
    if (hovered == pointerHovered_) {
        return;
    }
    pointerHovered_ = hovered;
    retarget();
}

void TutorCard::enterEvent(QEnterEvent*) { setPointerHovered(true); }
void TutorCard::leaveEvent(QEvent*) { setPointerHovered(false); }

}  // namespace quorbel

#pragma once

#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/visual_element.h"

#include "foundation/async/scheduler.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quorbel {

class BoxShadowCaster;
class R11Cta;
class Text;
class TutorArchAvatar;

// A box that takes its whole subtree out of the accessibility tree: pictures and texts that a
// node next to them already speaks for.
class AccessibilityHiddenBox final : public QWidget, public AccessibleNode {
public:
    explicit AccessibilityHiddenBox(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }
    QAccessible::Role accessibleNodeRole() const override { return QAccessible::NoRole; }
    QString accessibleNodeLabel() const override { return {}; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
};

// The hover value of a card moving towards its target with an ease-out curve, driven by the
// scheduler's clock (virtual in tests): 200 ms, or 120 ms when reduced motion is asked for. It
// ticks only while it moves.
class HoverMotion {
public:
    static constexpr int durationMs = 200;
    static constexpr int reducedDurationMs = 120;
    static constexpr int tickMs = 16;

    explicit HoverMotion(std::function<void()> changed) : changed_(std::move(changed)) {}
    ~HoverMotion();

    qreal value() const { return value_; }
    qreal target() const { return target_; }
    bool isAnimating() const { return timer_.isActive(); }
    // Jumps to the target without animating (first display).
    void jumpTo(qreal target);
    // Moves towards the target; without a scheduler it jumps.
    void moveTo(qreal target, bool reduceMotion, Scheduler* scheduler);

private:
    void tick();

    std::function<void()> changed_;
    Scheduler* scheduler_ = nullptr;
    qreal value_ = 0;
    qreal from_ = 0;
    qreal target_ = 0;
    std::int64_t startMs_ = 0;
    int duration_ = durationMs;
    TimerHandle timer_;
};

// The inputs of a tutor card (see TutorCard).
struct TutorCardOptions {
    QString tutorId = {};
    QString tileKey = {};
    QString portraitAsset = {};
    QString name = {};
    QString personality = {};
    int descriptionLines = 3;
    QString styleLabel = {};
    bool continues = false;
    bool lastUsed = false;
    ProductButton::Action onOpen = {};
    std::optional<int> catalogIndex = std::nullopt;
    std::optional<QString> partKeyId = std::nullopt;
    std::optional<QString> actionKey = std::nullopt;
    std::optional<QString> lastUsedBadgeKey = std::nullopt;
    std::optional<QString> avatarId = std::nullopt;
    bool highlighted = false;
    bool hovered = false;
    // The platform asks to reduce motion: no lift, and the portrait brightens over 120 ms.
    bool reduceMotion = false;
};

// The tile of the tutor selection grid: the portrait in its gold arch, the name, the perspective,
// the style tag, the recent badge and the start or continue action, lifting by 3 under the pointer.
// Only the action acts. The widget is 3 taller than the tile (liftAllowance), the tile resting at
// its bottom, so that the lifted tile stays inside it; the tile's shadows are cast into the card's
// parent.
class TutorCard final : public QWidget {
public:
    static constexpr qreal liftAllowance = 3;
    static constexpr qreal lift = 3;

    // The tile height for the lines the perspective and style texts take; `textScaler` maps a font
    // size to its scaled size (none: no scaling).
    static qreal frameHeight(int descriptionLines = 3, int styleLabelLines = 1,
                             const std::function<qreal(qreal)>& textScaler = {});

    // `scheduler`: the clock of the hover animation (none: the thread's current scheduler when
    // there is one, else the hover jumps).
    explicit TutorCard(TutorCardOptions options, Scheduler* scheduler = nullptr, QWidget* parent = nullptr);
    ~TutorCard() override;

    const TutorCardOptions& options() const { return options_; }
    // The element-id prefix of the parts.
    QString partIdPrefix() const;
    QString actionVisualId() const;

    // Pointer over the card (set by enter and leave; previews and tests set it directly).
    void setPointerHovered(bool hovered);
    qreal hoverValue() const { return motion_.value(); }
    bool isAnimating() const { return motion_.isAnimating(); }
    // The tile's current top inside the card: liftAllowance, less the lift.
    qreal tileTop() const;

    QWidget* tile() const { return tile_; }
    R11Cta* action() const { return action_; }
    TutorArchAvatar* portrait() const { return portrait_; }
    Text* nameText() const { return name_; }
    Text* personalityText() const { return personality_; }
    QWidget* styleTag() const { return styleTag_; }
    QWidget* lastUsedBadge() const { return badge_; }
    QWidget* openArea() const { return openArea_; }

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void layoutTile();
    void hoverChanged();
    void retarget();

    TutorCardOptions options_;
    Scheduler* scheduler_;
    bool pointerHovered_ = false;
    bool shown_ = false;
    HoverMotion motion_;
    QWidget* tile_ = nullptr;
    BoxShadowCaster* tileShadows_ = nullptr;
    QWidget* openArea_ = nullptr;
    TutorArchAvatar* portrait_ = nullptr;
    Text* name_ = nullptr;
    Text* personality_ = nullptr;
    QWidget* styleTag_ = nullptr;
    QWidget* badge_ = nullptr;
    R11Cta* action_ = nullptr;
};

}  // namespace quorbel

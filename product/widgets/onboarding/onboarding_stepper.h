#pragma once

#include "product/models/application_enums.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/text/single_line_label.h"

#include <QWidget>

#include <optional>
#include <set>

namespace quorbel {

class WrapRow;

// One step of the wizard's progress bar: a 20 x 20 mark (a green check when completed, the
// numbered dark disc when current, a plain grey number otherwise), 6 of space and the label, 32
// high; the current step sits on a gold pill.
class OnboardingStepSegment final : public QWidget, public VisualPaintSource {
public:
    static constexpr int segmentHeight = 32;
    static constexpr qreal markSize = 20;
    static constexpr qreal checkSize = 11;

    OnboardingStepSegment(int number, QString label, bool current, bool completed, QWidget* parent = nullptr);

    int number() const { return number_; }
    bool isCurrent() const { return current_; }
    bool isCompleted() const { return completed_; }
    QRectF markBox() const;
    // The check of a completed step, centred in the mark.
    QRectF checkBox() const;

    std::vector<VisualPaintPart> visualPaintParts() const override;
    // A completed step's check, keyed "wizard-step-check-glyph".
    std::vector<PaintedVisualElement> paintedVisualElements() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    bool current_;
    bool completed_;
    SingleLineLabel label_;
    SingleLineLabel numberLabel_;
    BoxShadowCaster* caster_ = nullptr;
};

// The wizard's six-step progress bar: the segments in a centred wrapping row on a paper card,
// centred in the width with 20 at the sides and 16 above.
class OnboardingStepper final : public QWidget {
public:
    static constexpr int stepCount = 6;

    OnboardingStepper(int currentStep, std::set<int> completedSteps, QWidget* parent = nullptr);

    OnboardingStepSegment* segment(int number) const;
    DecoratedBox* container() const { return container_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize containerSize(int width) const;

    DecoratedBox* container_;
    WrapRow* row_;
};

// One ticked line of the wizard's summary: an ink disc with a light check, the title over the
// detail (each on one line, scaled down when too wide) and, for a voice, its quality badge after
// the detail.
class OnboardingSummaryRow final : public DecoratedBox {
public:
    static constexpr qreal titleLineHeight = 13.5 * 1.4;
    static constexpr qreal detailLineHeight = 12 * 1.4;
    static constexpr qreal detailLineHeightWithQuality = 20.5;

    OnboardingSummaryRow(const QString& id, const QString& title, const QString& detail,
                         std::optional<VoiceQuality> quality = std::nullopt, QWidget* parent = nullptr);

    // The fixed height of the content column: 35.7 without a quality, 41.4 with one.
    static qreal contentHeight(bool withQuality);
};

}  // namespace quorbel

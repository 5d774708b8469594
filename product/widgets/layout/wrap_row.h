#pragma once

#include <QWidget>

#include <vector>

namespace quorbel {

// Children in a row, each at its size hint, `spacing` apart, starting a new run below (`runSpacing`
// lower) when the next child does not fit the width; each run is centred or starts at the left.
// Its natural size is one run; heightForWidth gives the wrapped height. An inset keeps room around
// the children for what they draw outside their box (the keyboard focus ring), which is painted
// in this widget and would otherwise be cut at its edges.
class WrapRow final : public QWidget {
public:
    enum class RunAlignment { start, center, end };

    WrapRow(qreal spacing, qreal runSpacing, RunAlignment alignment, QWidget* parent = nullptr);
    void setInset(int inset);
    int inset() const { return inset_; }

    void addWidget(QWidget* widget);
    const std::vector<QWidget*>& items() const { return items_; }

    // The boxes of the children for a width.
    std::vector<QRect> placements(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    qreal spacing_;
    qreal runSpacing_;
    RunAlignment alignment_;
    int inset_ = 0;
    std::vector<QWidget*> items_;
};

}  // namespace quorbel

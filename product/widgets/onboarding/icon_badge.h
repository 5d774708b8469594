#pragma once

#include <QWidget>

namespace quorbel {

// The pale rust circle, 60 px across, that holds a result's glyph in its middle: the onboarding's
// check results and the conversation's speech notice.
class IconBadge final : public QWidget {
public:
    static constexpr int diameter = 60;

    // Takes `inside` as its child, at its size hint.
    explicit IconBadge(QWidget* inside, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorbel

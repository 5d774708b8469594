#pragma once

#include "product/models/application_enums.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quorbel {

class LanguageVariantHeaderMenu;
class R11BackButton;
class Text;

struct TopHeaderInputs {
    std::function<void()> onBack = {};
    std::optional<EnglishDialect> dialect = std::nullopt;
    std::function<void(EnglishDialect)> onSelectDialect = {};
    bool showDialectMenu = false;
};

// The wordmark header of the entry, profile and gate screens: the back button at the left when
// there is somewhere to go back to, the serif wordmark centred on the whole width whatever the
// back button, the dialect menu centred below when asked for (and a dialect is known), and a
// hairline along the bottom edge.
class TopHeader final : public QWidget {
public:
    static constexpr int sidePadding = 48;
    static constexpr int topPadding = 22;
    static constexpr int bottomPadding = 6;
    static constexpr int menuGapBelow = 12;

    explicit TopHeader(TopHeaderInputs inputs, QWidget* parent = nullptr);

    R11BackButton* backButton() const { return back_; }
    Text* wordmark() const { return wordmark_; }
    LanguageVariantHeaderMenu* dialectMenu() const { return menu_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int rowHeight() const;

    R11BackButton* back_ = nullptr;
    Text* wordmark_;
    LanguageVariantHeaderMenu* menu_ = nullptr;
};

}  // namespace quorbel

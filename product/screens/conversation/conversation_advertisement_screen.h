#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace quorbel {

class ProductWorkArea;
class R11Cta;
class Text;

// The bar over the advertisement pause: "AD" at the start and, only while closing is allowed,
// "Close ad" at the end.
class ConversationAdvertisementHeader final : public QWidget {
public:
    static constexpr int barHeight = 48;
    static constexpr int sidePadding = 48;

    ConversationAdvertisementHeader(std::function<void()> onClose, bool closeEnabled, QWidget* parent = nullptr);

    Text* label() const { return label_; }
    // None while closing is not allowed.
    R11Cta* closeAction() const { return close_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How far the bar reaches past the window's left and right edges (its surface keeps the
    // design's width in a narrower window): the two ends keep their padding from the window's
    // edges instead.
    void setOverflow(int left, int right);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    Text* label_;
    int overflowLeft_ = 0;
    int overflowRight_ = 0;
    R11Cta* close_ = nullptr;
};

// The advertisement pause after every tenth completed turn: the header over an empty
// advertisement slot (nothing is loaded or drawn in it). It takes the keyboard focus when shown;
// Escape without a modifier closes it when closing is allowed.
class ConversationAdvertisementScreen final : public QWidget {
public:
    ConversationAdvertisementScreen(std::function<void()> onClose, bool closeEnabled, QWidget* parent = nullptr);
    ~ConversationAdvertisementScreen() override;

    bool closeEnabled() const { return closeEnabled_; }
    ConversationAdvertisementHeader* header() const { return header_; }
    QWidget* slot() const { return slot_; }
    ProductWorkArea* workArea() const { return workArea_; }

    // The close intent: calls `onClose` only when closing is allowed.
    void closeIntent();

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void keepHeaderInView();

    std::function<void()> onClose_;
    bool closeEnabled_;
    ProductWorkArea* workArea_;
    ConversationAdvertisementHeader* header_;
    QWidget* slot_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorbel

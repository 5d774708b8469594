#pragma once

#include "product/services/conversation/conversation_focus.h"
#include "product/widgets/shared/buttons/product_button.h"
#include "product/widgets/shared/surfaces/decorated_box.h"
#include "product/widgets/shared/text/single_line_label.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace quorbel {

class AnchoredPopover;
class ConversationScreenState;
class Text;

// What the focus row shows and calls, built by the screen at each rebuild.
struct ConversationFocusRowData {
    ConversationFocusSummary summary;
    // Not busy, composer shown and idle or transcribed, daily allowance not used up.
    bool actionsAvailable = false;
    bool menuOpen = false;
    std::function<void()> onToggleMenu;
    std::function<void(const ConversationModeChoice&)> onPickMode;
    std::function<void()> onChangeTopic;
};

// The focus row's data from the screen's state hub (held weakly by the callbacks).
ConversationFocusRowData conversationFocusRowData(const std::shared_ptr<ConversationScreenState>& state);

// The mode pill: "I want to" over the mode's short name ("mode" over "not known yet" without
// one) and a chevron pointing up, or down while the menu is open above it. 0.55 opaque while it
// does not act.
class ConversationModePill final : public ProductButton {
public:
    ConversationModePill(const ConversationModeChoice* choice, bool enabled, bool open, Action onTap,
                         QWidget* parent = nullptr);

    void setState(const ConversationModeChoice* choice, bool enabled, bool open, Action onTap);
    bool isOpen() const { return open_; }
    const ConversationModeChoice* choice() const { return choice_; }
    Text* leadText() const { return lead_; }
    Text* valueText() const { return value_; }

    ControlLook look() const override;
    void accessibleNodeAdjustState(QAccessible::State& state) const override;
    std::vector<VisualPaintPart> visualPaintParts() const override { return {}; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const ConversationModeChoice* choice_ = nullptr;
    bool open_ = false;
    Text* lead_;
    Text* value_;
    QWidget* chevron_;
};

// One mode in the menu: a check when selected, the mode's name and its one-line description.
class ConversationModeOptionRow final : public ProductButton {
public:
    ConversationModeOptionRow(const ConversationModeChoice& choice, bool selected, Action onTap, QWidget* parent = nullptr);

    const ConversationModeChoice& choice() const { return choice_; }
    bool isSelected() const { return selected_; }

    ControlLook look() const override;
    QAccessible::Role accessibleNodeRole() const override { return QAccessible::RadioButton; }
    void accessibleNodeAdjustState(QAccessible::State& state) const override;
    std::vector<VisualPaintPart> visualPaintParts() const override { return {}; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int textWidth(int width) const;

    const ConversationModeChoice& choice_;
    bool selected_;
    QWidget* check_ = nullptr;
    Text* name_;
    Text* description_;
};

// The menu of the five modes above the pill: a card exactly 340 wide, the current mode checked,
// and a note that a choice sends the tutor a short English message.
class ConversationModeMenu final : public DecoratedBox {
public:
    static constexpr int menuWidth = 340;
    static constexpr int padding = 8;

    ConversationModeMenu(const ConversationModeChoice* current, std::function<void(const ConversationModeChoice&)> onPick,
                         QWidget* parent = nullptr);

    const std::vector<ConversationModeOptionRow*>& rows() const { return rows_; }
    Text* note() const { return note_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QWidget* column_;
    std::vector<ConversationModeOptionRow*> rows_;
    Text* note_;
};

// The topic of the newest exchange in the English face, two lines at most; a topic longer than
// 260 UTF-16 code units becomes a button that shows it whole or back in two lines. Without a topic,
// the hint that the tutor recognises mode and topic from the first message.
class ConversationTopicText final : public ProductButton {
public:
    static constexpr int expandableLength = 260;

    ConversationTopicText(std::optional<QString> topic, bool expanded, Action onToggle, QWidget* parent = nullptr);

    void setState(std::optional<QString> topic, bool expanded, Action onToggle);
    bool isExpandable() const;
    bool isShownExpanded() const { return isExpandable() && expanded_; }
    Text* text() const { return text_; }

    ControlLook look() const override { return {}; }
    QAccessible::Role accessibleNodeRole() const override {
        return isExpandable() ? QAccessible::Button : QAccessible::StaticText;
    }
    void accessibleNodeAdjustState(QAccessible::State& state) const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override {}
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    std::optional<QString> topic_;
    bool expanded_ = false;
    Text* text_;
};

// "Change topic": an underlined ink link, 0.55 opaque while it does not act.
class ConversationChangeTopicLink final : public ProductButton {
public:
    explicit ConversationChangeTopicLink(Action onTap, QWidget* parent = nullptr);

    ControlLook look() const override;
    std::vector<VisualPaintPart> visualPaintParts() const override { return {}; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SingleLineLabel text_;
};

// The row above the composer in a main conversation: the mode pill (with the mode menu opening
// above it), the topic and the change-topic link. While the menu shows, Escape anywhere in the
// application closes it (and goes no further).
class ConversationFocusRow final : public QWidget {
public:
    explicit ConversationFocusRow(ConversationFocusRowData data, QWidget* parent = nullptr);
    ~ConversationFocusRow() override;

    void setData(ConversationFocusRowData data);
    const ConversationFocusRowData& data() const { return data_; }

    bool menuShown() const { return data_.menuOpen && data_.actionsAvailable; }
    bool topicExpanded() const { return topicExpanded_; }
    bool escapeRegistered() const { return escapeRegistered_; }

    ConversationModePill* modePill() const { return pill_; }
    AnchoredPopover* menuPopover() const { return popover_; }
    ConversationTopicText* topic() const { return topic_; }
    ConversationChangeTopicLink* changeTopicLink() const { return link_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();
    void syncEscapeHandler();
    void toggleTopic();

    ConversationFocusRowData data_;
    bool topicExpanded_ = false;
    bool escapeRegistered_ = false;
    ConversationModePill* pill_;
    AnchoredPopover* popover_;
    ConversationTopicText* topic_;
    ConversationChangeTopicLink* link_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorbel

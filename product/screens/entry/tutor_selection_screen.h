#pragma once

#include "product/models/application_enums.h"
#include "product/models/tutor.h"
#include "product/screens/entry/tutor_selection_layout.h"
#include "product/widgets/tutor/tutor_card.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QScrollArea;
class QScrollBar;

namespace quorbel {

class EntryProductArea;
class Text;

// What the tutor selection screen shows and whom it tells.
struct TutorSelectionInputs {
    std::vector<Tutor> tutors;
    // Ids of the tutors with a saved conversation, most recent first.
    QStringList recentTutorIds;
    std::optional<EnglishDialect> dialect;
    // The last choice of a tutor could not be saved: a line under the subtitle says so (and
    // is announced) until the learner chooses again.
    bool choiceNotSaved = false;
    std::function<void(EnglishDialect)> onSelectDialect;
    std::function<void(const Tutor&)> onSelectTutor;
    std::function<void()> onBack;
};

// The options of the card of `tutor` on the selection grid.
TutorCardOptions tutorSelectionCardOptions(const Tutor& tutor, const TutorSelectionInputs& inputs,
                                           const std::optional<QString>& lastUsedId, int descriptionLines);

// The grid of tutor cards: three columns 20 apart, rows exactly one row height apart plus 20, in
// the order given. Cards are built when their row comes within a row of the visible part and kept
// from then on; keyboard focus follows the grid order and scrolls a focused card into view.
class TutorGrid final : public QWidget {
public:
    using CardFactory = std::function<TutorCard*(int index)>;

    TutorGrid(int count, CardFactory factory, QWidget* parent = nullptr);

    // The grid's width and the row height (the tile's; the card widget is the lift allowance taller).
    void setGeometryInputs(qreal rowHeight);
    qreal rowHeight() const { return rowHeight_; }
    int rowCount() const;
    int contentHeight() const;
    // Builds the cards whose rows meet [top - one row, bottom + one row].
    void buildVisible(int top, int bottom);
    // The card at a grid position, null while it is not built.
    TutorCard* card(int index) const;
    int builtCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect cardRect(int index) const;
    void place();

    int count_;
    CardFactory factory_;
    qreal rowHeight_ = 0;
    std::vector<TutorCard*> cards_;
};

// The tutor selection screen: a heading, a subtitle and the scrolling grid of tutor cards, the
// most recently used tutor first with its badge, every row as tall as the tallest card needs.
// Choosing a card calls `onSelectTutor`; the header's back button `onBack`, its dialect menu
// (shown only once a dialect is set) `onSelectDialect`. It calls nothing else and owns no session.
class TutorSelectionScreen final : public QWidget {
public:
    static inline const QString headingId = QStringLiteral("characters-heading");
    static inline const QString subtitleId = QStringLiteral("characters-subtitle");
    static inline const QString saveErrorId = QStringLiteral("tutor-selection-save-error");
    static constexpr qreal headerMaxWidth = 596.734375;

    explicit TutorSelectionScreen(TutorSelectionInputs inputs, QWidget* parent = nullptr);

    // New inputs (recent ids after a conversation, a new dialect): order, marks, action kinds and
    // row height are derived again; the scroll position stays.
    void setInputs(TutorSelectionInputs inputs);
    // The environment's text scaling (none: unscaled).
    void setTextScaler(TextScaler scaler);

    const TutorSelectionInputs& inputs() const { return inputs_; }
    const std::optional<QString>& lastUsedId() const { return lastUsedId_; }
    const std::vector<Tutor>& ordered() const { return ordered_; }

    EntryProductArea* frame() const { return frame_; }
    Text* heading() const { return heading_; }
    Text* subtitle() const { return subtitle_; }
    // Shown while `choiceNotSaved`.
    Text* saveError() const { return saveError_; }
    TutorGrid* grid() const { return grid_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QScrollBar* scrollBar() const { return scrollBar_; }
    // The width the grid is laid out at and its row height.
    qreal gridWidth() const { return gridWidth_; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    class Body;
    void derive();
    void rebuildGrid();
    void layoutBody();
    void buildVisible();
    // Shows or hides the save error as the inputs say; says it when it appears on screen.
    void showSaveError();

    TutorSelectionInputs inputs_;
    std::optional<QString> lastUsedId_;
    std::vector<Tutor> ordered_;
    TextScaler textScaler_;
    int descriptionLines_ = 3;
    qreal gridWidth_ = -1;
    EntryProductArea* frame_;
    Body* body_;
    Text* heading_;
    Text* subtitle_;
    Text* saveError_;
    bool saveErrorAnnounced_ = false;
    QScrollArea* scroll_;
    QScrollBar* scrollBar_;
    QPointer<TutorGrid> grid_;
};

}  // namespace quorbel

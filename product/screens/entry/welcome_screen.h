#pragma once

#include "product/l10n/typography/text_style.h"
#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/text/text_span.h"

#include <QPointF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QScrollArea;

namespace quorbel {

class EntryProductArea;
class R11Cta;
class Text;

// The sizes of the welcome hero for the width it is given (`heroWidth`) and the work surface's
// width: the wide layout from 900, the compact one from 375, the smallest below.
struct WelcomeLayoutMetrics {
    static constexpr qreal wideFrom = 900;
    static constexpr qreal compactFrom = 375;

    bool wide = false;
    qreal portraitSize = 0;
    qreal headlineFontSize = 0;
    qreal sidePadding = 0;
    qreal verticalPadding = 0;
    qreal fanGap = 0;

    static WelcomeLayoutMetrics forWidth(qreal heroWidth, qreal surfaceWidth);
    // The widest the headline may be: 10.619… headline sizes.
    qreal headlineMaxWidth() const;

    friend bool operator==(const WelcomeLayoutMetrics&, const WelcomeLayoutMetrics&) = default;
};

// The welcome headline cut at its first "<em>" and first "</em>": the plain part before, the
// emphasised phrase and the plain part after. A text without the opening marker is all plain.
struct WelcomeHeadlineParts {
    QString before;
    QString emphasised;
    QString after;

    static WelcomeHeadlineParts of(const QString& text);
    // The text as read aloud: the markers left out.
    QString accessibilityLabel() const { return before + emphasised + after; }
    // One text of up to three runs in the serif face at `fontSize`, centred by its widget; empty
    // runs are left out.
    TextSpan span(qreal fontSize) const;
};

// The style of the welcome start action's label: the button label at 16, weight 600.
const TextStyle& welcomeCtaTextStyle();

// The tutor portraits of the welcome fan, in the order they are drawn: the first row's seven,
// then the second row's five.
const QStringList& welcomeFanOrder();

// One portrait of the fan: a circle of the portrait size on the tutor's ground, a 5-px border in
// the page colour and a 1.5-px ring around it, the tutor's portrait inside. The widget reaches
// `ringMargin` beyond the circle on every side, for the ring. Read as the tutor's name.
class TutorFanPortrait final : public QWidget, public AccessibleNode {
public:
    static constexpr int ringMargin = 2;
    static constexpr qreal borderWidth = 5;
    static constexpr qreal ringWidth = 1.5;

    TutorFanPortrait(const QString& tutorId, qreal portraitSize, QWidget* parent = nullptr);

    const QString& tutorId() const { return tutorId_; }
    qreal portraitSize() const { return size_; }
    // The circle inside the widget.
    QRectF circle() const;

    QAccessible::Role accessibleNodeRole() const override { return QAccessible::Graphic; }
    QString accessibleNodeLabel() const override { return name_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString tutorId_;
    QString name_;
    qreal size_;
    QRgb ground_;
};

// The twelve portraits: from a portrait size of 100 a 736 x 230 stage with the first seven at
// x = i x 102 on top and the other five at x = 105 + i x 102, 106 lower (later ones over earlier
// ones); smaller, two centred rows in slots 2 wider than a portrait, 5 apart (4 below 56).
class TutorFan final : public QWidget {
public:
    static constexpr qreal stageFrom = 100;
    static constexpr QSizeF stageSize{736, 230};

    explicit TutorFan(qreal portraitSize, QWidget* parent = nullptr);

    qreal portraitSize() const { return size_; }
    // Where each circle stands in the fan (fan order), before the ring margin.
    static std::vector<QPointF> positions(qreal portraitSize);
    static QSizeF fanSize(qreal portraitSize);
    const std::vector<TutorFanPortrait*>& portraits() const { return portraits_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal size_;
    std::vector<TutorFanPortrait*> portraits_;
};

// The hero of the welcome screen: the fan, the headline, the subtitle and the start action in one
// centred column. Every size follows its own width and the surface width, and changes at once when
// either crosses a breakpoint. In a space lower than the column the gaps between its parts (and its
// padding) close, down to a fifth of their size, before the column scrolls.
class WelcomeHero final : public QWidget {
public:
    // The least share of their design size the gaps keep in a short space.
    static constexpr qreal shortestGapScale = 0.2;
    // The column's heights at a width: its parts together, and its gaps at their design sizes.
    struct ColumnHeights {
        qreal content = 0;
        qreal gaps = 0;
    };

    explicit WelcomeHero(std::function<void()> onStart, QWidget* parent = nullptr);
    ~WelcomeHero() override;

    const WelcomeLayoutMetrics& metrics() const { return metrics_; }
    TutorFan* fan() const { return fan_; }
    Text* headline() const { return headline_; }
    Text* subtitle() const { return subtitle_; }
    R11Cta* startAction() const { return start_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The height the column needs at a width in a space `room` high (its gaps closed as far as the
    // room asks and they may).
    int contentHeightFor(int width, int room) const;
    // The share of their design size the gaps keep now.
    qreal gapScale() const { return gapScale_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Column;
    ColumnHeights columnHeightsFor(int width) const;
    void relayout();
    void applyMetrics(const WelcomeLayoutMetrics& metrics);

    WelcomeHeadlineParts headlineParts_;
    WelcomeLayoutMetrics metrics_;
    QScrollArea* scroll_;
    Column* column_;
    TutorFan* fan_ = nullptr;
    Text* headline_;
    Text* subtitle_;
    R11Cta* start_;
    qreal gapScale_ = 1;
};

// The first screen of a new learner: the hero in the entry frame, without back action or dialect.
// Calls `onStart` once per activation of its start action and does nothing else.
class WelcomeScreen final : public QWidget {
public:
    explicit WelcomeScreen(std::function<void()> onStart, QWidget* parent = nullptr);

    EntryProductArea* frame() const { return frame_; }
    WelcomeHero* hero() const { return hero_; }

    QSize sizeHint() const override;

private:
    EntryProductArea* frame_;
    WelcomeHero* hero_;
};

}  // namespace quorbel

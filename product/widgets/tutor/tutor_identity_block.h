#pragma once

#include "product/models/tutor.h"
#include "product/widgets/shared/visual_element.h"

#include <QWidget>

#include <optional>

namespace quorbel {

class TagPill;
class Text;
class TutorAvatar;

// The green "PRACTICE" pill of a training conversation.
class TrainingModeBadge final : public QWidget {
public:
    explicit TrainingModeBadge(QWidget* parent = nullptr);
    TagPill* pill() const { return pill_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TagPill* pill_;
};

struct TutorIdentityBlockOptions {
    QString blockKey;
    QString avatarId;
    QString nameId;
    QString subtitleId;
    std::optional<QString> subtitlePublicId = std::nullopt;
    bool showStyle = false;
};

// The tutor strip under the conversation header and on the profile screen: 75 high, 48 of side
// spacing, a hairline below; the round portrait (42), the localized name on one line, and under it
// a badge when given, else the style (one line) or the perspective (two lines); `trailing` at the
// end. The block takes `badge` and `trailing`.
class TutorIdentityBlock final : public QWidget {
public:
    static constexpr int blockHeight = 75;
    static constexpr int sidePadding = 48;
    static constexpr qreal avatarSize = 42;

    TutorIdentityBlock(const Tutor& tutor, TutorIdentityBlockOptions options, QWidget* badge = nullptr,
                       QWidget* trailing = nullptr, QWidget* parent = nullptr);

    TutorAvatar* avatar() const { return avatar_; }
    Text* nameText() const { return name_; }
    // The subtitle element: the badge's holder or the subtitle text.
    QWidget* subtitle() const { return subtitle_; }
    QWidget* trailing() const { return trailing_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TutorIdentityBlockOptions options_;
    TutorAvatar* avatar_;
    Text* name_;
    QWidget* subtitle_;
    QWidget* badge_;
    QWidget* trailing_;
};

}  // namespace quorbel

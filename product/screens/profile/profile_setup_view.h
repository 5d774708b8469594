#pragma once

#include "product/models/tutor.h"
#include "product/screens/profile/profile_presentation.h"

#include <QWidget>

#include <optional>

class QScrollArea;

namespace quorbel {

class ProductWorkArea;
class ProfileComposer;
class ProfileLevelChoices;
class R11Cta;
class R12PaperSurface;
class ReplayButton;
class StackColumn;
class TopHeader;
class TutorIdentityBlock;
class TutorTranslationPresentation;

// The tutor's question in its paper bubble, with "Listen" and "Translate" under the text, and the
// question's translation (or its retry button) below the bubble. Built for one field; the
// translation parts are updated in place.
class ProfileQuestionBubble final : public QWidget {
public:
    static constexpr qreal widthLimit = 748;

    ProfileQuestionBubble(ProfileField field, const QString& question, ProfileActions actions, QWidget* parent = nullptr);
    void apply(const ProfilePresentation& presentation);

    ProfileField field() const { return field_; }
    R12PaperSurface* bubble() const { return bubble_; }
    ReplayButton* listenButton() const { return listen_; }
    ReplayButton* translateButton() const { return translate_; }
    TutorTranslationPresentation* presentation() const { return presentation_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ProfileField field_;
    ProfileActions actions_;
    R12PaperSurface* bubble_;
    ReplayButton* listen_;
    ReplayButton* translate_;
    TutorTranslationPresentation* presentation_;
    QWidget* layout_;
    std::optional<QString> translation_;
    bool loading_ = false;
    bool failed_ = false;
    bool applied_ = false;
};

// The level step under the question: the four choices, the legend and, after a failed save, the
// save error.
class ProfileLevelOptions final : public QWidget {
public:
    ProfileLevelOptions(const ProfilePresentation& presentation, ProfileActions actions, QWidget* parent = nullptr);

    ProfileLevelChoices* choices() const { return choices_; }
    QWidget* errorBox() const { return error_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    StackColumn* column_;
    ProfileLevelChoices* choices_;
    QWidget* error_ = nullptr;
};

// The profile setup screen as drawn from one presentation: the work area with the header (back to
// tutor selection), the tutor strip, the messages (the question, and on the level step the level
// options) and the composer. It holds nothing of the interview; apply() brings it to a new
// presentation, building only what a new field or level state needs. While the profile is being
// completed the whole screen is empty.
class ProfileSetupView final : public QWidget {
public:
    ProfileSetupView(const Tutor& tutor, ProfileActions actions, QWidget* parent = nullptr);

    void apply(const ProfilePresentation& presentation);
    // Gives the name field the focus, or takes it away (none).
    void focusField(std::optional<ProfileField> field);
    // The control of the answer the focus goes to when its control goes away: the name field, or on
    // the level step the chosen level's button (the first without one).
    QWidget* answerControl() const;

    ProductWorkArea* workArea() const { return workArea_; }
    TopHeader* header() const { return header_; }
    TutorIdentityBlock* tutorStrip() const { return strip_; }
    QScrollArea* messages() const { return messages_; }
    ProfileQuestionBubble* question() const { return question_; }
    ProfileLevelOptions* levelOptions() const { return level_; }
    ProfileComposer* composer() const { return composer_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildMessages(const ProfilePresentation& presentation);

    Tutor tutor_;
    ProfileActions actions_;
    ProductWorkArea* workArea_;
    QWidget* content_;
    TopHeader* header_;
    TutorIdentityBlock* strip_;
    QScrollArea* messages_;
    StackColumn* column_ = nullptr;
    ProfileQuestionBubble* question_ = nullptr;
    ProfileLevelOptions* level_ = nullptr;
    ProfileComposer* composer_;
    std::optional<ProfilePresentation> shown_;
};

}  // namespace quorbel

#pragma once

#include "product/screens/profile/profile_presentation.h"
#include "product/widgets/shared/painting/field_frame.h"
#include "product/widgets/shared/visual_element.h"

#include <QLineEdit>
#include <QWidget>

namespace quorbel {

class AudioLevelMeter;
class R11Cta;
class R11MicrophoneControl;
class R11RecordingHint;
class R12ComposerDockCard;
class R12SendButton;
class Text;

// The one-line name field: no frame of its own (the input surface draws it), the English face at
// 15. Return submits through the composer.
class ProfileNameField final : public QLineEdit {
public:
    explicit ProfileNameField(QWidget* parent = nullptr);
    void setOnSubmit(std::function<void()> onSubmit) { onSubmit_ = std::move(onSubmit); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> onSubmit_;
};

// The rounded box around the name field: 56 high, paper, a 1.5 border (error red while an error
// line shows) that turns into the focus ring while the field has the focus, as the conversation's
// field does, the field and, while the draft has text, the clear button.
class ProfileInputSurface final : public QWidget, public VisualPaintSource {
public:
    static constexpr int surfaceHeight = 56;
    static constexpr qreal radius = 28;

    explicit ProfileInputSurface(QWidget* parent = nullptr);
    ProfileNameField* field() const { return field_; }
    R11Cta* clearButton() const { return clear_; }
    void setErrorBorder(bool error);
    bool hasErrorBorder() const { return error_; }
    void setClearVisible(bool visible);

    std::vector<VisualPaintPart> visualPaintParts() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    FieldFrame frame() const;

    ProfileNameField* field_;
    R11Cta* clear_;
    bool error_ = false;
};

// What goes inside the dock card on the name step: the speaking control, the field (or the
// recording status), the send button, the error line and the hint; while speech is turned into
// text only the processing control and its line. Updated in place from each presentation, so the
// field keeps its focus and caret.
class ProfileComposerBody final : public QWidget {
public:
    ProfileComposerBody(ProfileActions actions, QWidget* parent = nullptr);

    void apply(const ProfilePresentation& presentation);

    R11MicrophoneControl* speakingControl() const { return speaking_; }
    ProfileInputSurface* inputSurface() const { return input_; }
    R12SendButton* sendButton() const { return send_; }
    Text* errorLine() const { return error_; }
    Text* hint() const { return hint_; }
    R11RecordingHint* recordingHint() const { return recordingHint_; }
    QWidget* recordingStatus() const { return recordingStatus_; }
    AudioLevelMeter* meter() const { return meter_; }
    QWidget* processingControl() const { return processing_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placement {
        QRect speaking, main, send, error, hint, processing;
        int height = 0;
    };
    Placement placementFor(int width) const;

    ProfileActions actions_;
    ProfilePresentation shown_;
    bool applied_ = false;
    R11MicrophoneControl* speaking_;
    ProfileInputSurface* input_;
    QWidget* recordingStatus_;
    AudioLevelMeter* meter_;
    Text* listening_;
    R12SendButton* send_;
    Text* error_;
    Text* hint_;
    R11RecordingHint* recordingHint_;
    QWidget* processing_;
    R11MicrophoneControl* processingMicrophone_;
    Text* processingLabel_;
};

// The composer at the foot of the profile screen: on the name step the dock card with the body;
// on the level step nothing (the composer is hidden, and card() and body() are none).
class ProfileComposer final : public QWidget {
public:
    ProfileComposer(ProfileActions actions, QWidget* parent = nullptr);
    void apply(const ProfilePresentation& presentation);

    R12ComposerDockCard* card() const { return card_; }
    ProfileComposerBody* body() const { return body_; }

private:
    void rebuildCard(ProfileField field);

    ProfileActions actions_;
    std::optional<ProfileField> field_;
    R12ComposerDockCard* card_ = nullptr;
    ProfileComposerBody* body_ = nullptr;
};

}  // namespace quorbel

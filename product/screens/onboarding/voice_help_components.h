#pragma once

#include "product/models/application_enums.h"
#include "product/models/system_voice.h"
#include "product/models/tutor_voice_gender.h"
#include "product/services/voices/voice_engines.h"
#include "product/widgets/shared/visual_element.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace quorbel {

class AdministratorCommands;
class Text;
class VoiceHelpPressArea;

// The hints under the voice list, 560 wide: 16 of space, the centred scroll hint
// ("voice-list-scroll-hint"), 16 of space and, when asked, the centred listen note
// ("voice-listen-note").
class VoiceCatalogGuidanceHints final : public QWidget {
public:
    static constexpr int hintsWidth = 560;

    explicit VoiceCatalogGuidanceHints(bool showListenNote, QWidget* parent = nullptr);

    Text* scrollHint() const { return scrollHint_; }
    // None without the listen note.
    Text* listenNote() const { return listenNote_; }

private:
    Text* scrollHint_;
    Text* listenNote_ = nullptr;
};

// The box shown while a Basic voice is selected ("voice-basic-consent", a consent_panel): the voice
// name in bold followed by the consent text, then a wrapping row of the checkbox with its label (one
// tap target, identifier and key "voice-basic-consent-check", read as a check box with the value
// "checked" or "unchecked") and, given its action, the link to the how-to for installing better
// voices ("voice-basic-consent-howto"). At most 560 wide; the caller centres it.
class VoiceBasicConsent final : public QWidget, public VisualPaintSource {
public:
    static constexpr int maximumWidth = 560;
    static constexpr qreal radius = 12;
    static constexpr QRgb surface = 0xFFFDFBF7;
    static constexpr QRgb border = 0xFFD9CFBD;
    static constexpr int checkboxSize = 20;
    static constexpr int rowGap = 20;
    static constexpr int minimumTapHeight = 44;

    VoiceBasicConsent(QString voiceName, bool consent, std::function<void()> onToggle,
                      std::function<void()> onShowDownloadHowTo, QWidget* parent = nullptr);

    void setConsent(bool consent);
    bool consent() const { return consent_; }
    Text* text() const { return text_; }
    // The checkbox row (its accessibility node) and the element that tags it.
    VoiceHelpPressArea* checkRow() const { return checkRow_; }
    QWidget* checkElement() const { return checkElement_; }
    // None without an action for it.
    VoiceHelpPressArea* howToLink() const { return howTo_; }

    QSize sizeHint() const override;
    std::vector<VisualPaintPart> visualPaintParts() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool consent_;
    std::function<void()> onToggle_;
    std::function<void()> onShowDownloadHowTo_;
    Text* text_;
    QWidget* checkElement_;
    VoiceHelpPressArea* checkRow_;
    QWidget* box_;
    VoiceHelpPressArea* howTo_ = nullptr;
};

// One rounded rust bar (4 wide, radius 2) of the missing-voice waveform, of the given height.
class WaveformBar final : public QWidget, public VisualPaintSource {
public:
    static constexpr int barWidth = 4;

    explicit WaveformBar(int height, QWidget* parent = nullptr);
    int barHeight() const { return height_; }
    std::vector<VisualPaintPart> visualPaintParts() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int height_;
};

// The 72-px rust-tinted circle holding a centred row of five bars (14, 26, 34, 20, 11 high, 4
// apart): the icon of a voice step whose role has no voice ("voice-unavailable-icon", an
// icon_badge; key "voice-unavailable-waveform").
class UnavailableVoiceWaveform final : public QWidget, public VisualPaintSource {
public:
    static constexpr int diameter = 72;
    static constexpr int barGap = 4;
    static constexpr int barHeights[5] = {14, 26, 34, 20, 11};

    explicit UnavailableVoiceWaveform(QWidget* parent = nullptr);
    std::vector<VisualPaintPart> visualPaintParts() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The head of a voice step whose voices cannot be used, centred: the waveform icon, the heading
// ("voice-unusable-heading"), the body ("voice-unusable-description": damaged, reinstall with the
// command below, practise by typing until then) and the commands that reinstall the engine's
// packages, with sudo and, for a system that refuses sudo, with su ("voice-reinstall-command",
// AdministratorCommands), whose line on where and how to type them goes on from the body as one
// block of paragraphs. Given damaged voices, the heading names them and the body speaks of them,
// since the engine's other voices still work and are listed below; without, the engine itself
// cannot be used, and both speak of the engine's voices. Where typed practice is not offered (the
// voices were found damaged before one was chosen, or a voice is being changed), the body leaves
// typing out.
//
// It says much more than the head of a missing voice, above the list of the voices that still
// work, so it is set closer: in the program's lowest window the list's card stays whole under it
// in every language.
class VoiceUnusableIntro final : public QWidget {
public:
    // Above the icon, under it, under the heading, and between the body and the how-to line.
    static constexpr int topSpace = 14;
    static constexpr int iconGap = 12;
    static constexpr int headingGap = 10;
    static constexpr int paragraphGap = 8;

    explicit VoiceUnusableIntro(const VoiceEngine& engine, const std::vector<SystemVoice>& damagedVoices = {},
                                bool typedPracticeOffered = true, QWidget* parent = nullptr);

    Text* heading() const { return heading_; }
    Text* body() const { return body_; }
    AdministratorCommands* commands() const { return commands_; }

private:
    Text* heading_;
    Text* body_;
    AdministratorCommands* commands_;
};

// The head of a voice step whose role has no installed voice, centred: 38 of space, the waveform
// icon, the heading for the dialect and gender ("voice-unavailable-heading", serif 27), and the
// body naming the gender ("voice-unavailable-description"), 16 apart.
class VoiceUnavailableIntro final : public QWidget {
public:
    VoiceUnavailableIntro(TutorVoiceGender gender, EnglishDialect dialect, QWidget* parent = nullptr);

    Text* heading() const { return heading_; }
    Text* body() const { return body_; }

private:
    Text* heading_;
    Text* body_;
};

}  // namespace quorbel

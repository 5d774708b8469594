#pragma once

#include "foundation/async/change_notifier.h"
#include "foundation/async/future.h"
#include "product/models/application_enums.h"
#include "product/models/system_voice.h"
#include "product/models/tutor_voice_gender.h"
#include "product/screens/onboarding/voice_catalog_list.h"
#include "product/screens/onboarding/voice_row_scroll.h"
#include "product/services/speech/voice_preview_session.h"
#include "product/services/voices/voice_engines.h"

#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace quorbel {

class VoiceBasicConsent;

// What the voice step's panel is built from; the wizard owns every piece of it.
struct VoiceSelectionPanelInputs {
    bool basicConsent = false;
    std::function<void(bool)> onBasicConsentChanged = {};
    TutorVoiceGender gender = TutorVoiceGender::female;
    EnglishDialect dialect = EnglishDialect::us;
    bool voiceChangeOnly = false;
    // The installed English voices of the role that the voice selection session offers.
    std::vector<SystemVoice> voices = {};
    std::optional<QString> selectedVoiceId = {};
    // The wizard's one preview session; the same for the panel's whole life.
    std::shared_ptr<VoicePreviewSession> previewSession = {};
    // Voice id → element key of its row, filled by the list; the wizard brings rows into view by it.
    QHash<QString, QString>* voiceKeys = nullptr;
    std::function<void(const SystemVoice&)> onSelectVoice = {};
    // Asks for the installed voices anew ("Check again" in the help for installing voices); the
    // future completes when the check is done.
    std::function<Future<void>()> onRecheck = {};
    // Only in voice-change mode.
    std::function<void()> onCancel = {};
    std::function<void()> onConfirm = {};
    // The engine of the role's saved voice when that engine cannot be used (unusableVoiceEngine):
    // the step says so, with the command that repairs it, instead of asking for a first choice.
    std::optional<VoiceEngine> unusableEngine = {};
    // Of that engine, the damaged voices of the role that the step names; none when the engine
    // itself cannot be used.
    std::vector<SystemVoice> unusableVoices = {};
    // Given while the engine cannot be used: the learner practises by typing meanwhile.
    std::function<void()> onPractiseByTyping = {};
    // Voices whose files are on this computer but damaged: not offered for installing.
    std::vector<SystemVoice> damagedVoices = {};
};

// Why the latest sample failed, in the order the panel tells them apart.
enum class VoiceSampleError { voiceUnavailable, startNotConfirmed, failed };

// The preview session's state as the panel reads it.
struct VoicePreviewSnapshot {
    std::optional<QString> previewingVoiceId = std::nullopt;
    std::exception_ptr failure = nullptr;
    bool voiceUnavailable = false;

    static VoicePreviewSnapshot of(const VoicePreviewSession* session);
};

// What the panel shows, derived from its inputs, the preview's state and the download-help
// override; nothing else decides it.
struct VoiceSelectionPanelContent {
    // Voices to choose from: the heading and the list (else the missing-voice heading and the
    // download help in a box of the list's size), and the confirm action.
    bool hasPreferredVoice = false;
    std::optional<SystemVoice> selectedVoice;
    // Better voices are left to install: the help for installing them is offered.
    bool hasDownloads = false;
    // A Basic voice is selected: the consent box is shown.
    bool basicSelected = false;
    bool confirmEnabled = false;
    // "Play again" acts on the selected voice only while it is in the list.
    bool retryEnabled = false;
    std::optional<VoiceSampleError> sampleError;
    bool downloadExpanded = false;
    bool showGlobalNote = false;
    bool showCancel = false;
    // "Practise by typing", while the role's voices cannot be used.
    bool showPractise = false;
    bool showActions = false;
    // The gap under the heading block.
    int headingGap = 20;
    // Around the column.
    QMargins outerInsets;
};

VoiceSelectionPanelContent voiceSelectionPanelContent(const VoiceSelectionPanelInputs& inputs,
                                                      const VoicePreviewSnapshot& preview,
                                                      std::optional<bool> downloadOverride);

// The body of the wizard's female-voice and male-voice steps and of the single voice change: the
// heading (or the missing-voice heading, or, when the saved voice's engine cannot be used, the
// heading that says so with the command that repairs it), in voice-change mode the note that the
// choice is saved for the whole app, the catalogue list with the scroll hint under it (or the help
// for installing voices in a box of the list's size), the consent box while a Basic voice is
// selected, the listen note or the failed sample with "Play again", and the actions: cancel
// (voice-change mode), "Practise by typing" (voices that cannot be used) and confirm.
//
// The list (or the help's box) scrolls, and the column around it fits the panel: the actions stay
// in view under the column. The box is as high as the design gives it (338) where the step has the
// room; where the consent box, a long translation or a shorter window need room, the scroll hint
// goes first, then the box gives up height, down to VoiceCatalogList::minimumBoxHeight. Only where
// even that leaves too little room does the column scroll as a whole, inside the panel, with its
// scroll bar in the right inset so that nothing wraps anew; Tab brings each control into view.
// Whenever the selection or the box's height changed, the selected row is scrolled to show whole,
// once the layout has settled.
//
// A pick selects the voice in the wizard and plays its sample; confirm and cancel stop the sample
// first; removing the panel stops it too. The panel's own state is only the download help's
// expanded override, dropped when the voices turn from none to some or back. New inputs and every
// preview notification update the parts whose content changed; the others stay as they are.
class VoiceSelectionPanel final : public QWidget {
public:
    // The list's box, and the box that stands in for it without voices.
    static constexpr int listWidth = VoiceCatalogList::boxSize.width();
    static constexpr int listHeight = VoiceCatalogList::boxSize.height();
    static constexpr int sideInset = 72;
    static constexpr int scrollToTopMs = 180;
    // The space under the list's box when the scroll hint is not there.
    static constexpr int hintsGap = 16;

    explicit VoiceSelectionPanel(VoiceSelectionPanelInputs inputs, QWidget* parent = nullptr);
    // Leaves (below) if it has not yet.
    ~VoiceSelectionPanel() override;

    // The panel is taken off the screen: it stops listening to the preview and silences a running
    // sample, once, and nothing of it acts any more. A replaced panel leaves before it is deleted
    // later: by then the preview has the panel that replaced it as a listener, which must not be
    // told anything by a panel that is going (least of all while the window is destroyed and a
    // rebuilt part would be made in it).
    void leave();

    // The height of the list's box (or of the help's box) now.
    int listBoxHeight() const;
    // The column's scroll area, which scrolls only where the shortest list leaves too little room.
    QScrollArea* columnScrollArea() const { return columnScroll_; }
    bool columnScrolls() const;

    void setInputs(VoiceSelectionPanelInputs inputs);
    const VoiceSelectionPanelInputs& inputs() const { return inputs_; }
    VoiceSelectionPanelContent content() const;
    std::optional<bool> downloadOverride() const { return downloadOverride_; }

    // The actions, as the panel's controls call them.
    Future<void> selectAndPreview(SystemVoice voice);
    Future<void> confirm();
    Future<void> cancel();
    void retryPreview();
    void toggleDownload();
    void showDownloadHowTo();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Slot {
        QWidget* holder = nullptr;
        QVBoxLayout* layout = nullptr;
        QString signature;
        QWidget* widget = nullptr;
    };

    void refresh();
    // Replaces the slot's widget when the signature changed; `build` returns none for an empty slot.
    void place(Slot& slot, const QString& signature, const std::function<QWidget*()>& build);
    QWidget* buildHeading(const VoiceSelectionPanelContent& content) const;
    QWidget* buildUnavailableIntro() const;
    QWidget* buildGlobalNote() const;
    QWidget* buildHints() const;
    QWidget* buildList(const VoiceSelectionPanelContent& content);
    QWidget* buildHelpBox();
    QWidget* buildConsent(const VoiceSelectionPanelContent& content);
    QWidget* buildListenOrError(const VoiceSelectionPanelContent& content);
    QWidget* buildActions(const VoiceSelectionPanelContent& content);
    QScrollArea* listScrollArea() const;
    VoiceCatalogListInputs listInputs(const VoiceSelectionPanelContent& content) const;
    // Gives the list's box the height the column leaves it, and the column its scrolling.
    void fitList();
    // Shows the selected row whole once the layout has settled, after a change that moved it.
    void revealSelectedRowLater();

    VoiceSelectionPanelInputs inputs_;
    std::optional<bool> downloadOverride_;
    std::optional<ChangeNotifier::ListenerId> previewListener_;
    bool left_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    VoiceRowScroller scroller_;

    QScrollArea* columnScroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* outer_ = nullptr;
    QMargins insets_;
    QWidget* topStretch_ = nullptr;
    Slot heading_;
    Slot globalNote_;
    Slot list_;
    Slot hints_;
    Slot consent_;
    Slot listen_;
    Slot actions_;
    QPointer<VoiceBasicConsent> consentBox_;
    QPointer<VoiceCatalogList> catalogList_;
    // The box that stands in for the list without voices.
    QPointer<VoiceListCard> helpCard_;
    bool helpRingWhenBack_ = false;
    // What the selected row was last shown whole for: its voice, the box's height, the list and
    // the voices in it.
    std::optional<QString> revealedVoiceId_;
    int revealedBoxHeight_ = 0;
    QPointer<VoiceCatalogList> revealedList_;
    QStringList revealedVoices_;
    bool revealPending_ = false;
};

}  // namespace quorbel

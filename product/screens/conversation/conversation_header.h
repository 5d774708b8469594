#pragma once

#include "product/models/application_enums.h"
#include "product/models/system_voice.h"
#include "product/models/tutor.h"
#include "product/models/user_configuration.h"
#include "product/screens/conversation/conversation_screen_parts.h"
#include "product/widgets/popover/anchored_popover.h"
#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/surfaces/decorated_box.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorbel {

class ConversationHeaderWordmark;
class ConversationScreenState;
class LanguageVariantHeaderMenu;
class PillButton;
class ProfileLevelChoices;
class R11Cta;
class Text;
class TutorIdentityBlock;

// What the conversation header shows and calls: every open flag and every action belongs to the
// screen, which fills these in at each of its rebuilds.
struct ConversationHeaderInputs {
    explicit ConversationHeaderInputs(Tutor tutor) : tutor(std::move(tutor)) {}

    Tutor tutor;
    std::optional<UserProfile> profile;
    std::optional<UserConfiguration> configuration;
    bool profileOpen = false;
    bool dialectOpen = false;
    bool clearOpen = false;
    bool finishOpen = false;
    // The conversation is sending, waiting or saving.
    bool busy = false;
    std::function<void()> onCancelFinish;
    std::function<void()> onConfirmFinish;
    std::function<void()> onDismissProfile;
    bool profileEditing = false;
    // A training conversation without a profile edit in progress.
    bool training = false;
    std::vector<SystemVoice> voices;
    std::function<bool(EnglishDialect)> isDialectReady;
    std::function<void()> onOpenProfile;
    std::function<void()> onToggleClear;
    std::function<void()> onCancelClear;
    std::function<void()> onRequestFinish;
    std::function<void(bool)> onDialectOpenChanged;
    std::function<void(ProfileEdit)> onStartProfileEdit;
    std::function<void()> onConfirmClear;
    std::function<void(EnglishDialect)> onSelectDialect;
    std::function<void()> onRequestVoiceChange;
};

// The header's inputs from the screen's state hub, with the voice list and the readiness test the
// shell gives the screen. The callbacks hold the hub weakly.
ConversationHeaderInputs conversationHeaderInputs(const std::shared_ptr<ConversationScreenState>& state,
                                                  std::vector<SystemVoice> voices,
                                                  std::function<bool(EnglishDialect)> isDialectReady);

// The voice pill's texts: the shown name ("Voice" when no saved voice is found in the list), the
// quality of the found voice, and the accessibility label.
struct ConversationVoicePillTexts {
    QString name;
    std::optional<VoiceQuality> quality;
    QString label;
};
ConversationVoicePillTexts conversationVoicePillTexts(const std::optional<UserConfiguration>& configuration,
                                                      TutorVoiceGender gender, const std::vector<SystemVoice>& voices);

// "Ana · Intermediate": the profile pill's label.
QString learnerProfileSummary(const UserProfile& profile);

struct LearnerProfileActionsPopoverInputs {
    UserProfile profile;
    bool busy = false;
    std::function<void()> onEditName;
    std::function<void()> onEditLevel;
    std::function<void()> onCancel;
    QString popoverId;
    QString editIdPrefix;
    QString cancelId;
};

// The profile popover: a card exactly 266 wide, 13 inside on every side, paper with a hairline
// border, radius 14 and a drop shadow, holding the learner's name and level, then "Change name",
// "Change level" (doing nothing while the conversation is busy) and "Cancel". A named
// accessibility grouping "Learner profile", tagged as a `modal` with the popover id.
class LearnerProfileActionsPopover final : public DecoratedBox {
public:
    static constexpr int cardWidth = 266;
    static constexpr int cardPadding = 13;

    explicit LearnerProfileActionsPopover(LearnerProfileActionsPopoverInputs inputs, QWidget* parent = nullptr);

    R11Cta* editNameAction() const { return editName_; }
    R11Cta* editLevelAction() const { return editLevel_; }
    R11Cta* cancelAction() const { return cancel_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QWidget* column_;
    R11Cta* editName_;
    R11Cta* editLevel_;
    R11Cta* cancel_;
};

// The confirmation cards of the clear and finish pills, tagged as `popover`s.
QWidget* clearConfirmPopover(std::function<void()> onCancel, std::function<void()> onConfirm);
QWidget* finishConfirmPopover(std::function<void()> onCancel, std::function<void()> onConfirm);

// The level choices under the level question during a level edit: one press on a level selects it
// and saves it at once; the legend; "Cancel".
class ProfileLevelBlock final : public QWidget {
public:
    ProfileLevelBlock(std::optional<EnglishLevel> selectedLevel, std::function<void(EnglishLevel)> onSelectLevel,
                      std::function<void()> onSaveLevel, std::function<void()> onCancel, QWidget* parent = nullptr);

    ProfileLevelChoices* choices() const { return choices_; }
    R11Cta* cancelAction() const { return cancel_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ProfileLevelChoices* choices_;
    QWidget* legend_;
    R11Cta* cancel_;
};

// The finish pill's one accessibility node ("finish-conversation" / "finish-training"), a button
// while the pill acts; tagged "chat-finish", a `button`, or `text` while it does not act.
class FinishPillNode final : public QWidget, public AccessibleNode {
public:
    explicit FinishPillNode(QWidget* content, QWidget* parent = nullptr);

    void setState(QString identifier, QString label, std::function<void()> action);
    bool acts() const { return static_cast<bool>(action_); }

    QAccessible::Role accessibleNodeRole() const override {
        return acts() ? QAccessible::Button : QAccessible::StaticText;
    }
    QString accessibleNodeLabel() const override { return label_; }
    bool accessibleNodeActs() const override { return acts(); }
    void accessibleNodeActivate() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
    QString label_;
    std::function<void()> action_;
};

// The top of the conversation screen: the primary band (wordmark; the dialect menu and the voice
// pill) and the secondary band (the tutor's identity with the profile, clear and finish pills and
// their popovers). It holds no state: `setInputs` applies the screen's flags and actions, building
// nothing new unless an element appears.
class ConversationHeader final : public QWidget {
public:
    explicit ConversationHeader(ConversationHeaderInputs inputs, QWidget* parent = nullptr);
    ~ConversationHeader() override;

    void setInputs(ConversationHeaderInputs inputs);
    const ConversationHeaderInputs& inputs() const { return inputs_; }

    QWidget* primaryBand() const { return primary_; }
    ConversationHeaderWordmark* wordmark() const { return wordmark_; }
    QWidget* controlRow() const { return controlRow_; }
    LanguageVariantHeaderMenu* dialectMenu() const { return dialectMenu_; }
    PillButton* voicePill() const { return voicePill_; }
    TutorIdentityBlock* identity() const { return identity_; }
    QWidget* trailingRow() const { return trailing_; }
    PillButton* profilePill() const { return profilePill_; }
    PillButton* clearPill() const { return clearPill_; }
    PillButton* finishPill() const { return finishPill_; }
    FinishPillNode* finishNode() const { return finishNode_; }
    AnchoredPopover* profilePopover() const { return profilePopover_; }
    AnchoredPopover* clearPopover() const { return clearPopover_; }
    AnchoredPopover* finishPopover() const { return finishPopover_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(const std::optional<ConversationHeaderInputs>& previous);
    void buildIdentity();
    void relayoutTrailing();
    QWidget* buildProfilePopover();

    ConversationHeaderInputs inputs_;
    QWidget* primary_;
    ConversationHeaderWordmark* wordmark_;
    QWidget* controlRow_;
    LanguageVariantHeaderMenu* dialectMenu_;
    PillButton* voicePill_;
    QString voicePillKey_;
    TutorIdentityBlock* identity_ = nullptr;
    std::optional<bool> identityTraining_;
    QWidget* trailing_;
    PillButton* profilePill_;
    AnchoredPopover* profilePopover_;
    QWidget* clearSlot_;
    PillButton* clearPill_;
    AnchoredPopover* clearPopover_;
    PillButton* finishPill_;
    FinishPillNode* finishNode_;
    AnchoredPopover* finishPopover_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorbel

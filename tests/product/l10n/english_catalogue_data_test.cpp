// The English catalogue data holds exactly the product's English texts: every member, its parameters
// in order with their types, and the text of every case. The expected texts are written out here in
// full, so a change to the data must be made in both places on purpose.

#include "tools/l10n_generator/arb_catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorbel::l10n_tool {
namespace {

// Compares the loaded English catalogue with a table of expected members. The fixture loads the
// data directory once and the tests share that result read-only: one reports load errors, one
// compares the member names in both directions, and one compares parameters and texts member by
// member. For the last, parametersOf and choicesOf turn the loaded definitions into the same
// compact strings the table uses, so plain equality is enough. The table is written by hand in
// that notation, and a change to the notation has to be made in the helpers and the rows together.
struct ExpectedMember {
    const char* name;
    // "name:type[:format]" per parameter, in order; "" for a fixed text.
    const char* parameters;
    // Each case as "argument=key[,argument=key]" with its text; "" for a member without choices.
    std::vector<std::pair<const char*, const char*>> texts;
};

// The table is a function-local static, built on the first call and then reused, so the tests that
// loop over it see the same rows without building them again. The order of the rows carries no
// meaning, because members are looked up by name. Within a row the order does matter: parameters
// and cases are compared in sequence.
const std::vector<ExpectedMember>& expectedEnglish() {
    // conversationCharacterCounter shows the notation: it has two parameters, count and max, both
    // int with a format, but only max chooses a case, so its texts are keyed max=one and
    // max=other. Nested choices list the outer argument first: gateHeading has 2 dialect cases
    // times 3 count cases, which gives 6 texts, even though count comes before dialect among its
    // parameters. Cases with equal texts, such as zero and one there, still need a row each.
    // Inserted parameters stay in the text as {name}, and leading spaces, line breaks and tags are
    // part of the comparison.
    static const std::vector<ExpectedMember> members{
    {"onboardingMicrophoneEyebrow", "", {{"", "MICROPHONE"}}},
    {"onboardingMicrophoneIntroTitle", "", {{"", "Let's check your microphone"}}},
    {"onboardingMicrophoneIntroBody", "", {{"", "We'll ask you to say a few words to make sure your microphone works.\nThis is the only microphone test - it covers both language variants."}}},
    {"onboardingMicrophoneStartAction", "", {{"", "Start the microphone check"}}},
    {"onboardingMicrophoneStartingLabel", "", {{"", "Starting the microphone…"}}},
    {"onboardingMicrophoneActiveTitle", "", {{"", "Say a few words to check the microphone"}}},
    {"onboardingMicrophoneHeardStatus", "", {{"", "I can hear your microphone"}}},
    {"onboardingMicrophoneNoSignalStatus", "", {{"", "No sound detected"}}},
    {"onboardingMicrophoneQuietStatus", "", {{"", "I can hear sound, but it's too quiet"}}},
    {"onboardingMicrophoneQuietHint", "", {{"", "The recording is too quiet - speak a little louder"}}},
    {"onboardingMicrophoneStopAction", "", {{"", "End test"}}},
    {"onboardingStoppingLabel", "", {{"", "Stopping…"}}},
    {"onboardingMicrophoneSuccessTitle", "", {{"", "Your microphone works."}}},
    {"onboardingSpeechCheckContinueAction", "dialect:String", {{"dialect=us", "Check speech recognition - English US"}, {"dialect=other", "Check speech recognition - English UK"}}},
    {"onboardingMicrophoneNoSignalBody", "", {{"", "The microphone works, but we didn't detect any sound during the test.\nIn your desktop's sound settings, check that the right input device is selected and isn't muted, then try again."}}},
    {"onboardingMicrophoneTooQuietTitle", "", {{"", "The recording was too quiet"}}},
    {"onboardingMicrophoneTooQuietBody", "", {{"", "Sound was detected, but it was too quiet.\nTry again, or open your desktop's sound settings and raise the volume of the input device you use."}}},
    {"onboardingMicrophoneBusyTitle", "", {{"", "The microphone is busy."}}},
    {"onboardingMicrophoneBusyBody", "", {{"", "Another app is using the microphone.\nClose the app that is recording or in a call, then choose “Try again”."}}},
    {"onboardingMicrophoneDeviceTitle", "", {{"", "The microphone couldn't start"}}},
    {"onboardingMicrophoneDeviceBody", "", {{"", "Check that the microphone is connected and working and that no other app is using it.\nThen try again."}}},
    {"onboardingMicrophoneErrorTitle", "", {{"", "The microphone couldn't start."}}},
    {"onboardingMicrophoneErrorBody", "", {{"", "The microphone couldn't start.\nTry again.\nIf the problem continues, open your desktop's sound settings and check that the right input device is selected and that its level moves when you speak."}}},
    {"onboardingSoundInputSettingsAction", "", {{"", "Open sound input settings"}}},
    {"commonSettingsNotOpenedLabel", "", {{"", "The settings couldn't be opened from here. Open your desktop's settings from its applications menu."}}},
    {"onboardingMicrophonePermissionTitle", "", {{"", "Allow microphone access"}}},
    {"onboardingMicrophonePermissionBody", "", {{"", "Quorbel needs microphone access to hear what you say.\nAllow it in your desktop's privacy settings, under Microphone."}}},
    {"onboardingMicrophoneSettingsAction", "", {{"", "Open microphone settings"}}},
    {"onboardingSpeechPermissionTitle", "", {{"", "Allow speech recognition"}}},
    {"onboardingSpeechPermissionBody", "", {{"", "Quorbel needs speech recognition to check the words you say.\nIt runs on this computer: check that the English speech recognizer (the pocketsphinx-en-us package) is installed."}}},
    {"onboardingSpeechSettingsAction", "", {{"", "Open speech recognition settings"}}},
    {"onboardingSpeechIntroKicker", "dialect:String", {{"dialect=us", "SPEECH RECOGNITION - ENGLISH US"}, {"dialect=other", "SPEECH RECOGNITION - ENGLISH UK"}}},
    {"onboardingSpeechIntroTitle", "", {{"", "Now let's check English speech recognition"}}},
    {"onboardingSpeechIntroBody", "", {{"", "We'll ask you to read a short sentence aloud."}}},
    {"onboardingSpeechStartAction", "", {{"", "Start the recognition test"}}},
    {"onboardingSpeechStartingLabel", "", {{"", "Starting recognition…"}}},
    {"onboardingSpeechListeningKicker", "dialect:String", {{"dialect=us", "LISTENING - ENGLISH US"}, {"dialect=other", "LISTENING - ENGLISH UK"}}},
    {"onboardingSpeechPromptInstruction", "", {{"", "Now say in English:"}}},
    {"onboardingSpeechPromptPhrase", "phrase:String", {{"", "“{phrase}”"}}},
    {"onboardingElapsedSeconds", "seconds:int", {{"", "{seconds}s"}}},
    {"onboardingSpeechSuccessTitle", "", {{"", "Speech recognition works."}}},
    {"onboardingSpeechRecognizedQuoted", "text:String", {{"", "Recognized: “{text}”"}}},
    {"onboardingSpeechContinueAction", "", {{"", "Continue"}}},
    {"onboardingSpeechRecognizedDetail", "text:String", {{"", "Recognized: {text}"}}},
    {"onboardingSpeechNoUtteranceDetail", "", {{"", "Nothing was heard. Read the sentence again, a little louder."}}},
    {"onboardingSpeechUnavailableDetail", "", {{"", "Speech recognition is temporarily unavailable. Try again later."}}},
    {"onboardingSpeechBusyTitle", "", {{"", "Speech recognition is already in use."}}},
    {"onboardingSpeechBusyBody", "", {{"", "Wait a moment, then choose “Try again”."}}},
    {"onboardingSpeechFailedTitle", "", {{"", "Speech couldn't be recognized"}}},
    {"onboardingSpeechUnavailableBody", "", {{"", "Speech recognition isn't available right now.\nTry again. If it keeps failing, check that the pocketsphinx-en-us package is installed."}}},
    {"onboardingDictationEnableTitle", "", {{"", "Install English speech recognition"}}},
    {"onboardingDictationEnableBody", "", {{"", "Speech is recognized on this computer by pocketsphinx. Install its English model, the pocketsphinx-en-us package, with the command below, then check again."}}},
    {"onboardingSpeechSetUpTitle", "variant:String", {{"", "Set up speech recognition for {variant}"}}},
    {"onboardingDictationAddBody", "dialect:String", {{"dialect=us", "Speech is recognized on this computer with an English model, the pocketsphinx-en-us package.\nInstall or reinstall it with the command below, then check again."}, {"dialect=other", "Speech is recognized on this computer with an English model, the pocketsphinx-en-us package, which also serves English UK.\nInstall or reinstall it with the command below, then check again."}}},
    {"onboardingDictationSettingsAction", "", {{"", "Open speech recognition settings"}}},
    {"conversationSpeechSetUpTypingAction", "", {{"", "Continue by typing"}}},
    {"onboardingVoiceListLoadingLabel", "", {{"", "Loading the list of voices"}}},
    {"onboardingSummaryTitle", "dialect:String", {{"dialect=us", "Setup complete - English US"}, {"dialect=other", "Setup complete - English UK"}}},
    {"onboardingSummaryDescription", "", {{"", "Check the items below - everything is ready for your first voice conversation."}}},
    {"onboardingSummaryMicrophoneLabel", "", {{"", "Microphone"}}},
    {"onboardingSummaryReadyValue", "", {{"", "Ready"}}},
    {"onboardingSummaryFinishAction", "", {{"", "Start the conversation"}}},
    {"conversationMessagePlaceholder", "", {{"", "Write a message…"}}},
    {"conversationSendAccessibility", "", {{"", "Send message"}}},
    {"conversationMicPressToSpeakAccessibility", "", {{"", "Press to speak"}}},
    {"conversationAwaitingTranscriptHint", "", {{"", "Waiting for the recognized text…"}}},
    {"conversationMessageSentStatus", "", {{"", "Message sent"}}},
    {"conversationCharacterCounter", "count:int:decimalPattern,max:int:decimalPattern", {{"max=one", "{count} / {max} character"}, {"max=other", "{count} / {max} characters"}}},
    {"conversationMessageTooLongError", "", {{"", "The message is too long - shorten it"}}},
    {"conversationTutorReplyTransportError", "", {{"", "Can't connect to the tutor. Try again."}}},
    {"conversationTutorReplyTimeoutError", "", {{"", "The tutor took too long to answer. Try again."}}},
    {"conversationTutorReplyValidationError", "", {{"", "The tutor can't reply to this message. Edit it or drop it."}}},
    {"conversationTutorReplyPersistenceError", "", {{"", "The tutor's reply couldn't be saved. Try again."}}},
    {"conversationTutorReplyDefaultError", "", {{"", "Couldn't get a reply from the tutor."}}},
    {"conversationEditMessageAction", "", {{"", "Edit message"}}},
    {"conversationSpeechRecognitionError", "", {{"", "Speech couldn't be recognized. Try recording again or type your message."}}},
    {"conversationSpeechConflictError", "", {{"", "Speech recognition is already in use. Wait a moment, then choose “Try again”."}}},
    {"conversationAudioInputBusyError", "", {{"", "Another app is using the microphone. Close the app that is recording or in a call, then record again or type your message."}}},
    {"conversationTranslationError", "", {{"", "The reply couldn't be translated."}}},
    {"conversationClearError", "", {{"", "The conversation couldn't be cleared. Try again."}}},
    {"conversationCorrectionReplayAccessibility", "", {{"", "Listen to the correction"}}},
    {"conversationCorrectionTrainAction", "", {{"", "Practise with the tutor"}}},
    {"conversationFinishAction", "", {{"", "End conversation"}}},
    {"conversationFinishTrainingAction", "", {{"", "End practice"}}},
    {"conversationFinishConfirmTitle", "", {{"", "Do you want to end the conversation with your current tutor?"}}},
    {"conversationFinishConfirmBody", "", {{"", "The history of this conversation will be saved and you can come back to it at any time."}}},
    {"conversationClearAction", "", {{"", "Clear conversation"}}},
    {"conversationClearConfirmTitle", "", {{"", "Do you want to clear the conversation with your current tutor?"}}},
    {"conversationClearConfirmBody", "", {{"", "The history of this conversation will be deleted and you'll start an empty conversation with the same tutor. This doesn't end your learning."}}},
    {"conversationAudioIdleAccessibility", "", {{"", "Conversation audio ready"}}},
    {"conversationVoiceFallbackName", "", {{"", "Voice"}}},
    {"conversationVoicePillAccessibility", "quality:String,voice:String", {{"", "{voice}, speech quality: {quality}"}}},
    {"conversationVariantNote", "variant:String", {{"", "From now on: {variant}"}}},
    {"conversationProfilePopoverAccessibility", "", {{"", "Learner profile"}}},
    {"conversationProfileNameLabel", "", {{"", "Name"}}},
    {"conversationProfileLevelLabel", "", {{"", "Level"}}},
    {"conversationProfileEditNameAction", "", {{"", "Change name"}}},
    {"conversationProfileEditLevelAction", "", {{"", "Change level"}}},
    {"conversationProfileEditAccessibility", "", {{"", "Edit profile"}}},
    {"conversationProfileSaveShortError", "", {{"", "Your details couldn't be saved"}}},
    {"conversationModeLead", "state:String", {{"state=known", "I want to"}, {"state=other", "mode"}}},
    {"conversationModeUnknownValue", "", {{"", "not known yet"}}},
    {"conversationModePillName", "goal:String", {{"goal=vent", "vent"}, {"goal=learn", "learn"}, {"goal=sortThoughts", "sort out my thoughts"}, {"goal=decide", "make a decision"}, {"goal=chat", "chat"}, {"goal=other", "chat"}}},
    {"conversationModeName", "goal:String", {{"goal=vent", "Vent"}, {"goal=learn", "Learn"}, {"goal=sortThoughts", "Sort out my thoughts"}, {"goal=decide", "Make a decision"}, {"goal=chat", "Chat"}, {"goal=other", "Chat"}}},
    {"conversationModeDescription", "goal:String", {{"goal=vent", "The tutor understands how you feel."}, {"goal=learn", "The tutor explains and teaches."}, {"goal=sortThoughts", "The tutor organizes what you say out loud."}, {"goal=decide", "The tutor advises and asks hard questions."}, {"goal=chat", "A relaxed conversation."}, {"goal=other", "A relaxed conversation."}}},
    {"conversationModeChangeAccessibility", "mode:String,state:String", {{"state=known", "Change conversation mode. Current: {mode}"}, {"state=other", "Change conversation mode. Current: not known yet"}}},
    {"conversationModeMenuNote", "", {{"", "Choosing sends the tutor a short message in English. You can also just tell the tutor the same thing."}}},
    {"conversationModeUnknownTopicHint", "", {{"", "The tutor will recognize the mode and topic from your first message."}}},
    {"conversationTopicExpandAccessibility", "topic:String,state:String", {{"state=open", "Topic: {topic}. Collapse topic"}, {"state=other", "Topic: {topic}. Show the whole topic"}}},
    {"conversationTopicChangeAction", "", {{"", "Change topic"}}},
    {"conversationTopicChangeAccessibility", "", {{"", "Change the conversation topic"}}},
    {"conversationTrainingTaskKicker", "", {{"", "PRACTISING A SENTENCE"}}},
    {"conversationTrainingReplayAction", "", {{"", "Hear the model"}}},
    {"conversationTrainingPlaceholder", "", {{"", "Say or type the sentence…"}}},
    {"trainingModeBadge", "", {{"", "PRACTICE"}}},
    {"translationHeading", "", {{"", "Translation to English"}}},
    {"translationLoadingLabel", "", {{"", "Translating…"}}},
    {"bubbleTutorTyping", "", {{"", "Tutor is typing"}}},
    {"recordingHint", "key:String", {{"", "Speak now - press {key} when you're done."}}},
    {"dailyRemainingText", "hours:int,kind:String,minutes:int", {{"kind=exhausted", "Left today: 0 min"}, {"kind=lessThanMinute", "Left today: less than 1 min"}, {"kind=minutes", "Left today: {minutes} min"}, {"kind=hours", "Left today: {hours} h"}, {"kind=hoursAndMinutes", "Left today: {hours} h {minutes} min"}, {"kind=other", "Left today: {hours} h {minutes} min"}}},
    {"dailyRemainingAccessibility", "hours:int,kind:String,minutes:int", {{"kind=exhausted", "Conversation time left today: 0 min"}, {"kind=lessThanMinute", "Conversation time left today: less than 1 min"}, {"kind=minutes", "Conversation time left today: {minutes} min"}, {"kind=hours", "Conversation time left today: {hours} h"}, {"kind=hoursAndMinutes", "Conversation time left today: {hours} h {minutes} min"}, {"kind=other", "Conversation time left today: {hours} h {minutes} min"}}},
    {"dailyLowTimeAnnouncement", "minutes:int", {{"minutes=one", "Less than {minutes} minute of conversation left today."}, {"minutes=other", "Less than {minutes} minutes of conversation left today."}}},
    {"limitNoticePersonalLead", "", {{"", "Today's conversation time is up."}}},
    {"limitNoticePersonalRest", "", {{"", "The limit resets at midnight."}}},
    {"limitNoticeServiceLead", "", {{"", "Conversations are temporarily unavailable today because of high demand."}}},
    {"limitNoticeServiceRest", "", {{"", "Try again tomorrow."}}},
    {"conversationBlockedFieldAccessibility", "", {{"", "Message field unavailable - daily conversation limit"}}},
    {"advertisementLabel", "", {{"", "AD"}}},
    {"advertisementCloseAction", "", {{"", "Close ad"}}},
    {"voiceSelectionEyebrow", "voiceVariantKey:String", {{"voiceVariantKey=usFemale", "FEMALE VOICE - ENGLISH US"}, {"voiceVariantKey=usMale", "MALE VOICE - ENGLISH US"}, {"voiceVariantKey=ukFemale", "FEMALE VOICE - ENGLISH UK"}, {"voiceVariantKey=other", "MALE VOICE - ENGLISH UK"}}},
    {"voiceSelectionTitle", "voiceVariantKey:String", {{"voiceVariantKey=usFemale", "Choose a female voice for English US"}, {"voiceVariantKey=usMale", "Choose a male voice for English US"}, {"voiceVariantKey=ukFemale", "Choose a female voice for English UK"}, {"voiceVariantKey=other", "Choose a male voice for English UK"}}},
    {"voiceSourceNote", "", {{"", "The badge next to a voice shows its speech quality: Enhanced voices sound clearer and more natural than Basic voices, which sound robotic.\nThe list shows the voices installed on this computer, so the quality depends on them, not on the app."}}},
    {"voiceSelectionGlobalNote", "voiceVariantKey:String", {{"voiceVariantKey=usFemale", "This choice is saved for the whole app for the female voice and English US."}, {"voiceVariantKey=usMale", "This choice is saved for the whole app for the male voice and English US."}, {"voiceVariantKey=ukFemale", "This choice is saved for the whole app for the female voice and English UK."}, {"voiceVariantKey=other", "This choice is saved for the whole app for the male voice and English UK."}}},
    {"voiceScrollHint", "", {{"", "Scroll the list to see all voices"}}},
    {"voiceListenNote", "", {{"", "Click a voice to hear a sample. Confirm your choice with the button below."}}},
    {"voiceConfirmAction", "", {{"", "Use this voice"}}},
    {"voiceMissingHeading", "voiceVariantKey:String", {{"voiceVariantKey=usFemale", "No female voice for English US on this computer"}, {"voiceVariantKey=usMale", "No male voice for English US on this computer"}, {"voiceVariantKey=ukFemale", "No female voice for English UK on this computer"}, {"voiceVariantKey=other", "No male voice for English UK on this computer"}}},
    {"voiceMissingNoFallbackBody", "gender:String", {{"gender=female", "This computer has no female English voice installed.\nInstall one with the steps below.\nWhen you come back to the app, the list will refresh on its own."}, {"gender=other", "This computer has no male English voice installed.\nInstall one with the steps below.\nWhen you come back to the app, the list will refresh on its own."}}},
    {"voiceGroupHeading", "group:String", {{"group=enUS", "English US voices"}, {"group=enGB", "English UK voices"}, {"group=enAU", "English Australia voices"}, {"group=enIE", "English Ireland voices"}, {"group=enIN", "English India voices"}, {"group=enZA", "English South Africa voices"}, {"group=enScotland", "English Scotland voices"}, {"group=other", "{group} voices"}}},
    {"voiceGroupHeadingAvailable", "", {{"", "Available voices"}}},
    {"voiceDownloadGroupHeading", "", {{"", "Not installed on this computer"}}},
    {"voiceDownloadGroupNote", "", {{"", "These voices aren't installed on this computer yet, so you can't choose them here. Each one comes free with the package named next to it."}}},
    {"voiceDownloadHowToAction", "", {{"", "Show me how"}}},
    {"voiceNotInstalledLabel", "", {{"", "Not installed"}}},
    {"voicePreviewPlaying", "", {{"", "Playing"}}},
    {"voicePreviewStartingLabel", "", {{"", "Starting…"}}},
    {"voiceSampleUnavailableError", "", {{"", "This voice isn't installed on this computer - choose another one."}}},
    {"voiceSampleNotConfirmedError", "", {{"", "The speech synthesizer didn't confirm that the sample started. Try again."}}},
    {"voiceSampleFailedError", "", {{"", "The sample couldn't be played. Try again."}}},
    {"voiceSampleReplayAction", "", {{"", "Play again"}}},
    {"voiceQualityName", "quality:String", {{"quality=premium", "Premium"}, {"quality=enhanced", "Enhanced"}, {"quality=other", "Basic"}}},
    {"voiceQualityAccessibility", "quality:String", {{"quality=premium", "Speech quality: Premium"}, {"quality=enhanced", "Speech quality: Enhanced"}, {"quality=other", "Speech quality: Basic"}}},
    {"voiceQualityNamesNote", "", {{"", "The libflite1 package contains the Flite voices, which are Enhanced; the espeak-ng voices already installed are Basic."}}},
    {"voiceBasicConsentText", "", {{"", " is a Basic voice and may sound robotic. This is how the espeak-ng voices sound; it doesn't depend on the app. Enhanced voices sound clearer and more natural."}}},
    {"voiceBasicConsentCheckboxLabel", "", {{"", "I choose the Basic voice"}}},
    {"voiceBetterDownloadLinkLabel", "", {{"", "How to install a better voice"}}},
    {"voiceDownloadCalloutTitleCollapsed", "", {{"", "Install better voices"}}},
    {"voiceDownloadCalloutTitleExpanded", "", {{"", "How to install better voices"}}},
    {"voiceDownloadCalloutHintCollapsed", "", {{"", "Enhanced voices sound clearer and more natural than Basic ones, and they're free."}}},
    {"voiceDownloadCalloutHintExpanded", "", {{"", "They're free, and one command in a terminal installs them."}}},
    {"voiceDownloadStep1Caption", "", {{"", "Open a terminal: search your applications for “Terminal”."}}},
    {"voiceDownloadStep2Caption", "", {{"", "Type the command below, or copy it and paste it with Ctrl+Shift+V (or right-click, Paste), then press Enter."}}},
    {"voiceDownloadStep3Caption", "", {{"", "When you're asked for a password, type it and press Enter. Nothing shows while you type it."}}},
    {"voiceDownloadStep4Caption", "", {{"", "Come back here. The new voices will appear in the list on their own."}}},
    {"voiceDownloadStepNumbered", "text:String,number:int", {{"", "{number}. {text}"}}},
    {"voiceCopyCommandAction", "", {{"", "Copy command"}}},
    {"commonCommandCopiedLabel", "", {{"", "Copied"}}},
    {"commonCommandWithoutSudoNote", "", {{"", "If the terminal mentions the sudoers file, or says that sudo is not found, use this command instead and type the root (administrator) password:"}}},
    {"commonTerminalCommandHowTo", "", {{"", "Type the command in a terminal (search your applications for “Terminal”), or copy it and paste it there with Ctrl+Shift+V (or right-click, Paste), then press Enter. When you're asked for a password, type it and press Enter; nothing shows while you type it."}}},
    {"voiceRecheckNotInstalledLabel", "", {{"", "Still not installed"}}},
    {"speechRecheckNotInstalledLabel", "", {{"", "Still not installed"}}},
    {"voiceFliteAwbDetail", "", {{"", "Scottish speaker, American pronunciation"}}},
    {"voiceEngineUnusableHeading", "engine:String", {{"", "The {engine} voices can't be used right now"}}},
    {"voiceEngineUnusableBody", "", {{"", "Their data on this computer is damaged or missing, so the tutor can't use them to speak.\nReinstall them with the command below, then quit Quorbel and start it again.\nUntil then, you can practise by typing."}}},
    {"voiceEngineUnusableBodyWithoutTyping", "", {{"", "Their data on this computer is damaged or missing, so the tutor can't use them to speak.\nReinstall them with the command below, then quit Quorbel and start it again."}}},
    {"voiceUnusableHeading", "count:int,voices:String", {{"count=one", "The voice {voices} can't be used right now"}, {"count=other", "The voices {voices} can't be used right now"}}},
    {"voiceUnusableBody", "count:int", {{"count=one", "Its data on this computer is damaged, so the tutor can't use it to speak.\nReinstall it with the command below, then quit Quorbel and start it again.\nUntil then, you can choose another voice below or practise by typing."}, {"count=other", "Their data on this computer is damaged, so the tutor can't use them to speak.\nReinstall them with the command below, then quit Quorbel and start it again.\nUntil then, you can choose another voice below or practise by typing."}}},
    {"voiceUnusableBodyWithoutTyping", "count:int", {{"count=one", "Its data on this computer is damaged, so the tutor can't use it to speak.\nReinstall it with the command below, then quit Quorbel and start it again.\nUntil then, you can choose another voice below."}, {"count=other", "Their data on this computer is damaged, so the tutor can't use them to speak.\nReinstall them with the command below, then quit Quorbel and start it again.\nUntil then, you can choose another voice below."}}},
    {"voicePractiseByTypingAction", "", {{"", "Practise by typing"}}},
    {"dialectSelectionKicker", "", {{"", "FIRST STEP"}}},
    {"dialectSelectionTitle", "", {{"", "Which English do you want to learn now?"}}},
    {"dialectSelectionDescription", "", {{"", "This setting applies to the whole app, whichever tutor you choose.\nYou can change it at any time."}}},
    {"dialectOptionAmericanEnglish", "", {{"", "English US"}}},
    {"dialectOptionBritishEnglish", "", {{"", "English UK"}}},
    {"variantMenuNeedsConfigurationBadge", "", {{"", "Needs setup"}}},
    {"gateHeading", "count:int,dialect:String", {{"dialect=us,count=zero", "English US still needs one thing"}, {"dialect=us,count=one", "English US still needs one thing"}, {"dialect=us,count=other", "English US still needs a few things"}, {"dialect=other,count=zero", "English UK still needs one thing"}, {"dialect=other,count=one", "English UK still needs one thing"}, {"dialect=other,count=other", "English UK still needs a few things"}}},
    {"gateBody", "dialect:String", {{"dialect=us", "Before you start a conversation in English US, just finish the missing items below.\nYou don't need to test the microphone again."}, {"dialect=other", "Before you start a conversation in English UK, just finish the missing items below.\nYou don't need to test the microphone again."}}},
    {"gateStayAction", "dialect:String", {{"dialect=us", "Stay with English US"}, {"dialect=other", "Stay with English UK"}}},
    {"gateConfigureAction", "", {{"", "Set up now"}}},
    {"speechMismatchTitle", "", {{"", "The sentence couldn't be confirmed."}}},
    {"speechMismatchExpectedLine", "text:String", {{"", "Expected: {text}"}}},
    {"speechMismatchExpectedLabel", "", {{"", "Expected:"}}},
    {"speechMismatchRecognizedLabel", "", {{"", "Recognized:"}}},
    {"speechMismatchRetryAction", "", {{"", "Try again"}}},
    {"audioLevelMeterAccessibility", "count:int", {{"count=one", "Microphone level: {count} reading"}, {"count=other", "Microphone level: {count} readings"}}},
    {"tutorNameBastianKettridge", "", {{"", "Bastian Kettridge"}}},
    {"tutorStyleBastianKettridge", "", {{"", "Inventor"}}},
    {"tutorPerspectiveBastianKettridge", "", {{"", "Treats your situation like a project - looks for what can be built, tested in practice and improved."}}},
    {"tutorNameGretaLindqvist", "", {{"", "Greta Lindqvist"}}},
    {"tutorStyleGretaLindqvist", "", {{"", "Researcher"}}},
    {"tutorPerspectiveGretaLindqvist", "", {{"", "Separates facts from fears - asks what you know, what you only assume, and how to check it."}}},
    {"tutorNameAmbroseTellwick", "", {{"", "Ambrose Tellwick"}}},
    {"tutorStyleAmbroseTellwick", "", {{"", "Detective"}}},
    {"tutorPerspectiveAmbroseTellwick", "", {{"", "Spots the detail in your story that doesn't fit, and reads from small clues what is really going on."}}},
    {"tutorNameNefira", "", {{"", "Nefira"}}},
    {"tutorStyleNefira", "", {{"", "Ruler and strategist"}}},
    {"tutorPerspectiveNefira", "", {{"", "Sees things like a ruler - who holds the power, whom to ally with, when to make a move and at what price."}}},
    {"tutorNameJonasWetterling", "", {{"", "Jonas Wetterling"}}},
    {"tutorStyleJonasWetterling", "", {{"", "A new perspective"}}},
    {"tutorPerspectiveJonasWetterling", "", {{"", "Turns your point of view around - shows how things look when you are not at the centre."}}},
    {"tutorNameImogenAshcombe", "", {{"", "Imogen Ashcombe"}}},
    {"tutorStyleImogenAshcombe", "", {{"", "Two voices"}}},
    {"tutorPerspectiveImogenAshcombe", "", {{"", "Hears two voices in your decision - dream and reason - and helps you join them, not choose."}}},
    {"tutorNameOsricTallemand", "", {{"", "Osric Tallemand"}}},
    {"tutorStyleOsricTallemand", "", {{"", "Teacher of character"}}},
    {"tutorPerspectiveOsricTallemand", "", {{"", "Asks what kind of person this choice makes you and what you owe the people close to you."}}},
    {"tutorNameClaraWhitcombe", "", {{"", "Clara Whitcombe"}}},
    {"tutorStyleClaraWhitcombe", "", {{"", "Observer"}}},
    {"tutorPerspectiveClaraWhitcombe", "", {{"", "With irony and warmth, shows what people say and what they think - and where you fool yourself."}}},
    {"tutorNamePercivalDunmore", "", {{"", "Percival Dunmore"}}},
    {"tutorStylePercivalDunmore", "", {{"", "Passions"}}},
    {"tutorPerspectivePercivalDunmore", "", {{"", "Asks what you truly want and feel - sees love, ambition, jealousy and fear in your situation."}}},
    {"tutorNameRuthBrennick", "", {{"", "Ruth Brennick"}}},
    {"tutorStyleRuthBrennick", "", {{"", "Explorer"}}},
    {"tutorPerspectiveRuthBrennick", "", {{"", "Asks where your map ends - helps you prepare well and dare to face the unknown."}}},
    {"tutorNameGarrickFenwold", "", {{"", "Garrick Fenwold"}}},
    {"tutorStyleGarrickFenwold", "", {{"", "Outlaw protector"}}},
    {"tutorPerspectiveGarrickFenwold", "", {{"", "Sees through justice and loyalty - who loses out, who has power over you, who stands by you."}}},
    {"tutorNameMillyOfTamberlee", "", {{"", "Milly of Tamberlee"}}},
    {"tutorStyleMillyOfTamberlee", "", {{"", "Common sense"}}},
    {"tutorPerspectiveMillyOfTamberlee", "", {{"", "Looks for the simplest step and shows that you already have within you what you're searching for far away."}}},
    {"tutorPerspectiveDefault", "", {{"", "A curious conversation partner who helps you see the topic from a new angle."}}},
    {"tutorSelectionHeading", "", {{"", "Choose your tutor"}}},
    {"tutorSelectionSubtitle", "", {{"", "Each one leads the conversation in their own way - pick the one you feel most comfortable with."}}},
    {"tutorSelectionSaveError", "", {{"", "Your choice couldn't be saved. Try again."}}},
    {"tutorCardStartAction", "", {{"", "Start talking"}}},
    {"tutorCardContinueAction", "", {{"", "Continue conversation"}}},
    {"tutorCardContinueAccessibility", "name:String", {{"", "{name} - continue conversation"}}},
    {"tutorCardLastUsedBadge", "", {{"", "RECENT"}}},
    {"profileNameFieldAccessibility", "", {{"", "Type your name"}}},
    {"profileAnswerPlaceholder", "", {{"", "Answer in English, e.g. “My name is Emma”…"}}},
    {"profileClearAction", "", {{"", "Clear"}}},
    {"profileSendAction", "", {{"", "Send"}}},
    {"profileSendNameAccessibility", "", {{"", "Send your name"}}},
    {"profileRecordNameAccessibility", "", {{"", "Record your name"}}},
    {"profileStartRecordingAccessibility", "", {{"", "Start recording"}}},
    {"profileRerecordAction", "", {{"", "Record again"}}},
    {"profileListeningLabel", "", {{"", "Listening…"}}},
    {"profileProcessingLabel", "", {{"", "Turning what you said into text…"}}},
    {"profileRecognizingAccessibility", "", {{"", "Recognizing speech"}}},
    {"profileRecognitionInProgressAccessibility", "", {{"", "Speech recognition in progress"}}},
    {"profileComposerIdleHint", "", {{"", "Press the microphone and speak - or type in the field next to it."}}},
    {"profileComposerReviewHint", "", {{"", "Check the text before sending - you can correct it or record it again."}}},
    {"profileTranslateAction", "", {{"", "Translate"}}},
    {"profileNameParseError", "", {{"", "Your name couldn't be read. Type just your name or a full sentence and try again."}}},
    {"profileSaveError", "", {{"", "Your details couldn't be saved. Try again."}}},
    {"profileSpeechRecognitionError", "", {{"", "Speech couldn't be recognized. Try recording again."}}},
    {"profileLevelLegendIntro", "", {{"", "The level changes the style and complexity of the conversation, not its topic - you can talk about anything at any level."}}},
    {"profileLevelLegendBeginner", "level:String", {{"", "{level} - short sentences, simple words and more hints."}}},
    {"profileLevelLegendElementary", "level:String", {{"", "{level} - simple conversation in full sentences."}}},
    {"profileLevelLegendIntermediate", "level:String", {{"", "{level} - natural conversation and deeper questions."}}},
    {"profileLevelLegendAdvanced", "level:String", {{"", "{level} - complex language, opinions, arguments and nuance."}}},
    {"commonBack", "", {{"", "Back"}}},
    {"commonBackAccessibility", "", {{"", "← Back"}}},
    {"commonCancel", "", {{"", "Cancel"}}},
    {"commonRetry", "", {{"", "Try again"}}},
    {"commonRecheck", "", {{"", "Check again"}}},
    {"commonListen", "", {{"", "Listen"}}},
    {"commonStopRecording", "", {{"", "Stop recording"}}},
    {"commonCheckedState", "", {{"", "checked"}}},
    {"commonUncheckedState", "", {{"", "unchecked"}}},
    {"commonInactiveState", "", {{"", "dimmed"}}},
    {"commonSpeechRecognitionWithDialect", "dialect:String", {{"dialect=us", "Speech recognition - English US"}, {"dialect=other", "Speech recognition - English UK"}}},
    {"commonVoiceFemaleWithDialect", "dialect:String", {{"dialect=us", "Female voice - English US"}, {"dialect=other", "Female voice - English UK"}}},
    {"commonVoiceMaleWithDialect", "dialect:String", {{"dialect=us", "Male voice - English US"}, {"dialect=other", "Male voice - English UK"}}},
    {"stepperVariant", "", {{"", "Variant"}}},
    {"stepperMicrophone", "", {{"", "Microphone"}}},
    {"stepperSpeechRecognition", "", {{"", "Speech recognition"}}},
    {"stepperFemaleVoice", "", {{"", "Female voice"}}},
    {"stepperMaleVoice", "", {{"", "Male voice"}}},
    {"stepperSummary", "", {{"", "Summary"}}},
    {"welcomeHeadline", "", {{"", "Learn a language <em>just\nby talking</em>"}}},
    {"welcomeSubtitle", "", {{"", "Quorbel teaches through natural conversations with a personal tutor -\nno lessons, no tests, no pressure."}}},
    {"welcomeStartAction", "", {{"", "Start talking"}}},
    {"welcomeStartAccessibilityLabel", "", {{"", "Choose a tutor"}}},
    {"startupApplicationStarting", "", {{"", "Starting the app…"}}},
    {"startupLoadingData", "", {{"", "Loading app data…"}}},
    {"startupFailure", "error:String", {{"", "The app could not start: {error}"}}},
    {"appWordmark", "", {{"", "QUORBEL"}}},
    {"productWorkAreaAccessibility", "", {{"", "Product work area"}}},
    };
    // Returning a reference is sound because the static lives until the program ends. Callers can
    // loop over the rows and keep pointers into them, and the names and texts themselves are
    // string literals.
    return members;
}

// Writes a loaded member's parameters in the notation of ExpectedMember::parameters, in the order
// the loader holds them. That need not be the order in which the text inserts them:
// voiceDownloadStepNumbered lists text before number, while its text begins with {number}. A
// member without placeholders gives an empty string, which matches the "" of a fixed text.
std::string parametersOf(const MemberDefinition& member) {
    std::string text;
    for (const Placeholder& p : member.placeholders) {
        // The separator depends on what has been collected so far: the first parameter finds text
        // empty and gets no comma, later ones do. For the character counter this builds
        // count:int:decimalPattern and then appends ,max:int:decimalPattern. An empty format drops
        // its colon as well, giving seconds:int and not seconds:int: with a trailing colon. The
        // parentheses are needed, because without them the rest of the sum would belong to the
        // else branch of the conditional and the first parameter would vanish.
        text += (text.empty() ? "" : ",") + p.name + ":" + p.type + (p.format.empty() ? "" : ":" + p.format);
    }
    return text;
}

// Writes the path of cases that leads to one variant, in the notation of the keys in
// ExpectedMember::texts. The pairs are taken in the order the variant holds them, and the table
// expects the outer choice first. A variant reached without any choice gives an empty string, so a
// fixed text and a text that only inserts parameters both match a row keyed "".
std::string choicesOf(const MessageVariant& variant) {
    std::string text;
    for (const auto& [argument, key] : variant.choices) {
        // For a nested message the first pass gives dialect=us and the second appends ,count=zero.
        // The key is the parser's normalised one: a plural case written as =0 in the data appears
        // here as zero, so the table never uses the = form of a plural key.
        text += (text.empty() ? "" : ",") + argument + "=" + key;
    }
    return text;
}

// Holds one loaded catalogue for the whole suite instead of loading the data directory again for
// each test. GoogleTest creates a new fixture object per test, so the shared result has to be
// static. The tests only read it; a test that changed it would make the outcome of the others
// depend on the order they run in.
class EnglishCatalogueDataTest : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the suite, and finds it by its exact
    // name and static signature. Under a different name it would simply not be called, and load_
    // would still be null when the tests dereference it.
    static void SetUpTestSuite() {
        // The directory comes from a macro that has to be defined when this file is compiled.
        // Errors in the data are not checked here: they stay in the result, where
        // LoadsWithoutErrors reports them, and the other tests still run on whatever was loaded.
        // When several tests fail together, the load errors are therefore the ones to read first.
        load_ = new CatalogueLoad(loadCatalogueDirectory(QUORBEL_L10N_DATA_DIR));
    }
    // Called once, after the last test of the suite has finished, so no test can still be using
    // the catalogue when it is deleted.
    static void TearDownTestSuite() {
        delete load_;
        // Clearing the pointer keeps it from dangling after the delete. The suite can be set up
        // again in the same process, for example with --gtest_repeat, and each round then starts
        // from null and gets its own load.
        load_ = nullptr;
    }

    // Owned by the suite: set in SetUpTestSuite, deleted in TearDownTestSuite, and valid only
    // between the two. Pointers the tests take from the catalogue, such as the English locale or a
    // member, point into this object and must not outlive it.
    static CatalogueLoad* load_;
};

// The class only declares the static member, so it needs this one definition to link. It starts as
// null and stays so until the suite is set up, which means no data is read during static
// initialisation.
CatalogueLoad* EnglishCatalogueDataTest::load_ = nullptr;

// Passes only when the loader reported nothing at all. The load covers the whole directory, so a
// fault in another locale's file fails this test too, even though the other tests of the suite
// look at English alone.
TEST_F(EnglishCatalogueDataTest, LoadsWithoutErrors) {
    for (const std::string& error : load_->errors) {
        // ADD_FAILURE records a failure without leaving the test, so each load error shows up as a
        // failure of its own and one run lists them all. With an empty error list the loop body
        // never runs and the test passes.
        ADD_FAILURE() << error;
    }
}

// Compares names only; parameters and texts are left to EveryTextEqualsTheProductText. Going
// through the names in both directions matters, because equal totals could hide a rename: one
// member missing and one added would still make 290. The position of a member in the data is not
// checked.
TEST_F(EnglishCatalogueDataTest, HasEveryMemberAndNoOther) {
    // A set drops repeats, which makes the size check below catch a row entered twice: 290 rows
    // with one name repeated leave 289 names. It also gives a quick lookup by name and lists
    // differences in alphabetical order.
    std::set<std::string> expected;
    // Counts the rows that take parameters, as opposed to fixed texts. It is counted per row, not
    // per name, so a repeated row would be counted again here although the set ignores it.
    std::size_t messages = 0;
    for (const ExpectedMember& member : expectedEnglish()) {
        expected.insert(member.name);
        // parameters is a plain character pointer, so it is wrapped in a string to ask whether it
        // is empty; comparing the pointer with "" would compare addresses. A row with
        // dialect:String adds 1, a row with "" adds 0.
        messages += std::string(member.parameters).empty() ? 0 : 1;
    }
    // Checks the table itself before using it. If the table is short or has a repeated name, the
    // comparisons below would blame the data for a mistake made here, so ASSERT ends the test at
    // this point. A new member means a new row and a higher number.
    ASSERT_EQ(expected.size(), 290u);
    // A second check on the table: 50 rows with parameters leave 240 fixed texts. It notices a row
    // whose parameters were emptied or filled in by mistake while the number of names stayed the
    // same. A mismatch does not stop the test, because the name comparison below does not depend
    // on it.
    EXPECT_EQ(messages, 50u);

    // Collected from the loaded members, again as a set. A member held twice by the catalogue
    // would collapse into one name here, so this test says nothing about repeats in the data; the
    // loader reports repeated keys as errors of their own.
    std::set<std::string> actual;
    for (const MemberDefinition& member : load_->catalogue.members) {
        actual.insert(member.name);
    }
    // First direction: a name in the table that the data lacks. The check is made per name, not on
    // the two sets as a whole, so the failure names the missing member directly and the loop goes
    // on to find the rest.
    for (const std::string& name : expected) {
        EXPECT_TRUE(actual.contains(name)) << name << " is missing from the English data";
    }
    // Second direction: a name in the data that the table lacks. This is what fails when a member
    // is added to the data alone. A renamed member shows up in both loops, under its old name in
    // the first and its new name in this one.
    for (const std::string& name : actual) {
        EXPECT_TRUE(expected.contains(name)) << name << " is not a member of the catalogue";
    }
}

// Walks the table and compares each row with the loaded member of the same name: first the
// parameter list, then the texts of its cases. Members that exist only in the data are not seen
// here, since the table drives the loop; HasEveryMemberAndNoOther catches those. Failures are not
// fatal inside the loop, so one run shows every row that differs.
TEST_F(EnglishCatalogueDataTest, EveryTextEqualsTheProductText) {
    // The lookup gives a pointer into the shared catalogue, so nothing is copied and nothing has
    // to be freed. It is fetched once before the loop, because the locale is the same for every
    // row.
    const LocaleData* english = load_->catalogue.locale("en");
    // The loop dereferences this pointer for each row, so a catalogue without English has to end
    // the test here. An EXPECT would record the failure and then go on to crash on the null
    // pointer.
    ASSERT_NE(english, nullptr);
    for (const ExpectedMember& expected : expectedEnglish()) {
        // Adds the member's name to any failure reported until the end of this pass of the loop.
        // The checks below print only parameters, cases or the word missing, so without the trace
        // a failure would not tell which member it belongs to.
        SCOPED_TRACE(expected.name);
        // A member is stored in two places: the definition carries the name and the placeholders
        // with their types, and the entry of a locale carries the parsed text. Both are needed for
        // one row, so both are looked up by the same name.
        const MemberDefinition* member = load_->catalogue.member(expected.name);
        const LocaleEntry* entry = english->find(expected.name);
        // Either lookup can come back null, for instance when a row has been added to the table
        // but not to the data. Both pointers are dereferenced below, so the row is given up if
        // even one of them is missing.
        if (!member || !entry) {
            ADD_FAILURE() << "missing";
            // Moves on to the next row, unlike the ASSERT on the locale above: one missing member
            // says nothing about the others, and their texts are still worth comparing in the same
            // run.
            continue;
        }
        // Compares content, not addresses, because the left side is a std::string. Names, types,
        // formats and order must agree: hours:int,kind:String,minutes:int differs from the same
        // three in another order. A mismatch here does not skip the comparison of the texts.
        EXPECT_EQ(parametersOf(*member), expected.parameters);
        // Holds owned strings, since choicesOf returns a temporary that would be gone after the
        // statement if only a pointer to it were kept.
        std::vector<std::pair<std::string, std::string>> actual;
        // messageVariants flattens the parsed message into one complete text per path through its
        // choices, so nested messages need no special handling here. A fixed text gives a single
        // variant with no choices, stored as an empty key with the text. voiceQualityName gives
        // three, for premium, enhanced and other, in that order.
        for (const MessageVariant& variant : messageVariants(entry->pattern)) {
            actual.emplace_back(choicesOf(variant), variant.text);
        }
        // The row's pairs hold character pointers, and comparing those would compare addresses.
        // Copying them into strings gives both sides the same type, so the vectors can be compared
        // by content and GoogleTest can print them in readable form.
        std::vector<std::pair<std::string, std::string>> wanted;
        for (const auto& [choices, text] : expected.texts) {
            wanted.emplace_back(choices, text);
        }
        // Compares the two lists as a whole, so the number of cases, their order, their keys and
        // their texts must all agree. For onboardingSummaryTitle that means dialect=us first and
        // dialect=other second, each with its exact text. A case added to the data without a row
        // here fails even if the remaining texts are right, and so does a swap of two cases. On
        // failure both full lists are printed under the member's name from the trace.
        EXPECT_EQ(actual, wanted);
    }
}

}  // namespace
}  // namespace quorbel::l10n_tool

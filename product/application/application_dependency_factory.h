#pragma once

#include "foundation/async/future.h"
#include "foundation/channels/channel_registry.h"
#include "foundation/errors/errors.h"
#include "product/l10n/locale_id.h"
#include "product/state/application_state_store.h"
#include "product/state/persistent_data_mode.h"

#include <QString>

#include <memory>
#include <optional>

namespace quorbel {

class AppVersionSource;
class AudioPermissions;
class ConversationService;
class DailyUsageLimit;
class DeviceIdentifierSource;
class FileQuestionParagraphGuardDiagnosticStore;
class FileTutorCorrectionGuardDiagnosticStore;
class HttpQualityEventClient;
class LanguageModelSelection;
class LanguageVariantService;
class MacosVoiceCatalogHandoffDiagnosticsAdapter;
class Microphone;
class OnboardingService;
class PermissionRecoveryController;
class ProfileExtractionFailureDiagnosticStore;
class ProfileService;
class QualityEventSink;
class SpeechInputService;
class SpeechOutputService;
class SpeechRecognition;
class SpeechRecognitionFailureDiagnosticStore;
class SpeechSynthesis;
class SystemVoiceCatalog;
class TranscriptRepairDiagnosticStore;
class TutorReplyFailureDiagnosticStore;
class VoiceCatalogService;
class VoiceSelectionService;
class WorkerLanguageModelApi;

// A member that the composition assigns exactly once; a second assignment is a StateError naming
// the member, and reading it unassigned is one too.
template <class T>
class WriteOnce {
public:
    explicit WriteOnce(const char* name) : name_(name) {}
    void set(std::shared_ptr<T> value) {
        if (value_) {
            throw StateError(QStringLiteral("Field '%1' has already been initialized.").arg(QLatin1String(name_)));
        }
        value_ = std::move(value);
    }
    const std::shared_ptr<T>& get() const {
        if (!value_) {
            throw StateError(QStringLiteral("Field '%1' has not been initialized.").arg(QLatin1String(name_)));
        }
        return value_;
    }
    bool isSet() const { return value_ != nullptr; }

private:
    const char* name_;
    std::shared_ptr<T> value_;
};

// The composition root: builds, once per run, every platform adapter, client, diagnostic store and
// service, and owns them for the whole run. No other part constructs these objects. Nothing is
// loaded and no channel method is called while composing: the screen host loads the state and
// refreshes the voice catalogue, and the services use the channels when they need them.
class ApplicationDependencyFactory {
public:
    // Everything the composition builds before the factory itself, in the order it builds it.
    struct Parts {
        std::shared_ptr<ApplicationStateStore> stateStore;
        std::shared_ptr<DeviceIdentifierSource> deviceIdentifier;
        std::shared_ptr<AppVersionSource> appVersion;
        std::shared_ptr<HttpQualityEventClient> qualityEvents;
        std::shared_ptr<TutorReplyFailureDiagnosticStore> tutorReplyFailureStore;  // reporting
        std::shared_ptr<ProfileExtractionFailureDiagnosticStore> profileExtractionStore;
        std::shared_ptr<TranscriptRepairDiagnosticStore> transcriptRepairStore;
        std::shared_ptr<FileTutorCorrectionGuardDiagnosticStore> correctionGuardStore;
        std::shared_ptr<FileQuestionParagraphGuardDiagnosticStore> questionParagraphGuardStore;
        std::shared_ptr<SpeechRecognitionFailureDiagnosticStore> speechRecognitionFailureStore;  // reporting
        std::shared_ptr<SystemVoiceCatalog> systemVoiceCatalog;
        std::shared_ptr<LanguageModelSelection> languageModelSelection;
        std::shared_ptr<DailyUsageLimit> dailyUsageLimit;
        std::shared_ptr<WorkerLanguageModelApi> languageModelApi;
        std::shared_ptr<AudioPermissions> audioPermissions;
        std::shared_ptr<Microphone> microphone;
        std::shared_ptr<SpeechRecognition> speechRecognition;
        std::shared_ptr<SpeechSynthesis> speechSynthesis;
        std::shared_ptr<MacosVoiceCatalogHandoffDiagnosticsAdapter> voiceHandoffDiagnostics;
    };

    // The model every language-model request names unless a later choice changes it.
    static const QString defaultModelId;

    // Composes the run's services over the channels of `registry`, with the product's files in
    // `dataDirectory` (the application support folder followed by "/Quorbel"). Fails when a
    // constructor fails: an invalid worker URL is an ArgumentError "Invalid Worker URL". The
    // quality event client is installed in the error reporter as soon as it exists.
    static std::shared_ptr<ApplicationDependencyFactory> compose(
        const QString& dataDirectory, PersistentDataMode persistentDataMode = PersistentDataMode::defaultData,
        ChannelRegistry& registry = ChannelRegistry::shared());

    // The same in the product folder of the platform's application support directory; fails
    // (FileSystemError) when there is none.
    static Future<std::shared_ptr<ApplicationDependencyFactory>> createForMacOS(
        PersistentDataMode persistentDataMode = PersistentDataMode::defaultData);

    explicit ApplicationDependencyFactory(Parts parts);
    ~ApplicationDependencyFactory();
    ApplicationDependencyFactory(const ApplicationDependencyFactory&) = delete;
    ApplicationDependencyFactory& operator=(const ApplicationDependencyFactory&) = delete;

    // Hands the learner's interface locale to the worker client; called once, right after
    // composition, before anything sends a request.
    void useLearnerLanguage(const LocaleId& locale);

    const std::shared_ptr<ApplicationStateStore>& stateStore() const { return parts_.stateStore; }
    const std::shared_ptr<AudioPermissions>& audioPermissions() const { return parts_.audioPermissions; }
    const std::shared_ptr<Microphone>& microphone() const { return parts_.microphone; }
    const std::shared_ptr<SpeechRecognition>& speechRecognition() const { return parts_.speechRecognition; }
    const std::shared_ptr<MacosVoiceCatalogHandoffDiagnosticsAdapter>& voiceHandoffDiagnostics() const {
        return parts_.voiceHandoffDiagnostics;
    }
    const std::shared_ptr<WorkerLanguageModelApi>& languageModelApi() const { return parts_.languageModelApi; }
    const std::shared_ptr<LanguageModelSelection>& languageModelSelection() const {
        return parts_.languageModelSelection;
    }
    const std::shared_ptr<VoiceCatalogService>& voiceCatalogService() const { return voiceCatalogService_; }
    const std::shared_ptr<VoiceSelectionService>& voiceSelectionService() const {
        return voiceSelectionService_.get();
    }
    const std::shared_ptr<SpeechInputService>& speechInputService() const { return speechInputService_.get(); }
    const std::shared_ptr<SpeechOutputService>& speechOutputService() const { return speechOutputService_; }
    const std::shared_ptr<ProfileService>& profileService() const { return profileService_; }
    const std::shared_ptr<LanguageVariantService>& languageVariantService() const {
        return languageVariantService_.get();
    }
    const std::shared_ptr<DailyUsageLimit>& dailyUsageLimit() const { return parts_.dailyUsageLimit; }

    const std::shared_ptr<PermissionRecoveryController>& permissionRecoveryController() const {
        return permissionRecoveryController_.get();
    }
    const std::shared_ptr<OnboardingService>& onboardingService() const { return onboardingService_.get(); }
    // The one conversation service of the run; every conversation screen asks it for its sessions.
    const std::shared_ptr<ConversationService>& conversationService() const { return conversationService_.get(); }

    // The end of the run, before the loop goes away: stops speech output and any recognition, lets
    // go of the voice watch, then waits for every queued write of the state store and of the
    // diagnostic journals. Never fails. The caller bounds the wait.
    Future<void> shutDown();
    // The very end of the run, once shutDown has drained the writes and the loop will not run
    // again: every request still in flight to the worker (replies, translations, quality events)
    // is aborted and its connection closed now, so that the work waiting for it is released with
    // the loop instead of waiting for an answer for ever. Done after the drain rather than in it:
    // resumed while the loop still ran, that work would take the quit for a failure, retrying and
    // recording it.
    void abortRequestsInFlight();

private:
    Parts parts_;
    std::shared_ptr<VoiceCatalogService> voiceCatalogService_;
    WriteOnce<VoiceSelectionService> voiceSelectionService_{"voiceSelectionService"};
    WriteOnce<SpeechInputService> speechInputService_{"speechInputService"};
    std::shared_ptr<SpeechOutputService> speechOutputService_;
    std::shared_ptr<ProfileService> profileService_;
    WriteOnce<LanguageVariantService> languageVariantService_{"languageVariantService"};
    WriteOnce<PermissionRecoveryController> permissionRecoveryController_{"permissionRecoveryController"};
    WriteOnce<OnboardingService> onboardingService_{"onboardingService"};
    WriteOnce<ConversationService> conversationService_{"conversationService"};
    bool shutDownStarted_ = false;
};

}  // namespace quorbel

#include "product/application/application_dependency_factory.h"

#include "foundation/async/background_work.h"
#include "foundation/files/application_data_directory.h"
#include "product/application/product_error_reporter.h"
#include "product/implementations/http_quality_event_client.h"
#include "product/implementations/macos_app_version_adapter.h"
#include "product/implementations/macos_audio_permissions_adapter.h"
#include "product/implementations/macos_device_identifier_adapter.h"
#include "product/implementations/macos_microphone_adapter.h"
#include "product/implementations/macos_speech_recognition_adapter.h"
#include "product/implementations/macos_speech_synthesis_adapter.h"
#include "product/implementations/macos_system_voice_catalog_adapter.h"
#include "product/implementations/macos_voice_catalog_handoff_diagnostics_adapter.h"
#include "product/implementations/worker_language_model_api.h"
#include "product/language_model/worker_tutor_operations.h"
#include "product/language_model/language_model_selection.h"
#include "product/services/conversation/tutor_text_translation_service.h"
#include "product/services/daily_usage_limit.h"
#include "product/services/diagnostics/file_profile_extraction_failure_diagnostic_store.h"
#include "product/services/diagnostics/file_transcript_repair_diagnostic_store.h"
#include "product/services/diagnostics/file_tutor_reply_failure_diagnostic_store.h"
#include "product/services/diagnostics/llm_attempt_recorders.h"
#include "product/services/diagnostics/tutor_reply_guard_diagnostic_stores.h"
#include "product/services/profile/profile_service.h"
#include "product/services/speech/speech_output_service.h"
#include "product/services/speech_input/speech_input_service.h"
#include "product/services/speech_input/speech_recognition_failure_diagnostics.h"
#include "product/services/voices/language_variant_service.h"
#include "product/services/voices/voice_catalog_service.h"
#include "product/services/voices/voice_selection.h"

#include <QDir>

namespace quorbel {
namespace {

const QString defaultStateFile = QStringLiteral("application-data.json");
const QString personalStateFile = QStringLiteral("application-data.personal.json");

// Waits for `future` and swallows its failure: at the end of the run nothing is left to tell.
Future<void> settled(Future<void> future) {
    try {
        co_await future;
    } catch (...) {
    }
}

}  // namespace

const QString ApplicationDependencyFactory::defaultModelId = QStringLiteral("deepseek-flash");

std::shared_ptr<ApplicationDependencyFactory> ApplicationDependencyFactory::compose(const QString& dataDirectory,
                                                                                   PersistentDataMode mode,
                                                                                   ChannelRegistry& registry) {
    const QDir folder(dataDirectory);
    Parts parts;
    parts.stateStore = ApplicationStateStore::fromPersistentFiles(folder.filePath(defaultStateFile), mode,
                                                                  folder.filePath(personalStateFile));
    parts.deviceIdentifier = std::make_shared<MacosDeviceIdentifierAdapter>(registry);
    parts.appVersion = std::make_shared<MacosAppVersionAdapter>(registry);
    auto qualityEvents = HttpQualityEventClient::fromEnvironment(
        parts.appVersion, []() { return ProductErrorReporter::currentScreen().value_or(QString()); },
        parts.deviceIdentifier);
    parts.qualityEvents = qualityEvents;
    ProductErrorReporter::setQualityEventSink(qualityEvents);

    parts.tutorReplyFailureStore = std::make_shared<ReportingTutorReplyFailureDiagnosticStore>(
        std::make_shared<FileTutorReplyFailureDiagnosticStore>(
            folder.filePath(FileTutorReplyFailureDiagnosticStore::kFileName)),
        qualityEvents);
    parts.profileExtractionStore = std::make_shared<FileProfileExtractionFailureDiagnosticStore>(
        folder.filePath(FileProfileExtractionFailureDiagnosticStore::kFileName));
    parts.transcriptRepairStore = std::make_shared<FileTranscriptRepairDiagnosticStore>(
        folder.filePath(FileTranscriptRepairDiagnosticStore::kFileName));
    parts.correctionGuardStore = std::make_shared<FileTutorCorrectionGuardDiagnosticStore>(
        folder.filePath(FileTutorCorrectionGuardDiagnosticStore::kFileName));
    parts.questionParagraphGuardStore = std::make_shared<FileQuestionParagraphGuardDiagnosticStore>(
        folder.filePath(FileQuestionParagraphGuardDiagnosticStore::kFileName));
    parts.speechRecognitionFailureStore = std::make_shared<ReportingSpeechRecognitionFailureDiagnosticStore>(
        std::make_shared<FileSpeechRecognitionFailureDiagnosticStore>(
            folder.filePath(FileSpeechRecognitionFailureDiagnosticStore::fileName)),
        qualityEvents);

    parts.systemVoiceCatalog = std::make_shared<MacosSystemVoiceCatalogAdapter>(registry);
    parts.languageModelSelection = std::make_shared<LanguageModelSelection>(defaultModelId);
    parts.dailyUsageLimit = std::make_shared<DailyUsageLimit>();
    auto attemptRecorder =
        std::make_shared<RoutingLlmAttemptRecorder>(parts.tutorReplyFailureStore, parts.transcriptRepairStore);
    parts.languageModelApi =
        WorkerLanguageModelApi::fromEnvironment(attemptRecorder, parts.dailyUsageLimit, parts.deviceIdentifier,
                                                parts.profileExtractionStore, qualityEvents,
                                                parts.languageModelSelection);

    parts.audioPermissions = std::make_shared<MacosAudioPermissionsAdapter>(registry);
    parts.microphone = std::make_shared<MacosMicrophoneAdapter>(registry);
    parts.speechRecognition = std::make_shared<MacosSpeechRecognitionAdapter>(registry);
    parts.speechSynthesis = std::make_shared<MacosSpeechSynthesisAdapter>(registry);
    parts.voiceHandoffDiagnostics = std::make_shared<MacosVoiceCatalogHandoffDiagnosticsAdapter>(registry);
    return std::make_shared<ApplicationDependencyFactory>(std::move(parts));
}

Future<std::shared_ptr<ApplicationDependencyFactory>> ApplicationDependencyFactory::createForMacOS(
    PersistentDataMode persistentDataMode) {
    // The data folder is known from the environment at once; a failure ends in the future.
    co_return compose(applicationDataDirectory(), persistentDataMode);
}

ApplicationDependencyFactory::ApplicationDependencyFactory(Parts parts) : parts_(std::move(parts)) {
    voiceCatalogService_ = VoiceCatalogService::create(parts_.systemVoiceCatalog);
    speechOutputService_ = SpeechOutputService::create(parts_.speechSynthesis);
    auto tutorText = std::make_shared<WorkerTutorOperations>(parts_.languageModelApi);
    profileService_ = std::make_shared<ProfileService>(tutorText, parts_.stateStore, std::make_shared<TutorTextTranslationService>(tutorText), parts_.profileExtractionStore);
    speechInputService_.set(SpeechInputService::create(parts_.audioPermissions, parts_.microphone,
                                                       parts_.speechRecognition, speechOutputService_,
                                                       parts_.speechRecognitionFailureStore));
    languageVariantService_.set(std::make_shared<LanguageVariantService>(parts_.stateStore, voiceCatalogService_));
    voiceSelectionService_.set(std::make_shared<VoiceSelectionService>(voiceCatalogService_, parts_.stateStore));
}

ApplicationDependencyFactory::~ApplicationDependencyFactory() = default;

void ApplicationDependencyFactory::useLearnerLanguage(const LocaleId& locale) {
    parts_.languageModelApi->setLearnerLanguage(locale);
}

ConversationServiceDependencies ApplicationDependencyFactory::conversationServiceDependencies() const {
    return ConversationServiceDependencies{
        .stateStore = parts_.stateStore,
        .languageModelApi = parts_.languageModelApi,
        .speechInputService = speechInputService_.get(),
        .speechOutputService = speechOutputService_,
        .correctionGuardStore = parts_.correctionGuardStore,
        .dailyUsageLimit = parts_.dailyUsageLimit,
        .tutorReplyFailureStore = parts_.tutorReplyFailureStore,
        .profileExtractionStore = parts_.profileExtractionStore,
        .questionParagraphGuardStore = parts_.questionParagraphGuardStore,
        .speechRecognitionFailureStore = parts_.speechRecognitionFailureStore,
        .transcriptRepairStore = parts_.transcriptRepairStore,
    };
}

Future<void> ApplicationDependencyFactory::shutDown() {
    // The factory lives until the process ends; the members awaited below are kept by the frame.
    const auto store = parts_.stateStore;
    const auto handoff = parts_.voiceHandoffDiagnostics;
    std::optional<Future<void>> speechStopped;
    std::optional<Future<void>> recognitionCancelled;
    if (!shutDownStarted_) {
        shutDownStarted_ = true;
        // Started together, so that a host that never answers a stop cannot hold up the writes.
        speechStopped = settled(speechOutputService_->stopAndClear());
        if (auto* recognition = dynamic_cast<MacosSpeechRecognitionAdapter*>(parts_.speechRecognition.get());
            recognition == nullptr || recognition->isActive()) {
            recognitionCancelled = settled(speechInputService_.get()->cancelRecognition());
        }
    }
    co_await settled(store->whenIdle());
    // Every diagnostic write was queued on the file queue before this barrier, which therefore
    // completes after the last of them.
    co_await settled(runInBackground<void>([]() {}));
    co_await settled(handoff->writesDone());
    if (speechStopped) {
        co_await *speechStopped;
    }
    if (recognitionCancelled) {
        co_await *recognitionCancelled;
    }
}

}  // namespace quorbel

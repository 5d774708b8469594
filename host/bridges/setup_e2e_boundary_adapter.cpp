/*
 * Replaces the microphone, permission and speech boundaries with scripted answers chosen by one
 * profile. create() takes the profile from the launch arguments or, after a relaunch, from a small
 * state file, opens the gate file's folder if one is named, and returns an adapter, nothing, or a
 * sentence of refusal. The registered handlers and hooks then answer by profile, and attempt
 * counters let some failures end after the first tries. A restart request stores the profile in
 * the state file before relaunching, and the next create() takes it out again.
 */
#include "host/bridges/setup_e2e_boundary_adapter.h"

#include "foundation/files/file_operations.h"
#include "foundation/json/json.h"
#include "host/bridges/audio_permissions_bridge.h"
#include "host/bridges/diagnostic_data_folder.h"
#include "host/bridges/gate_file_voice_catalog_extras.h"
#include "host/bridges/microphone_bridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <variant>

namespace quorbel {

using Profile = SetupE2EBoundaryAdapter::Profile;
using SpeechRoute = SetupE2EBoundaryAdapter::SpeechRoute;

const QString SetupE2EBoundaryAdapter::recoveryProfileKey = QStringLiteral("audioPermissionRecoveryProfile");
const QString SetupE2EBoundaryAdapter::recoveryAccessibilityBridgeKey =
    QStringLiteral("audioPermissionRecoveryAccessibilityBridge");
const QString SetupE2EBoundaryAdapter::debugStateFileName = QStringLiteral("e2e-debug-state.json");

namespace {

// rawValue is the name accepted from the launch arguments and the state file; route decides which
// hooks speechRecognitionHooks() fills in.
struct ProfileEntry {
    Profile profile;
    const char* rawValue;
    SpeechRoute route;
};

// Entries must stand in the order of the Profile enumerators, because entryOf() uses the
// enumerator's value as the index; a misplaced entry would give a profile the name and route of
// another. A missing entry still compiles and leaves a null rawValue at the end, so a new profile
// needs its row here and the matching profileCount.
constexpr std::array<ProfileEntry, SetupE2EBoundaryAdapter::profileCount> profileTable{{
    {Profile::microphonePermissionDenied, "microphone-permission-denied", SpeechRoute::hooks},
    {Profile::microphonePermissionRevokedAfterStartup, "microphone-permission-revoked-after-startup", SpeechRoute::hooks},
    {Profile::microphoneDeviceUnavailable, "microphone-device-unavailable", SpeechRoute::hooks},
    {Profile::microphoneDeviceUnavailableOnce, "microphone-device-unavailable-once", SpeechRoute::hooks},
    {Profile::microphoneInputBusy, "microphone-input-busy", SpeechRoute::hooks},
    {Profile::microphoneInputBusyOnce, "microphone-input-busy-once", SpeechRoute::hooks},
    {Profile::microphoneNativeError, "microphone-native-error", SpeechRoute::hooks},
    {Profile::microphoneSignal, "microphone-signal", SpeechRoute::hooks},
    {Profile::microphoneNoSignal, "microphone-no-signal", SpeechRoute::hooks},
    {Profile::microphoneTooQuiet, "microphone-too-quiet", SpeechRoute::hooks},
    {Profile::speechMicrophonePermissionDenied, "speech-microphone-permission-denied", SpeechRoute::hooks},
    {Profile::speechPermissionDenied, "speech-permission-denied", SpeechRoute::hooks},
    {Profile::speechRecognizerUnavailable, "speech-recognizer-unavailable", SpeechRoute::hooks},
    {Profile::speechNativeError, "speech-native-error", SpeechRoute::hooks},
    {Profile::speechConfigurationAssets, "speech-configuration-assets", SpeechRoute::hooks},
    {Profile::speechConfigurationDictation, "speech-configuration-dictation", SpeechRoute::hooks},
    {Profile::speechNoSpeech, "speech-no-speech", SpeechRoute::scripted},
    {Profile::speechTransientConflict, "speech-transient-conflict", SpeechRoute::hooks},
    {Profile::speechTransientConflictTwice, "speech-transient-conflict-twice", SpeechRoute::hooks},
    {Profile::speechTransientInvalidated, "speech-transient-invalidated", SpeechRoute::hooks},
    {Profile::speechTransientInterrupted, "speech-transient-interrupted", SpeechRoute::hooks},
    {Profile::speechTransientFailure, "speech-transient-failure", SpeechRoute::hooks},
    {Profile::speechEmpty, "speech-empty", SpeechRoute::scripted},
    {Profile::speechWhitespace, "speech-whitespace", SpeechRoute::scripted},
    {Profile::speechConversationTranscript, "speech-conversation-transcript", SpeechRoute::scripted},
    {Profile::speechConversationTranscriptDeferred, "speech-conversation-transcript-deferred", SpeechRoute::scripted},
    {Profile::speechTranscriptRepair, "speech-transcript-repair", SpeechRoute::scripted},
    {Profile::speechTranscriptRepairLong, "speech-transcript-repair-long", SpeechRoute::scripted},
    {Profile::speechTranscriptParagraphs, "speech-transcript-paragraphs", SpeechRoute::scripted},
    {Profile::speechTranscriptParagraphsDotless, "speech-transcript-paragraphs-dotless", SpeechRoute::scripted},
    {Profile::speechStopNativeError, "speech-stop-native-error", SpeechRoute::scripted},
    {Profile::speechStopTransientOnce, "speech-stop-transient-once", SpeechRoute::hooksWithAttemptRunner},
    {Profile::speechStopTransientFour, "speech-stop-transient-four", SpeechRoute::hooksWithAttemptRunner},
    {Profile::speechStopTransientLiveOnce, "speech-stop-transient-live-once", SpeechRoute::forcedFirstAttemptFailure},
    {Profile::speechMismatch, "speech-mismatch", SpeechRoute::scripted},
    {Profile::voiceCatalogExtras, "voice-catalog-extras", SpeechRoute::hooks},
    {Profile::voiceCatalogControlled, "voice-catalog-controlled", SpeechRoute::hooks},
}};

// The gate file's folder, opened, and its name; or the sentence that says why the path is refused.
std::variant<SetupE2EBoundaryAdapter::Gate, QString> openGateFile(const QString& value) {
    // The text checks come first and the folder is opened only for a plausible path. The sentences
    // have no full stop, since create() appends its own ending to them.
    const QString& argument = LaunchArguments::e2eSttGatePrefix;
    const QString quoted = QLatin1Char('"') + value + QLatin1Char('"');
    if (value.isEmpty()) {
        return argument + QStringLiteral(" needs the absolute path of a file in an existing folder; the value is empty");
    }
    if (!QDir::isAbsolutePath(value)) {
        return argument + QStringLiteral(" needs the absolute path of a file in an existing folder, got the relative path ") +
               quoted;
    }
    // Resolves "." and ".." before the path is split into folder and name, so "/tmp/a/../gate"
    // becomes the file "gate" in "/tmp".
    const QString path = QDir::cleanPath(value);
    const QFileInfo info(path);
    // cleanPath() drops a trailing slash, so the slash is looked for in the value as given:
    // "/tmp/gates/" would otherwise pass as a file "gates" in "/tmp".
    if (value.endsWith(QLatin1Char('/')) || !ControlDirectory::isPlainName(info.fileName())) {
        return argument + QStringLiteral(" names ") + quoted + QStringLiteral(", which names no file");
    }
    ControlDirectory::Opened folder = ControlDirectory::open(info.path(), argument);
    if (!folder.directory) {
        return folder.refusal;
    }
    // Only an existing folder is refused here. A name at which nothing stands yet is accepted, so
    // the gate file may be created later.
    if (info.isDir()) {
        return argument + QStringLiteral(" names ") + quoted + QStringLiteral(", which is a folder, not a file");
    }
    return SetupE2EBoundaryAdapter::Gate{std::move(*folder.directory), info.fileName()};
}

const ProfileEntry& entryOf(Profile profile) {
    return profileTable[static_cast<std::size_t>(profile)];
}

const QString authorizedText = QStringLiteral("authorized");
const QString deniedText = QStringLiteral("denied");

// The state file as a JSON object of texts; none when it is missing, unreadable or anything else.
std::optional<Json> readDebugState(const QString& path) {
    try {
        const std::optional<QByteArray> bytes = readFileBytes(path);
        if (!bytes) {
            return std::nullopt;
        }
        Json document = parseJson(*bytes);
        if (!document.is_object()) {
            return std::nullopt;
        }
        // One value that is not a text disqualifies the whole file. takeDebugValue() relies on
        // this when it reads a value as a string without testing its type.
        for (const auto& item : document.items()) {
            if (!item.value().is_string()) {
                return std::nullopt;
            }
        }
        return document;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

// ControlledEventStream

std::optional<ChannelError> ControlledEventStream::onListen(const ChannelValue&, EventSink sink) {
    sink_ = std::move(sink);
    return std::nullopt;
}

void ControlledEventStream::onCancel(const ChannelValue&) {
    sink_.reset();
}

void ControlledEventStream::send(const ChannelValue& event) const {
    // An event sent while nobody listens is dropped, not kept for a later listener.
    if (sink_) {
        sink_->success(event);
    }
}

// ControlledSpeechAttemptRunner

std::shared_ptr<ControlledSpeechAttemptRunner> ControlledSpeechAttemptRunner::create(int failures, QString transcript) {
    // The runner has to be owned by a shared_ptr: run() hands weak_from_this() to its timer, and
    // without an owner the timer would find nothing and never complete.
    return std::shared_ptr<ControlledSpeechAttemptRunner>(
        new ControlledSpeechAttemptRunner(failures, std::move(transcript)));
}

void ControlledSpeechAttemptRunner::run(int attempt, std::vector<RecordedAudioBuffer::Block>, Completion completion) {
    // Every run and every cancel moves the token on, which silences the timers set before. If a
    // run takes token 1 and cancel() makes it 2, the timer still carries 1 and returns without
    // completing. The zero timer keeps the completion from being called inside run() itself.
    const std::uint64_t token = ++token_;
    Scheduler::current().startTimer(Milliseconds{0}, [weak = weak_from_this(), token, attempt,
                                                      completion = std::move(completion)] {
        const auto self = weak.lock();
        if (!self || self->token_ != token) {
            return;
        }
        // With failures_ at 1, attempt 1 loses the connection and attempt 2 gets the transcript;
        // with 4, attempts 1 to 4 fail and attempt 5 succeeds.
        if (attempt <= self->failures_) {
            completion(SpeechRecognitionAttemptOutcome::failed(
                {SpeechRecognitionRetryPolicy::assistantErrorDomain, SpeechRecognitionRetryPolicy::lostConnectionCode}));
        } else {
            completion(SpeechRecognitionAttemptOutcome::recognized(self->transcript_));
        }
    });
}

void ControlledSpeechAttemptRunner::cancel() {
    ++token_;
}

// SetupE2EBoundaryAdapter

QString SetupE2EBoundaryAdapter::rawValue(Profile profile) {
    return QString::fromLatin1(entryOf(profile).rawValue);
}

std::optional<Profile> SetupE2EBoundaryAdapter::profileNamed(const QString& rawValue) {
    // The match is exact and case-sensitive, and an unknown name gives no profile instead of a
    // default one.
    for (const ProfileEntry& entry : profileTable) {
        if (rawValue == QLatin1String(entry.rawValue)) {
            return entry.profile;
        }
    }
    return std::nullopt;
}

SpeechRoute SetupE2EBoundaryAdapter::speechRoute(Profile profile) {
    return entryOf(profile).route;
}

QString SetupE2EBoundaryAdapter::speechTranscript(Profile profile) {
    switch (profile) {
    case Profile::speechEmpty:
        return QString();
    case Profile::speechWhitespace:
        // Not empty, yet nothing but blanks, which makes it a different case from speechEmpty
        // above.
        return QStringLiteral("   ");
    case Profile::speechConversationTranscript:
    case Profile::speechConversationTranscriptDeferred:
    case Profile::speechStopTransientOnce:
    case Profile::speechStopTransientFour:
    case Profile::speechStopTransientLiveOnce:
        return QStringLiteral("Hello, I want to practice English today.");
    case Profile::speechTranscriptRepair:
        return QStringLiteral("I want to right a letter.");
    case Profile::speechTranscriptRepairLong:
        return QStringLiteral(
            "Well since you got two number prices so maybe you can help me I'm working on the application that "
            "will allow me to buy and sell gold in such a way that I will profit more than using the strategy by "
            "and hold. Do you have some ideas how I should approach developing this application and how such a "
            "strategy can look like I mean I don't expect for you to give me the solution. I'm rather interested "
            "in how you would approach this problem as a scientist.");
    case Profile::speechTranscriptParagraphs:
        return QStringLiteral(
            "Last summer my family went to the seaside for two weeks. We lived in a small house near the beach and "
            "every morning we walked to the bakery for fresh bread. In the afternoon my brother and I built big "
            "castles from sand, and in the evening we cooked dinner together. The weather was very sunny and warm, "
            "so we swam almost every day. There was only one problem during the holiday. A noisy bar next to our "
            "house played loud music until midnight, and I could not sleep well. Do you think I should choose a "
            "quiet village next summer, or is a town by the sea better for a short trip?");
    case Profile::speechTranscriptParagraphsDotless:
        return QStringLiteral(
            "last month my cousin invited me to visit him in scotland and i was very excited because i never "
            "travelled alone before we walked in the mountains for three days and the weather was cold but the "
            "views were beautiful on the last evening we cooked soup on a small stove and talked about our "
            "families now i want to improve my english before the next trip do you think it is better to read "
            "books or to watch films with subtitles and how many minutes should i practise every day");
    case Profile::speechMismatch:
        return QStringLiteral("This is a different sentence.");
    default:
        // Shared by every profile without a text of its own. It has the words of the conversation
        // sentence above but neither its comma nor its full stop.
        return QStringLiteral("Hello I want to practice English today");
    }
}

// gatePath_ is worked out from the member gate_, because the parameter has been moved from by
// then. Members are initialized in the order of their declaration, so gate_ has to be declared
// before gatePath_.
SetupE2EBoundaryAdapter::SetupE2EBoundaryAdapter(Profile profile, std::optional<Gate> gate,
                                                 bool isPermissionRecoveryRestart, bool inheritsAccessibilityBridge,
                                                 LaunchArguments arguments, std::optional<QString> debugStatePath,
                                                 Services services)
    : profile_(profile),
      gate_(std::move(gate)),
      gatePath_(gate_ ? std::optional<QString>(gate_->folder.filePath(gate_->name)) : std::nullopt),
      isPermissionRecoveryRestart_(isPermissionRecoveryRestart),
      inheritsAccessibilityBridge_(inheritsAccessibilityBridge),
      arguments_(std::move(arguments)),
      debugStatePath_(std::move(debugStatePath)),
      services_(std::move(services)) {}

SetupE2EBoundaryAdapter::Construction SetupE2EBoundaryAdapter::create(const LaunchArguments& arguments,
                                                                      bool relaunched,
                                                                      std::optional<QString> debugStatePath,
                                                                      Services services) {
    const LaunchArguments::ControlledSetup setup = arguments.controlledSetup();
    // Taken on every launch, so a stored recovery profile applies to the next launch only, and only
    // when that launch is the relaunch.
    const std::optional<QString> storedProfile = takeDebugValue(debugStatePath, recoveryProfileKey);
    // Both values are taken above the first return, so a launch that ends without an adapter
    // clears them too.
    const bool storedBridgeFlag = takeDebugValue(debugStatePath, recoveryAccessibilityBridgeKey).has_value();
    // On a launch that is not the relaunch the stored name is already gone from the file but has
    // no effect; a name that is no longer known is ignored as well.
    const std::optional<Profile> recoveryProfile =
        relaunched && storedProfile ? profileNamed(*storedProfile) : std::nullopt;

    // Ends with neither an adapter nor a refusal, unlike an unusable gate path, which returns its
    // reason.
    if (setup.isRepeated()) {
        return {};
    }
    // A known profile in the arguments wins over the stored one. Only the first is looked at, and
    // an unknown name falls back to the recovery profile, if there is one.
    std::optional<Profile> profile = setup.profiles.isEmpty() ? std::nullopt : profileNamed(setup.profiles.front());
    if (!profile) {
        profile = recoveryProfile;
    }
    if (!profile) {
        return {};
    }
    std::optional<Gate> gate;
    // The gate is optional: without a path the adapter is still created, but it has no receipt
    // path and no voice catalog extras.
    if (!setup.gatePaths.isEmpty()) {
        std::variant<Gate, QString> opened = openGateFile(setup.gatePaths.front());
        if (const auto* refusal = std::get_if<QString>(&opened)) {
            return {nullptr, *refusal + QStringLiteral("; the controlled setup is off for this run.")};
        }
        gate = std::move(std::get<Gate>(opened));
    }
    // Counts as recovery only when the arguments name no profile at all. With an unknown name in
    // the arguments the stored profile may still be used, but the permissions then follow its
    // script instead of being granted.
    const bool isRecovery = recoveryProfile.has_value() && setup.profiles.isEmpty();
    const bool inherits = isRecovery && storedBridgeFlag;
    // Owned by a shared_ptr from the start, because the handlers and hooks reach the adapter
    // through weak_from_this().
    return {std::shared_ptr<SetupE2EBoundaryAdapter>(new SetupE2EBoundaryAdapter(
                *profile, std::move(gate), isRecovery, inherits, arguments, std::move(debugStatePath),
                std::move(services))),
            std::nullopt};
}

std::optional<QString> SetupE2EBoundaryAdapter::productionDebugStatePath() {
    const std::optional<QString> folder = diagnosticDataFolder();
    // Without a folder there is no state file: taking a value then finds nothing and setting one
    // does nothing.
    if (!folder) {
        return std::nullopt;
    }
    return QDir(*folder).filePath(debugStateFileName);
}

std::optional<QString> SetupE2EBoundaryAdapter::receiptPath() const {
    if (!gatePath_) {
        return std::nullopt;
    }
    // The suffix is added to the full name, so a gate file "/tmp/gate" has its receipt at
    // "/tmp/gate.receipt.json".
    return *gatePath_ + QStringLiteral(".receipt.json");
}

// The state file

std::optional<QString> SetupE2EBoundaryAdapter::takeDebugValue(const std::optional<QString>& path,
                                                               const QString& key) {
    if (!path) {
        return std::nullopt;
    }
    std::optional<Json> document = readDebugState(*path);
    const std::string name = toJsonText(key);
    if (!document || !document->contains(name)) {
        return std::nullopt;
    }
    // Copied out before the entry is erased, since the erase destroys the text.
    const QString value = fromJsonText((*document)[name].get<std::string>());
    document->erase(name);
    try {
        // The last key takes the file with it. With both recovery keys stored, the first take
        // rewrites the file with one key left and the second removes it.
        if (document->empty()) {
            QFile::remove(*path);
        } else {
            replaceFileAtomically(*path, writeJsonBytes(*document));
        }
    } catch (...) {
        // The key stays; the value is still answered, as it was read.
    }
    return value;
}

void SetupE2EBoundaryAdapter::setDebugValue(const std::optional<QString>& path, const QString& value,
                                            const QString& key) {
    if (!path) {
        return;
    }
    // A readable file keeps its other keys, which is how the profile and the bridge flag can be
    // stored by two separate calls. One that readDebugState() does not accept counts as empty, and
    // its content is replaced.
    Json document = readDebugState(*path).value_or(Json::object());
    document[toJsonText(key)] = toJsonText(value);
    // A failed write is not reported to the caller; the restart goes on, and the next launch does
    // not find the new value.
    try {
        createDirectories(QFileInfo(*path).absolutePath());
        replaceFileAtomically(*path, writeJsonBytes(document));
    } catch (...) {
    }
}

void SetupE2EBoundaryAdapter::recordPermissionRecoveryRestart(const LaunchArguments& arguments) {
    // Stores the name from the launch arguments and not profile_, so nothing is recorded when the
    // arguments carry no known profile.
    const std::optional<QString> value = arguments.firstPrefixValue(LaunchArguments::e2eSetupBoundaryPrefix);
    if (!value || !profileNamed(*value)) {
        return;
    }
    setDebugValue(debugStatePath_, *value, recoveryProfileKey);
    // Written only when the bridge was asked for. create() tests whether the key is there and not
    // what it says, so storing "false" would switch the bridge on as well.
    if (arguments.e2eAccessibilityBridge()) {
        setDebugValue(debugStatePath_, QStringLiteral("true"), recoveryAccessibilityBridgeKey);
    }
}

// Scripted answers

bool SetupE2EBoundaryAdapter::microphoneAuthorized() {
    // After a recovery restart the permission counts as granted whatever the profile scripts, and
    // the check is not counted.
    if (isPermissionRecoveryRestart_) {
        return true;
    }
    const int checks = ++microphonePermissionChecks_;
    switch (profile_) {
    // Both are refused from the first check on. They differ in the status query of
    // handlePermissionsCall(), where only microphonePermissionDenied reads "denied" and the
    // revoked profile still reads "authorized".
    case Profile::microphonePermissionDenied:
    case Profile::microphonePermissionRevokedAfterStartup:
        return false;
    case Profile::speechMicrophonePermissionDenied:
        // The first check is granted and every later one refused, so the refusal shows up only
        // when the permission is asked for again.
        return checks == 1;
    default:
        return true;
    }
}

std::optional<QString> SetupE2EBoundaryAdapter::microphoneStartErrorCode() {
    // Counts from 1 and goes up on every start, also for the profiles that ignore it. No code
    // means that the start succeeds.
    const int attempt = ++microphoneStartAttempts_;
    switch (profile_) {
    case Profile::microphoneDeviceUnavailable:
        return QStringLiteral("microphone_device_unavailable");
    case Profile::microphoneDeviceUnavailableOnce:
        // Attempt 1 fails and attempt 2 goes through, so a single retry recovers.
        return attempt == 1 ? std::optional<QString>(QStringLiteral("microphone_device_unavailable")) : std::nullopt;
    case Profile::microphoneInputBusy:
        return QStringLiteral("audio_input_busy");
    case Profile::microphoneInputBusyOnce:
        return attempt == 1 ? std::optional<QString>(QStringLiteral("audio_input_busy")) : std::nullopt;
    case Profile::microphoneNativeError:
        // The same text as MicrophoneBridge::invalidAudioFormatCode; the two have to be changed
        // together to keep the scripted failure like the real one.
        return QStringLiteral("microphone_native_error.invalid_audio_format.0");
    default:
        return std::nullopt;
    }
}

std::optional<QString> SetupE2EBoundaryAdapter::speechStartErrorCode() {
    const int attempt = ++speechStartAttempts_;
    // For failures that a second attempt gets past: the code on attempt 1, nothing from attempt 2
    // on.
    const auto onFirst = [attempt](const char* code) -> std::optional<QString> {
        return attempt == 1 ? std::optional<QString>(QString::fromLatin1(code)) : std::nullopt;
    };
    switch (profile_) {
    // A busy input blocks speech as well as the microphone under this profile, whereas
    // microphoneInputBusyOnce leaves speech starts alone.
    case Profile::microphoneInputBusy:
        return QStringLiteral("audio_input_busy");
    case Profile::speechRecognizerUnavailable:
        return onFirst("speech_recognizer_unavailable");
    // This code and the two configuration errors below come back on every attempt, so retrying
    // never gets past them.
    case Profile::speechNativeError:
        return QStringLiteral("speech_native_error.controlled.1");
    case Profile::speechConfigurationAssets:
        return QStringLiteral("speech_native_error.kLSRErrorDomain.102");
    case Profile::speechConfigurationDictation:
        return QStringLiteral("speech_native_error.kLSRErrorDomain.201");
    case Profile::speechTransientConflict:
        return onFirst("speech_native_error.kAFAssistantErrorDomain.1100");
    case Profile::speechTransientConflictTwice:
        // Attempts 1, 2 and 3 meet the conflict, and attempt 4 is the first to pass.
        return attempt <= 3 ? std::optional<QString>(QStringLiteral("speech_native_error.kAFAssistantErrorDomain.1100"))
                            : std::nullopt;
    case Profile::speechTransientInvalidated:
        return onFirst("speech_native_error.kAFAssistantErrorDomain.1101");
    case Profile::speechTransientInterrupted:
        return onFirst("speech_native_error.kAFAssistantErrorDomain.1107");
    case Profile::speechTransientFailure:
        return onFirst("speech_native_error.kAFAssistantErrorDomain.203");
    default:
        return std::nullopt;
    }
}

// Registrations

void SetupE2EBoundaryAdapter::registerPermissions(ChannelRegistry& registry) {
    // The handler holds the adapter weakly, so registering does not keep it alive. Its owner has
    // to hold on to it; once it is gone, the calls are answered as not implemented.
    registry.setMethodCallHandler(AudioPermissionsBridge::channelName,
                                  [weak = weak_from_this()](const MethodCall& call, MethodResult result) {
                                      if (const auto self = weak.lock()) {
                                          self->handlePermissionsCall(call, result);
                                      } else {
                                          result.notImplemented();
                                      }
                                  });
}

void SetupE2EBoundaryAdapter::handlePermissionsCall(const MethodCall& call, const MethodResult& result) {
    const QString& method = call.method;
    if (method == QLatin1String("ensureMicrophoneAuthorized")) {
        result.success(microphoneAuthorized());
    } else if (method == QLatin1String("ensureSpeechRecognitionAuthorized")) {
        // Refused under one profile only, and no longer after a recovery restart.
        result.success(isPermissionRecoveryRestart_ || profile_ != Profile::speechPermissionDenied);
    } else if (method == QLatin1String("microphonePermissionStatus")) {
        // Asking for the status does not count as a check, so it never uses up the one grant of
        // speechMicrophonePermissionDenied. That profile reads "authorized" here even after a
        // check was refused.
        result.success(!isPermissionRecoveryRestart_ && profile_ == Profile::microphonePermissionDenied ? deniedText
                                                                                                        : authorizedText);
    } else if (method == QLatin1String("speechRecognitionPermissionStatus")) {
        result.success(!isPermissionRecoveryRestart_ && profile_ == Profile::speechPermissionDenied ? deniedText
                                                                                                    : authorizedText);
    } else if (method == QLatin1String("openMicrophoneSettings") ||
               method == QLatin1String("openSpeechRecognitionSettings")) {
        // Tested ahead of settingsPaneOf(), so these two methods never reach the settings service.
        result.success();
    } else if (const std::optional<SettingsPane> pane = AudioPermissionsBridge::settingsPaneOf(method);
               pane && services_.settingsPanes) {
        AudioPermissionsBridge::openSettings(*services_.settingsPanes, *pane, result);
    } else if (method == AudioPermissionsBridge::availableSettingsMethod && services_.settingsPanes) {
        // The two permission panes are answered above without opening anything.
        result.success(AudioPermissionsBridge::availableSettings(
            *services_.settingsPanes, {SettingsPane::microphonePrivacy, SettingsPane::speechRecognition}));
    } else if (method == QLatin1String("restartApplication") && services_.relauncher) {
        // Stored before the relaunch, because the new process takes the profile out while it
        // starts. If the relaunch does not happen, the next ordinary launch removes the value
        // without using it.
        recordPermissionRecoveryRestart(arguments_);
        AudioPermissionsBridge::restartApplication(*services_.relauncher, !arguments_.backgroundPresentation(), result);
    } else {
        // Also reached by a known method whose service was not supplied, such as
        // "restartApplication" without a relauncher.
        result.notImplemented();
    }
}

void SetupE2EBoundaryAdapter::registerMicrophone(ChannelRegistry& registry) {
    // The stream is registered as an object of its own and does not refer back to the adapter, so
    // only the method handler below needs the weak pointer.
    registry.setStreamHandler(MicrophoneBridge::levelsChannelName, microphoneEvents_);
    registry.setMethodCallHandler(MicrophoneBridge::methodChannelName,
                                  [weak = weak_from_this()](const MethodCall& call, MethodResult result) {
                                      if (const auto self = weak.lock()) {
                                          self->handleMicrophoneCall(call, result);
                                      } else {
                                          result.notImplemented();
                                      }
                                  });
}

void SetupE2EBoundaryAdapter::handleMicrophoneCall(const MethodCall& call, const MethodResult& result) {
    if (call.method == QLatin1String("start")) {
        // A scripted failure returns before the timer is set, so a refused start sends no level.
        if (const std::optional<QString> code = microphoneStartErrorCode()) {
            result.error(*code);
            return;
        }
        // Silence for one profile, a faint 0.1 for another, and a clear 0.7 for all the rest,
        // including those whose earlier attempt failed.
        const double level = profile_ == Profile::microphoneNoSignal   ? 0.0
                             : profile_ == Profile::microphoneTooQuiet ? 0.1
                                                                       : 0.7;
        result.success();
        // Sent once per start, not periodically, and from a zero timer, so the start is answered
        // before its level goes out. The timer holds the stream and not the adapter, so it still
        // works if the adapter is gone by then.
        Scheduler::current().startTimer(Milliseconds{0}, [events = microphoneEvents_, level] {
            events->send(ChannelMap{{QStringLiteral("level"), level}, {QStringLiteral("peak"), level}});
        });
    } else if (call.method == QLatin1String("stop")) {
        // Nothing runs between calls, so there is nothing to undo, and a stop without a start
        // succeeds too.
        result.success();
    } else {
        result.notImplemented();
    }
}

SpeechRecognitionBridge::Hooks SetupE2EBoundaryAdapter::speechRecognitionHooks() {
    SpeechRecognitionBridge::Hooks hooks;
    switch (speechRoute(profile_)) {
    // These profiles leave every hook at its default, the receipt path included.
    case SpeechRoute::scripted:
        break;
    case SpeechRoute::forcedFirstAttemptFailure:
        // The flag is all this route sets: it scripts no start error and passes no receipt path.
        hooks.forcedFirstAttemptFailure = true;
        break;
    case SpeechRoute::hooksWithAttemptRunner:
        // speechStopTransientOnce fails one attempt and the other profile on this route,
        // speechStopTransientFour, fails four. The count and the transcript are copied into the
        // hook, which creates a new runner on each call and does not need the adapter for it.
        hooks.controlledAttemptRunner = [failures = profile_ == Profile::speechStopTransientOnce ? 1 : 4,
                                         transcript = speechTranscript()]() -> std::shared_ptr<SpeechRecognitionAttemptRunning> {
            return ControlledSpeechAttemptRunner::create(failures, transcript);
        };
        // Continues on purpose, since this route also needs the start hook and the receipt path.
        // Its profiles have no start error of their own, so their starts pass.
        [[fallthrough]];
    case SpeechRoute::hooks:
        hooks.controlledStartErrorCode = [weak = weak_from_this()]() -> std::optional<QString> {
            const auto self = weak.lock();
            // Once the adapter is gone the hook reports no error, which lets the start go ahead.
            return self ? self->speechStartErrorCode() : std::nullopt;
        };
        // Worked out once, while the hooks are built; it stays empty when there is no gate.
        hooks.controlledReceiptPath = receiptPath();
        break;
    }
    return hooks;
}

std::shared_ptr<ControlledVoiceCatalogExtras> SetupE2EBoundaryAdapter::voiceCatalogExtras() const {
    // Both conditions must hold: one of the two voice catalog profiles, and a gate file to read
    // from. Otherwise the caller gets null and has to allow for it.
    if ((profile_ != Profile::voiceCatalogExtras && profile_ != Profile::voiceCatalogControlled) || !gate_) {
        return nullptr;
    }
    // Passes on the folder that create() opened, together with the plain name, instead of joining
    // them into a path to be looked up again. Each call makes a new object.
    return std::make_shared<GateFileVoiceCatalogExtras>(gate_->folder, gate_->name);
}

}  // namespace quorbel

/*
 * Builds the channel registrations of a run and installs them once, when the window is ready.
 * standard() only packs platform services into closures; no channel gets a handler until the
 * delegate's install methods call them. Closures that must cooperate share heap objects instead of
 * pointing into the struct, since the struct is returned and then moved into the delegate: the
 * first-frame watch, the diagnostics set-up, the shut-down list and the capture control. At launch
 * the delegate attaches the watch, installs the channels and shows the window; at quit
 * shutDownSpeech runs what the speech registrations added to the list.
 */
#include "host/app_delegate.h"

#include "host/bridges/app_version_bridge.h"
#include "host/bridges/audio_input_lease.h"
#include "host/bridges/audio_permissions_bridge.h"
#include "host/bridges/current_capture_control.h"
#include "host/bridges/device_identifier_bridge.h"
#include "host/bridges/diagnostics_bridge.h"
#include "host/bridges/microphone_bridge.h"
#include "host/bridges/setup_e2e_boundary_adapter.h"
#include "host/bridges/speech_recognition_bridge.h"
#include "host/bridges/speech_synthesis_bridge.h"
#include "host/bridges/system_voice_catalog_bridge.h"
#include "host/launch_arguments.h"
#include "host/main_window.h"

#include "foundation/files/application_data_directory.h"

#include <cstdio>
#include <utility>


namespace quorbel {

// Fills the slots with the standard bridges first and then lets a controlled setup overwrite some
// of them, so the controlled block has to stay after the standard assignments. The platform is
// taken by value, which lets machineIds and systemVoices, each used by one closure, be moved out
// of it.
ProductBridgeRegistrations ProductBridgeRegistrations::standard(HostPlatform platform,
                                                                std::optional<QVariantMap> buildInformation,
                                                                std::shared_ptr<SetupE2EBoundaryAdapter> controlledSetup) {
    ProductBridgeRegistrations bridges;
    bridges.controlledSetupBoundary = controlledSetup;
    bridges.audioPermissions = [services = AudioPermissionsPlatform{platform.permissions, platform.settingsPanes,
                                                                    platform.relauncher}](ChannelRegistry& registry) {
        AudioPermissionsBridge::registerOn(registry, services);
    };
    bridges.microphone = [audioInput = platform.audioInput, permissions = platform.permissions](ChannelRegistry& registry) {
        MicrophoneBridge::registerOn(registry, audioInput, permissions, AudioInputLease::shared());
    };
    // Holds the watch weakly, so this closure does not prolong its life, but the shut-down list
    // strongly, because the closure appends to it when it runs.
    bridges.speechRecognition = [audioInput = platform.audioInput, recognizers = platform.speechRecognizers,
                                 firstFrame = std::weak_ptr<FirstFrameWatch>(bridges.firstFrame),
                                 permissions = platform.permissions,
                                 shutDowns = bridges.speechShutDowns, controlledSetup](ChannelRegistry& registry) {
        SpeechRecognitionBridge::Dependencies dependencies;
        // These hooks count only when the profile's route is not scripted; for a scripted route
        // the block further down replaces this whole registration.
        if (controlledSetup) {
            dependencies.hooks = controlledSetup->speechRecognitionHooks();
        }
        dependencies.audioInput = audioInput;
        dependencies.recognizers = recognizers;
        dependencies.permissions = permissions;
        dependencies.lease = AudioInputLease::shared();
        dependencies.conflictRecoveryPath = SpeechConflictRecoveryDiagnostics::productionPath();
        dependencies.afterFirstFrame = [firstFrame](std::function<void()> work) {
            // Once the watch is gone the work is dropped, not run.
            if (auto watch = firstFrame.lock()) {
                watch->afterFirstFrame(std::move(work));
            }
        };
        const std::shared_ptr<SpeechRecognitionBridge> bridge =
            SpeechRecognitionBridge::registerOn(registry, std::move(dependencies));
        // The stored closure owns the bridge, which therefore lives at least until shutDownSpeech
        // empties the list. Appending here, at installation, keeps a bridge that was never
        // installed out of the list.
        shutDowns->push_back([bridge] { bridge->shutDown(); });
    };
    bridges.speechSynthesis = [synthesizers = platform.speechSynthesizers,
                               voices = platform.speechVoices,
                               shutDowns = bridges.speechShutDowns](ChannelRegistry& registry) {
        SpeechSynthesisBridge::Dependencies dependencies;
        dependencies.makeSynthesizer = synthesizers;
        dependencies.voices = voices;
        dependencies.trace = SpeechSynthesisTrace::production();
        dependencies.voiceWarmer = SilentVoiceWarmer::create(synthesizers);
        const std::shared_ptr<SpeechSynthesisBridge> bridge =
            SpeechSynthesisBridge::registerOn(registry, std::move(dependencies));
        shutDowns->push_back([bridge] { bridge->shutDown(); });
    };
    bridges.deviceIdentifier = [machineIds = std::move(platform.machineIds)](ChannelRegistry& registry) {
        DeviceIdentifierBridge::registerOn(registry, machineIds);
    };
    bridges.appVersion = [information = std::move(buildInformation)](ChannelRegistry& registry) {
        AppVersionBridge::registerOn(registry, information);
    };
    // Without a voice service the slot stays empty. The test must come before the capture below,
    // which moves systemVoices out of platform.
    if (platform.systemVoices) {
        bridges.systemVoiceCatalog = [voices = std::move(platform.systemVoices),
                                      panes = platform.settingsPanes, controlledSetup](ChannelRegistry& registry) {
            SystemVoiceCatalogBridge::Dependencies dependencies;
            dependencies.voices = voices;
            // The command line is read when the channel is installed, not when standard() runs.
            dependencies.requestDiagnostics = std::make_shared<VoiceCatalogRequestDiagnostics>(
                VoiceCatalogRequestDiagnostics::fromCommandLine(LaunchArguments::process()));
            dependencies.selectionDiagnostics = VoiceSelectionDiagnostics::production();
            dependencies.settingsPanes = panes;
            dependencies.controlledExtras = controlledSetup ? controlledSetup->voiceCatalogExtras() : nullptr;
            SystemVoiceCatalogBridge::registerOn(registry, std::move(dependencies));
        };
    }
    // Permissions and microphone are replaced whatever the profile, recognition only for the
    // scripted route. Synthesis, device identifier and version keep their standard registrations,
    // and the voice catalog, if present, differs only by the extras passed above.
    if (controlledSetup) {
        bridges.audioPermissions = [controlledSetup](ChannelRegistry& registry) {
            controlledSetup->registerPermissions(registry);
        };
        bridges.microphone = [controlledSetup](ChannelRegistry& registry) {
            controlledSetup->registerMicrophone(registry);
        };
        if (SetupE2EBoundaryAdapter::speechRoute(controlledSetup->profile()) ==
            SetupE2EBoundaryAdapter::SpeechRoute::scripted) {
            bridges.speechRecognition = [controlledSetup](ChannelRegistry& registry) {
                controlledSetup->registerSpeechRecognition(registry);
            };
        }
        bridges.diagnosticsSetup->inheritsAccessibilityBridge = [controlledSetup] {
            return controlledSetup->inheritsAccessibilityBridge();
        };
    }
    // The diagnostics step builds the capture control of the run (when its argument is given) and
    // answers the App's calls with it; the control step then starts its polling.
    auto control = std::make_shared<std::shared_ptr<CurrentCaptureControl>>();
    // The control is a shared pointer to a shared pointer because both closures are made now,
    // while the inner one is still null. This closure fills the inner one and the capture-control
    // closure reads it, so this one must run first; in the reverse order the control would never
    // be installed.
    bridges.diagnostics = [setup = bridges.diagnosticsSetup, control](ChannelRegistry& registry) {
        const LaunchArguments arguments = LaunchArguments::process();
        CurrentCaptureControl::FromArguments fromArguments = CurrentCaptureControl::fromArguments(arguments);
        if (fromArguments.refusal) {
            const QString line = QStringLiteral("Quorbel: ") + *fromArguments.refusal +
                                 QStringLiteral("; the capture control is off for this run.");
            // Read through the shared set-up at installation time, so a report function assigned
            // after standard() has returned is still used.
            if (setup->report) {
                setup->report(line);
            } else {
                std::fprintf(stderr, "%s\n", qUtf8Printable(line));
                std::fflush(stderr);
            }
        }
        *control = fromArguments.control;
        DiagnosticsBridge::Dependencies dependencies;
        dependencies.arguments = arguments;
        dependencies.inheritsAccessibilityBridge = setup->inheritsAccessibilityBridge;
        dependencies.captureControl = *control;
        DiagnosticsBridge::registerOn(registry, std::move(dependencies));
    };
    bridges.captureControl = [control](ChannelRegistry& registry) {
        if (*control) {
            (*control)->install(registry);
        }
    };
    return bridges;
}

AppDelegate::AppDelegate(ProductBridgeRegistrations bridges) : bridges_(std::move(bridges)) {}

// The flag is set before any registration runs, so a nested call returns at once.
// installProductBridges has a flag of its own: when the product bridges are already in place, this
// adds only the diagnostics and the capture control. Later calls are ignored even if they pass
// another registry.
void AppDelegate::installDiagnosticsHandler(ChannelRegistry& messenger) {
    if (diagnosticsHandlerInstalled_) {
        return;
    }
    diagnosticsHandlerInstalled_ = true;
    installProductBridges(messenger);
    for (const auto* registration : {&bridges_.diagnostics, &bridges_.captureControl}) {
        if (*registration) {
            (*registration)(messenger);
        }
    }
}

void AppDelegate::installProductBridges(ChannelRegistry& messenger) {
    if (productBridgesInstalled_) {
        return;
    }
    productBridgesInstalled_ = true;
    // Having recognition before synthesis also fixes the order of their shut-downs, as each
    // appends its own when called.
    const ProductBridgeRegistrations::Registration* order[] = {
        &bridges_.audioPermissions, &bridges_.microphone,       &bridges_.speechRecognition,
        &bridges_.speechSynthesis,  &bridges_.deviceIdentifier, &bridges_.appVersion,
        &bridges_.systemVoiceCatalog,
    };
    for (const auto* registration : order) {
        // Calling an empty std::function would throw std::bad_function_call, so empty slots are
        // passed over.
        if (*registration) {
            (*registration)(messenger);
        }
    }
}

void AppDelegate::shutDownSpeech() {
    if (!bridges_.speechShutDowns) {
        return;
    }
    // Takes the whole list and leaves an empty one before the first shut-down runs, so a repeated
    // or nested call finds nothing to do. The closures, and their hold on the bridges, go only
    // when this local vector is destroyed, after the last shut-down.
    const std::vector<std::function<void()>> shutDowns = std::exchange(*bridges_.speechShutDowns, {});
    for (const std::function<void()>& shutDown : shutDowns) {
        shutDown();
    }
}

void AppDelegate::applicationDidFinishLaunching(MainWindow* window) {
    // The registry comes from the window, so without a window no channel is installed here either.
    if (window == nullptr) {
        return;
    }
    window->applyLaunchStyle();
    // Attached before show(), so that the watch is in place when the window first draws.
    if (bridges_.firstFrame) {
        bridges_.firstFrame->watch(window);
    }
    // Handlers are in place before the window appears; if they were installed earlier, this call
    // does nothing.
    installDiagnosticsHandler(window->messenger());
    window->show();
}

}  // namespace quorbel

/*
 * Maps each SettingsPane enumerator to the fixed string that FakeSettingsPanes records.
 */
#include "host/platform/settings_panes.h"

namespace quorbel {

QString settingsPaneName(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::soundInput: return QStringLiteral("soundInput");
    case SettingsPane::microphonePrivacy: return QStringLiteral("microphonePrivacy");
    case SettingsPane::speechRecognition: return QStringLiteral("speechRecognition");
    case SettingsPane::dictation: return QStringLiteral("dictation");
    case SettingsPane::voices: return QStringLiteral("voices");
    }
    // Reached only by a value outside the enumerators, which gives a null QString.
    return {};
}

}  // namespace quorbel

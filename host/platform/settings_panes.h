#pragma once

#include "foundation/async/future.h"

#include <QString>
#include <QStringList>

namespace quorbel {

// The settings a learner may be sent to: where the microphone and its level are chosen, where
// programs are allowed the microphone, and the speech recognition, dictation and voice settings
// that some systems have.
enum class SettingsPane { soundInput, microphonePrivacy, speechRecognition, dictation, voices };

// The pane's request name ("soundInput", "microphonePrivacy", ...), as the console and the tests
// name it.
QString settingsPaneName(SettingsPane pane);

// Opens a pane of the system's settings.
class SettingsPanes {
public:
    virtual ~SettingsPanes() = default;
    // Whether a request for the pane would open something on this system now: the screens offer a
    // button for a pane only when it does.
    virtual bool canOpen(SettingsPane pane) const = 0;
    // Opens the pane; completes with whether it was opened (on the loop, never failing).
    virtual Future<bool> open(SettingsPane pane) = 0;
};

// Settings panes for tests and the scripted modes: records every request and opens it when told.
class FakeSettingsPanes final : public SettingsPanes {
public:
    explicit FakeSettingsPanes(bool opens = true) : opens_(opens) {}
    bool canOpen(SettingsPane) const override { return opens_; }
    Future<bool> open(SettingsPane pane) override {
        requests_.append(settingsPaneName(pane));
        return makeReadyFuture(opens_);
    }
    void setOpens(bool opens) { opens_ = opens; }
    // The request names, oldest first.
    const QStringList& requests() const { return requests_; }

private:
    bool opens_;
    QStringList requests_;
};

}  // namespace quorbel

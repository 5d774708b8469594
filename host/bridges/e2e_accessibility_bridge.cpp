#include "host/bridges/e2e_accessibility_bridge.h"

#include <QAccessible>
#include <QtGlobal>

namespace quorbel::E2EAccessibilityBridge {
namespace {

bool installed = false;
int installs = 0;

}  // namespace

bool isInstalled() { return installed; }

void install() {
    if (installed) {
        return;
    }
    installed = true;
    ++installs;
    // Switches the accessibility tree on, as an assistive technology's request would: every widget
    // then answers with its node, and changes are announced.
    QAccessible::setActive(true);
}

int installCount() { return installs; }

void resetForTesting() {
    installed = false;
    installs = 0;
}

void prepareBeforeApplication(bool requested) {
    if (requested && !qEnvironmentVariableIsSet(alwaysOnVariable)) {
        qputenv(alwaysOnVariable, "1");
    }
}

}  // namespace quorbel::E2EAccessibilityBridge

#pragma once

namespace quorbel {

// The end-to-end accessibility mode of a run: Qt's accessibility is switched on for the rest of the
// run, so that an outside harness reads every element's role, name and state through the platform's
// accessibility interface (AT-SPI on Linux). Qt 6.4 publishes no element identifier over AT-SPI; the
// element ids are read from the element tree dump and the capture's geometry report instead.
namespace E2EAccessibilityBridge {

// The environment variable that makes Qt's Linux accessibility bridge register with the AT-SPI bus
// whether or not an assistive technology asked for it; read when the Qt application is created.
inline constexpr char alwaysOnVariable[] = "QT_LINUX_ACCESSIBILITY_ALWAYS_ON";

// Whether the bridge was installed in this run.
bool isInstalled();
// Installs the bridge once: later calls do nothing. Needs the Qt application.
void install();
// How many times install() really did its work (once at most per run); for tests.
int installCount();
// Forgets the installation; for tests only.
void resetForTesting();

// Before the Qt application exists: when the launch asks for the mode, keeps Qt's Linux bridge on
// from the start, so the AT-SPI tree exists from the first window on.
void prepareBeforeApplication(bool requested);

}  // namespace E2EAccessibilityBridge

}  // namespace quorbel

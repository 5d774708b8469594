#pragma once

#include "foundation/async/future.h"
#include "product/l10n/locale_id.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

namespace quorbel {

class ApplicationDependencyFactory;
class ApplicationScreenHost;
class MacosVisualCaptureDiagnosticsAdapter;

// The root of the App's views while the services are composed: "Starting the app…" until the
// composition completes, then the screen host inside the container "application-ready", or the
// start-up failure view with the composition's error (not written to the error journal). The
// services are composed exactly once; the home only moves on, never back. While the product faces
// are still being registered it shows the bare work area (the page without any text), which
// "Starting the app…" then takes over without moving anything else.
class ApplicationStartupView final : public QWidget {
public:
    using Compose = std::function<Future<std::shared_ptr<ApplicationDependencyFactory>>()>;
    // Called with the screen host when it is built, before it shows (the screens install their
    // builders here).
    using HostReady = std::function<void(ApplicationScreenHost& host)>;

    // `learnerLocale` is the interface locale of the whole run; the composed factory gets it
    // (useLearnerLanguage) before the screen host is built. Needs the interface locale installed;
    // `faces` completes once the product faces are registered (nothing with text is built before:
    // the view shows the bare work area until then, and nothing more if it fails, which is the
    // caller's to report). The composition starts on a later turn of the loop after that, after
    // the host's channels are installed; in a window that shows, after the first frame of
    // "Starting the app…" has been painted.
    ApplicationStartupView(Compose compose, LocaleId learnerLocale, HostReady hostReady = {},
                           Future<void> faces = makeReadyFuture(), QWidget* parent = nullptr);
    ~ApplicationStartupView() override;

    // The composed factory, or null before (or without) a successful composition.
    const std::shared_ptr<ApplicationDependencyFactory>& factory() const { return factory_; }
    ApplicationScreenHost* screenHost() const { return host_; }
    const std::exception_ptr& compositionError() const { return compositionError_; }
    QWidget* home() const { return home_; }
    // Completes once, at the end of the first frame that shows a destination other than loading or
    // load failure.
    Future<void> rendered() const { return rendered_->future(); }
    // Completes when the composition has ended, either way.
    Future<void> composed() const { return composed_->future(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStarting();
    void beginComposition();
    void installVisualCapture();
    void retainAccessibilityForControlledRuns();
    static Future<void> compose(QPointer<ApplicationStartupView> view, std::shared_ptr<bool> alive, Compose compose,
                                LocaleId learnerLocale, Future<void> fontsWarm);
    void setHome(QWidget* home);
    void markNormalSurfaceRendered();

    LocaleId learnerLocale_;
    HostReady hostReady_;
    std::shared_ptr<ApplicationDependencyFactory> factory_;
    std::exception_ptr compositionError_;
    ApplicationScreenHost* host_ = nullptr;
    QWidget* home_ = nullptr;
    std::shared_ptr<Promise<void>> rendered_ = std::make_shared<Promise<void>>();
    std::shared_ptr<Promise<void>> composed_ = std::make_shared<Promise<void>>();
    bool renderedCompleted_ = false;
    bool firstFramePainted_ = false;
    std::function<void()> startComposition_;
    // Completes once the first screens' fonts are warm (at once before the starting view shows).
    Future<void> fontsWarm_ = makeReadyFuture();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The visual capture of the host's capture control: its handler captures this view.
    std::shared_ptr<MacosVisualCaptureDiagnosticsAdapter> visualCapture_;
};

}  // namespace quorbel

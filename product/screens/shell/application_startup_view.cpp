#include "product/screens/shell/application_startup_view.h"

#include "product/application/application_dependency_factory.h"
#include "product/application/starting_view.h"
#include "product/application/startup_modes.h"
#include "product/application/visual_capture_report.h"
#include "product/implementations/macos_visual_capture_diagnostics_adapter.h"
#include "product/screens/shell/application_screen_host.h"
#include "product/screens/shell/first_screen_fonts.h"
#include "product/screens/shell/shell_views.h"
#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/work_area/product_work_area.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QAccessible>
#include <QPointer>

#include "foundation/channels/channel_errors.h"
#include "foundation/errors/errors.h"
#include <QTimer>
#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

#include <utility>

namespace quorbel {
namespace {

constexpr int firstFrameWait = 500;  // ms

}  // namespace

ApplicationStartupView::ApplicationStartupView(Compose composeServices, LocaleId learnerLocale, HostReady hostReady,
                                               Future<void> faces, QWidget* parent)
    : QWidget(parent), learnerLocale_(std::move(learnerLocale)), hostReady_(std::move(hostReady)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    retainAccessibilityForControlledRuns();
    installVisualCapture();
    startComposition_ = [this, composeServices = std::move(composeServices)]() {
        compose(QPointer<ApplicationStartupView>(this), alive_, composeServices, learnerLocale_, fontsWarm_).ignore();
    };
    // The tutors' portraits decode off the loop from the start, while the faces are registered, so
    // that the first screen that shows them (the welcome) paints them at once.
    prefetchTutorPortraits();
    if (faces.isCompleted() && !faces.hasError()) {
        showStarting();
        return;
    }
    // The same work area as the starting view's, so that its text is all that changes when it
    // comes in. Nothing with text is built before the faces are registered.
    setHome(new ProductWorkArea(new QWidget(), ProductWorkAreaWidth::responsive));
    if (!faces.isCompleted()) {
        faces.onComplete([this, alive = alive_](std::exception_ptr error, const auto*) {
            if (*alive && !error) {
                showStarting();
            }
        });
    }
}

void ApplicationStartupView::showStarting() {
    setHome(new StartingView());
    // In a window that shows, the font engines of the first screens load while it does, a text per
    // turn, and the screen host is built after them, so that the turn that builds it loads none.
    if (window()->isVisible()) {
        fontsWarm_ = warmFonts(firstScreenTexts());
    }
    // Any widget of this window painting is the first frame (the starting view itself is covered
    // by its opaque work area, which is what paints).
    QCoreApplication::instance()->installEventFilter(this);
    // On the next turn of the loop: once the window shows, after its first frame, so that building
    // the services and the screen host never holds up the first paint of "Starting the app…".
    QTimer::singleShot(0, this, [this]() {
        if (window()->isVisible() && !firstFramePainted_) {
            // A window that is never exposed (minimised, on a hidden workspace) paints nothing:
            // the services are composed all the same.
            QTimer::singleShot(firstFrameWait, this, [this]() { beginComposition(); });
            return;
        }
        beginComposition();
    });
}

bool ApplicationStartupView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && !firstFramePainted_ && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window()) {
        firstFramePainted_ = true;
        QCoreApplication::instance()->removeEventFilter(this);
        // After this paint has been flushed.
        QTimer::singleShot(0, this, [this]() { beginComposition(); });
    }
    return QWidget::eventFilter(watched, event);
}

void ApplicationStartupView::beginComposition() {
    if (!startComposition_) {
        return;
    }
    const std::function<void()> start = std::exchange(startComposition_, nullptr);
    start();
}

void ApplicationStartupView::retainAccessibilityForControlledRuns() {
    // Without waiting: in the host's end-to-end accessibility mode the accessibility tree stays on,
    // so that automation reads the elements even when no assistive technology runs. A host without
    // the answer, or with a platform error, leaves the tree to its usual rules (the reader says false).
    resolveE2EAccessibilityMode().onComplete([alive = alive_](std::exception_ptr error, const bool* on) {
        if (error) {
            Scheduler::reportUncaughtError(error);
            return;
        }
        if (*alive && on != nullptr && *on) {
            QAccessible::setActive(true);
        }
    });
}

void ApplicationStartupView::installVisualCapture() {
    visualCapture_ = MacosVisualCaptureDiagnosticsAdapter::create();
    visualCapture_->setCurrentCaptureHandler(
        [view = QPointer<QWidget>(this), rendered = rendered(),
         adapter = std::weak_ptr<MacosVisualCaptureDiagnosticsAdapter>(visualCapture_)](
            const CurrentCaptureRequest& request) -> Future<void> {
            const auto diagnostics = adapter.lock();
            if (!diagnostics) {
                return makeFailedFuture<void>(std::make_exception_ptr(
                    StateError(QStringLiteral("live application capture boundary is unavailable"))));
            }
            return captureAndReport(view, rendered, request, diagnostics);
        });
    // Without waiting, on a later turn (after the host's channels are installed): a host without
    // the capture control's handler is fine; any other failure is reported as unhandled.
    Scheduler::current().startTimer(Milliseconds(0), [adapter = visualCapture_]() {
        adapter->confirmCurrentCaptureHandlerReady().onComplete([](std::exception_ptr error, const auto*) {
            if (!error) {
                return;
            }
            try {
                std::rethrow_exception(error);
            } catch (const MissingPluginException&) {
            } catch (...) {
                Scheduler::reportUncaughtError(std::current_exception());
            }
        });
    });
}

ApplicationStartupView::~ApplicationStartupView() {
    if (visualCapture_) {
        visualCapture_->dispose();
    }
    *alive_ = false;
    QCoreApplication::instance()->removeEventFilter(this);
}

Future<void> ApplicationStartupView::compose(QPointer<ApplicationStartupView> view, std::shared_ptr<bool> alive,
                                             Compose composeServices, LocaleId learnerLocale,
                                             Future<void> fontsWarm) {
    std::shared_ptr<ApplicationDependencyFactory> factory;
    std::exception_ptr failure;
    try {
        factory = co_await composeServices();
        // The fonts warm while the services compose (they are warm by then, or nearly).
        co_await fontsWarm;
        factory->useLearnerLanguage(learnerLocale);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive || view.isNull()) {
        co_return;
    }
    if (failure) {
        view->compositionError_ = failure;
        view->setHome(new StartupFailureView(failure));
        view->composed_->complete();
        co_return;
    }
    view->factory_ = factory;
    // An accessibility container known by its identifier; it has no label to read.
    auto* ready = new AccessibleContainer(QStringLiteral("application-ready"));
    auto* readyLayout = new QVBoxLayout(ready);
    readyLayout->setContentsMargins(0, 0, 0, 0);
    QPointer<ApplicationStartupView> guard = view;
    view->host_ = new ApplicationScreenHost(factory, [guard]() {
        if (!guard.isNull()) {
            guard->markNormalSurfaceRendered();
        }
    });
    readyLayout->addWidget(view->host_);
    if (view->hostReady_) {
        view->hostReady_(*view->host_);
    }
    view->setHome(ready);
    view->composed_->complete();
}

void ApplicationStartupView::setHome(QWidget* home) {
    if (home_ != nullptr) {
        layout()->removeWidget(home_);
        home_->hide();
        home_->deleteLater();
    }
    home_ = home;
    layout()->addWidget(home);
}

void ApplicationStartupView::markNormalSurfaceRendered() {
    if (renderedCompleted_) {
        return;
    }
    // At the end of the current frame: after the pending layout and paint of the new destination.
    QTimer::singleShot(0, this, [this]() {
        if (!renderedCompleted_) {
            renderedCompleted_ = true;
            rendered_->complete();
        }
    });
}

}  // namespace quorbel

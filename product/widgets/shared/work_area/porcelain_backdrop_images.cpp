#include "product/widgets/shared/work_area/porcelain_backdrop_images.h"

#include "foundation/async/background_work.h"
#include "product/widgets/shared/work_area/porcelain_backdrop.h"

#include <QPainter>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace quorbel {
namespace {

// One box's parts and who renders them: the background queue, or the loop when a paint needs it before
// the queue has begun. Whoever begins renders; the other waits for it or passes over it.
class Render {
public:
    explicit Render(PorcelainBackdropImages::Key key) : key_(std::move(key)) {}

    const PorcelainBackdropImages::Key& key() const { return key_; }

    // On the queue: renders unless the loop began it, or nobody wants it any more.
    void runQueued() {
        if (!begin(wanted_)) {
            return;
        }
        finish(PorcelainBackdrop::render(key_.size, key_.design, key_.ratio));
    }

    // On the loop: the parts, rendered here if the queue has not begun them, else waited for.
    PorcelainBackdropParts parts() {
        if (begin(true)) {
            finish(PorcelainBackdrop::render(key_.size, key_.design, key_.ratio));
        }
        std::unique_lock hold(lock_);
        finished_.wait(hold, [this] { return stage_ == Stage::done; });
        return parts_;
    }

    // No paint asks for it any more: the queue need not render it.
    void drop() {
        std::lock_guard hold(lock_);
        wanted_ = false;
    }

private:
    enum class Stage { queued, rendering, done };

    bool begin(bool wanted) {
        std::lock_guard hold(lock_);
        if (stage_ != Stage::queued || !wanted) {
            return false;
        }
        stage_ = Stage::rendering;
        return true;
    }
    void finish(PorcelainBackdropParts parts) {
        {
            std::lock_guard hold(lock_);
            parts_ = std::move(parts);
            stage_ = Stage::done;
        }
        finished_.notify_all();
    }

    const PorcelainBackdropImages::Key key_;
    std::mutex lock_;
    std::condition_variable finished_;
    Stage stage_ = Stage::queued;
    bool wanted_ = true;
    PorcelainBackdropParts parts_;
};

constexpr std::size_t keptParts = 2;

// Newest first.
std::deque<std::shared_ptr<Render>>& renders() {
    static std::deque<std::shared_ptr<Render>> all;
    return all;
}

BackgroundQueue& backdropQueue() {
    return ApplicationWorkQueues::queue("quorbel-page");  // A thread name holds at most 15 characters.
}

std::shared_ptr<Render> renderOf(const PorcelainBackdropImages::Key& key) {
    auto& all = renders();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if ((*it)->key() == key) {
            std::shared_ptr<Render> found = *it;
            all.erase(it);
            all.push_front(found);
            return found;
        }
    }
    auto render = std::make_shared<Render>(key);
    all.push_front(render);
    while (all.size() > keptParts) {
        all.back()->drop();
        all.pop_back();
    }
    if (Scheduler::hasCurrent()) {
        runInBackground<void>(backdropQueue(), [render] { render->runQueued(); }).ignore();
    }
    return render;
}

bool isWhole(qreal value) { return std::abs(value - std::round(value)) < 1e-6; }

}  // namespace

void PorcelainBackdropImages::prepare(const Key& key) {
    if (!key.size.isEmpty() && key.ratio > 0) {
        renderOf(key);
    }
}

PorcelainBackdropParts PorcelainBackdropImages::take(const Key& key) {
    if (key.size.isEmpty() || !(key.ratio > 0)) {
        return {};
    }
    return renderOf(key)->parts();
}

void PorcelainBackdropImages::paint(QPainter& painter, QPoint origin, QSize size, const QRect& design) {
    const QRect area(origin, size);
    // The parts are copied pixel for pixel where the painter maps points to device pixels by a
    // uniform scale and a whole-pixel offset, as a window's painter does.
    const QTransform device = painter.deviceTransform();
    const qreal ratio = device.m11();
    const QPointF corner = device.map(QPointF(area.topLeft()));
    if (device.type() > QTransform::TxScale || ratio <= 0 || device.m22() != ratio || !isWhole(corner.x()) ||
        !isWhole(corner.y())) {
        PorcelainBackdrop::paint(painter, QRectF(area), QRectF(design.translated(origin)));
        return;
    }
    const PorcelainBackdropParts parts = take(Key{size, design, ratio});
    if (parts.isNull()) {
        PorcelainBackdrop::paint(painter, QRectF(area), QRectF(design.translated(origin)));
        return;
    }
    parts.paint(painter, area.topLeft());
}

}  // namespace quorbel

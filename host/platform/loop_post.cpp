#include "host/platform/loop_post.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quorbel {

void postToLoop(std::function<void()> task) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
    }
}

}  // namespace quorbel

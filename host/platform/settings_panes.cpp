#include "host/platform/settings_panes.h"

#include <QDebug>

namespace quorbel {

bool UnavailableSettingsPanes::open(const QUrl& target) {
    requests_.append(target.toString());
    qInfo().noquote() << "Settings pane requested; this system has none to open:" << target.toString();
    return false;
}

}  // namespace quorbel

#include "host/platform/host_platform.h"

#include "host/platform/linux_machine_id_source.h"
#include "host/platform/qt_audio_input.h"

namespace quorbel {

HostPlatform HostPlatform::system() {
    HostPlatform platform;
    platform.machineIds = std::make_shared<LinuxMachineIdSource>();
    platform.permissions = std::make_shared<OpenPermissionAuthority>();
    platform.settingsPanes = std::make_shared<UnavailableSettingsPanes>();
    platform.relauncher = std::make_shared<ProcessRelauncher>();
    platform.audioInput = std::make_shared<QtAudioInput>();
    return platform;
}

}  // namespace quorbel

#pragma once

#include "foundation/async/future.h"
#include "product/models/application_enums.h"
#include "product/services/voices/voice_catalog_service.h"
#include "product/state/application_state_store.h"

#include <QString>

#include <memory>
#include <optional>

namespace quorbel {

struct LanguageVariantSelection {
    // The chosen dialect was not ready when it was chosen.
    bool needsSetup = false;
};

// Whether American or British English can be practised now, switching between them, and the
// switch inside a running conversation with its marker turn. One instance for the whole run.
//
// A dialect is ready when the state is loaded with a configuration that counts it as configured
// (microphone, the dialect's recognition and both its voices confirmed) and both saved voices are
// installed: the catalogue holds a list with each voice under its id, an English locale and the
// right gender. Before the catalogue's first list no dialect is ready.
class LanguageVariantService {
public:
    LanguageVariantService(std::shared_ptr<ApplicationStateStore> store, std::shared_ptr<VoiceCatalogService> catalogue)
        : store_(std::move(store)), catalogue_(std::move(catalogue)) {}

    bool isReady(EnglishDialect dialect) const;
    // The state is loaded with a configuration and the dialect's saved voice of `gender` is installed.
    bool hasSavedVoice(EnglishDialect dialect, TutorVoiceGender gender) const;
    // Makes `dialect` current, keeping the rest of the configuration; says whether it still needs
    // setting up (judged before the change). StateError when the state is not loaded.
    Future<LanguageVariantSelection> selectDialect(EnglishDialect dialect);
    // Makes a ready dialect current; with a tutor, inside that tutor's conversation, after a marker
    // turn naming the previous and the new dialect. StateError without a loaded configuration.
    Future<void> commitReadyDialect(EnglishDialect dialect, std::optional<QString> tutorId);

private:
    std::shared_ptr<ApplicationStateStore> store_;
    std::shared_ptr<VoiceCatalogService> catalogue_;
};

}  // namespace quorbel

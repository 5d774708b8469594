/*
 * Tells whether an English dialect can be used as it stands and saves a change of dialect.
 * Readiness is not stored but worked out on each call from the application state and the voice
 * catalogue. selectDialect() saves the choice whether or not the dialect is ready and returns what
 * it found, while commitReadyDialect() does not check readiness itself and leaves that to its
 * caller.
 */
#include "product/services/voices/language_variant_service.h"

#include "foundation/errors/errors.h"
#include "product/l10n/shared_english_texts.h"

namespace quorbel {

namespace {

QString dialectName(EnglishDialect dialect) {
    return sharedText(dialect == EnglishDialect::us ? SharedText::dialectNameAmerican : SharedText::dialectNameBritish);
}

}  // namespace

bool LanguageVariantService::hasSavedVoice(EnglishDialect dialect, TutorVoiceGender gender) const {
    const auto& data = store_->data();
    // The state may not be loaded, or may be loaded without a configuration; both count as having
    // no saved voice.
    if (!data || !data->userConfiguration()) {
        return false;
    }
    return catalogue_->containsSavedVoice(gender, data->userConfiguration()->voiceId(dialect, gender));
}

bool LanguageVariantService::isReady(EnglishDialect dialect) const {
    const auto& data = store_->data();
    if (!data || !data->userConfiguration() || !data->userConfiguration()->isDialectConfigured(dialect)) {
        return false;
    }
    // Both genders are needed: a dialect with only its female voice in the catalogue is not ready.
    return hasSavedVoice(dialect, TutorVoiceGender::female) && hasSavedVoice(dialect, TutorVoiceGender::male);
}

Future<LanguageVariantSelection> LanguageVariantService::selectDialect(EnglishDialect dialect) {
    const auto data = store_->data();
    if (!data) {
        throw StateError(QStringLiteral("The application state is not loaded."));
    }
    // Worked out before the save, so it describes the dialect as it was found. The value is
    // negated: true means that the dialect is not ready.
    const LanguageVariantSelection selection{!isReady(dialect)};
    UserConfigurationChanges changes;
    changes.currentEnglishDialect = dialect;
    const UserConfiguration configuration =
        data->userConfiguration() ? data->userConfiguration()->copyWith(changes) : UserConfiguration(dialect);
    co_await store_->saveConfiguration(configuration);
    co_return selection;
}

Future<void> LanguageVariantService::commitReadyDialect(EnglishDialect dialect, std::optional<QString> tutorId) {
    // Held as a local copy because `current` below refers into it.
    const auto data = store_->data();
    if (!data || !data->userConfiguration()) {
        throw StateError(QStringLiteral("The user configuration is not loaded."));
    }
    const UserConfiguration& current = *data->userConfiguration();
    // Without a tutor there is no one to record the change for, so only the configuration is saved
    // and no marker is written.
    if (!tutorId) {
        UserConfigurationChanges changes;
        changes.currentEnglishDialect = dialect;
        const UserConfiguration configuration = current.copyWith(changes);
        co_await store_->saveConfiguration(configuration);
        co_return;
    }
    // The previous name comes from the configuration read at the start: a change from US to UK
    // names American as previous and British as current.
    const QString marker = sharedText(SharedText::dialectChangeMarker,
                                      {{QStringLiteral("previous"), dialectName(current.currentEnglishDialect())},
                                       {QStringLiteral("current"), dialectName(dialect)}});
    co_await store_->recordDialectChange(dialect, marker, *tutorId);
}

}  // namespace quorbel

#pragma once

#include "product/l10n/locale_id.h"

#include <QString>

#include <optional>

namespace quorbel {

// What the prompt builders write about the learner's language: its English name and, for
// languages not written in the Latin script, a note on the script.
class LearnerLanguageNames {
public:
    // The language tag of a locale: language + "_" + script when it has a script, else
    // language + "_" + country when it has a country, else the language ("pt_PT", "zh_Hant", "de").
    static QString tagOf(const LocaleId& locale);

    // The English name of the locale's language ("Polish", "Brazilian Portuguese"). StateError
    // "No model language name for <tag>" for a tag outside the 31 learner languages.
    static QString englishName(const LocaleId& locale);

    // The script note ("the Cyrillic script"), none for Latin-script languages. The same
    // StateError as englishName for a tag outside the table.
    static std::optional<QString> scriptName(const LocaleId& locale);
};

}  // namespace quorbel

#pragma once

// Asset folders for tests of the tutor prompt texts: a temporary folder searched before the
// bundled assets, holding stand-in identity and biography texts for the catalogue's tutors and
// whatever a test writes over the bundled files.

#include "foundation/errors/errors.h"
#include "product/assets/asset_locator.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"
#include "product/models/tutor_catalog.h"
#include "tests/support/failure_message.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace quorbel::test {

// A persona's stand-in identity: one paragraph of about 600 characters.
inline QString standInIdentity(const QString& tutorId) {
    QString text = QStringLiteral("You are the stand-in persona ") + tutorId +
                   QStringLiteral(", who exists only so that the prompt machinery can be tested.");
    while (text.size() < 560) {
        text += QStringLiteral(" You answer calmly and keep to the point.");
    }
    return text;
}

// A persona's stand-in biography: three paragraphs, about 4,500 characters in all.
inline QString standInLife(const QString& tutorId) {
    QStringList paragraphs;
    for (int p = 0; p < 3; ++p) {
        QString paragraph = QStringLiteral("Paragraph %1 of the life of %2.").arg(p + 1).arg(tutorId);
        while (paragraph.size() < 1480) {
            paragraph += QStringLiteral(" You learned a trade, you made mistakes and you kept your friends.");
        }
        paragraphs.append(paragraph);
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

class PromptTestAssets {
public:
    // With `standInPersonas`, every catalogue tutor gets a stand-in identity and biography.
    explicit PromptTestAssets(bool standInPersonas = true) {
        if (standInPersonas) {
            for (const QString& id : tutorCatalogIds()) {
                write(QStringLiteral("assets/prompts/personas/") + id + QStringLiteral(".identity.txt"),
                      standInIdentity(id) + QLatin1Char('\n'));
                write(QStringLiteral("assets/prompts/personas/") + id + QStringLiteral(".life.txt"),
                      standInLife(id) + QLatin1Char('\n'));
            }
        }
    }

    // The temporary folder first, then the bundled assets.
    AssetLocator locator() const {
        return AssetLocator(QStringList{directory_.path()} + AssetLocator::standard().assetDirectories());
    }

    // Writes `text` as the asset `key` of the temporary folder, in front of any bundled one.
    void write(const QString& key, const QString& text) { writeBytes(key, text.toUtf8()); }
    void writeBytes(const QString& key, const QByteArray& bytes) {
        const QString path = directory_.filePath(key.mid(QStringLiteral("assets/").size()));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Copies a bundled asset into the temporary folder.
    void copyBundled(const QString& key) { writeBytes(key, AssetLocator::standard().read(key)); }
    // Copies the bundled sections of the generic contract.
    void copyBundledGenericContract() {
        for (const char* section :
             {"reply_form", "conversation_reply", "error_check", "error_choice", "correction_fields",
              "response_object", "training_reminder", "training_level_beginner", "training_level_elementary",
              "training_level_intermediate", "training_level_advanced"}) {
            copyBundled(QStringLiteral("assets/prompts/generic_contract/") + QString::fromLatin1(section) +
                        QStringLiteral(".txt"));
        }
    }
    // Copies the bundled texts every persona shares: the frame, the reply rules, the story rules,
    // the identity answer and the greeting's planning.
    void copyBundledSharedPersonaTexts() {
        for (const char* file : {"persona_template.txt", "reply_rules.txt", "story_rule.txt",
                                 "bastian-kettridge.story_rule.txt", "identity_answer.txt", "greeting_reply.json"}) {
            copyBundled(QStringLiteral("assets/prompts/personas/") + QString::fromLatin1(file));
        }
    }
    // The temporary folder alone: what a test has not written or copied is missing.
    AssetLocator isolatedLocator() const { return AssetLocator(QStringList{directory_.path()}); }

    // The bundled text of an asset, as written in the file.
    static QString bundled(const QString& key) { return QString::fromUtf8(AssetLocator::standard().read(key)); }

    TutorPromptTexts load() const { return TutorPromptTexts::load(locator()); }
    std::shared_ptr<const TutorPromptTexts> loadShared() const {
        return std::make_shared<const TutorPromptTexts>(load());
    }

private:
    QTemporaryDir directory_;
};

// Installs texts for the run of a test and unloads them afterwards.
class InstalledPromptTexts {
public:
    explicit InstalledPromptTexts(std::shared_ptr<const TutorPromptTexts> texts) {
        installTutorPromptTextsForTesting(std::move(texts));
    }
    ~InstalledPromptTexts() { installTutorPromptTextsForTesting(nullptr); }
    InstalledPromptTexts(const InstalledPromptTexts&) = delete;
    InstalledPromptTexts& operator=(const InstalledPromptTexts&) = delete;
};

}  // namespace quorbel::test

/*
 * Works out which better voices can still be installed and what a learner should know about them.
 * A fixed table of known voices is compared with the installed and damaged ones through a text
 * key; what is missing becomes rows, grouped by locale and ordered for the chosen dialect.
 * betterVoiceNote() reads the same table, so a changed name or locale there affects both the notes
 * and the download list.
 */
#include "product/services/voices/better_voices.h"

#include "product/services/voices/voice_engines.h"
#include "product/services/voices/voice_selection.h"

#include <QSet>

#include <algorithm>

namespace quorbel {

namespace {

// Both sides of the comparison must build their key here. Only the name is lower-cased, so "Flite
// SLT" and "flite slt" meet in one key starting "flite slt|en-US|", while a locale written in
// another case does not match.
QString installedKey(const QString& name, const QString& locale, TutorVoiceGender gender, VoiceQuality quality) {
    return name.toLower() + QLatin1Char('|') + locale + QLatin1Char('|') + tutorVoiceGenderName(gender) +
           QLatin1Char('|') + voiceQualityName(quality);
}

}  // namespace

const std::array<KnownBetterVoice, knownBetterVoiceCount>& knownBetterVoices() {
    // Flite's English voices, all in the one package. The Scottish speaker AWB is listed as British
    // English: the closest this system has to a male UK voice that sounds natural. Flite pronounces
    // every voice with its American dictionary, which the list says beside AWB.
    static const QString flite = voiceEngineOf(QStringLiteral("flite:"))->packages.front();
    static const std::vector<VoiceQuality> enhanced{VoiceQuality::enhanced};
    // The number of entries must follow knownBetterVoiceCount: with fewer entries the array still
    // compiles and ends in blank voices, with more it does not compile. A row that gives no note
    // gets BetterVoiceNote::none.
    static const std::array<KnownBetterVoice, knownBetterVoiceCount> table{
        KnownBetterVoice{QStringLiteral("Flite SLT"), QStringLiteral("en-US"), TutorVoiceGender::female, enhanced, flite},
        KnownBetterVoice{QStringLiteral("Flite RMS"), QStringLiteral("en-US"), TutorVoiceGender::male, enhanced, flite},
        KnownBetterVoice{QStringLiteral("Flite KAL"), QStringLiteral("en-US"), TutorVoiceGender::male, enhanced, flite},
        KnownBetterVoice{QStringLiteral("Flite AWB"), QStringLiteral("en-GB"), TutorVoiceGender::male, enhanced, flite,
                         BetterVoiceNote::scottishSpeakerAmericanPronunciation},
    };
    return table;
}

BetterVoiceNote betterVoiceNote(const QString& displayName, const QString& locale) {
    for (const KnownBetterVoice& voice : knownBetterVoices()) {
        if (voice.locale == locale && voice.name.compare(displayName, Qt::CaseInsensitive) == 0) {
            return voice.note;
        }
    }
    return BetterVoiceNote::none;
}

QString VoiceDownloadRow::id() const {
    return QStringLiteral("voice-download-option-") + voice.locale.toLower() +
           (voice.gender == TutorVoiceGender::female ? QStringLiteral("-f-") : QStringLiteral("-m-")) +
           voice.name.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

bool VoiceDownloadGroup::isEmpty() const {
    // A group may be present without rows, so the rows are tested and not just the number of
    // groups.
    return primary.empty() && std::all_of(groups.begin(), groups.end(), [](const auto& group) {
               return group.second.empty();
           });
}

QStringList VoiceDownloadGroup::packages() const {
    QStringList packages;
    const auto add = [&packages](const std::vector<VoiceDownloadRow>& rows) {
        for (const VoiceDownloadRow& row : rows) {
            // Searching the list itself keeps the order of first appearance, which a hash set
            // would lose. The four Flite voices share one package and so give a list of one.
            if (!packages.contains(row.voice.package)) {
                packages.append(row.voice.package);
            }
        }
    };
    add(primary);
    for (const auto& group : groups) {
        add(group.second);
    }
    return packages;
}

VoiceDownloadGroup voicesToDownload(EnglishDialect dialect, TutorVoiceGender gender,
                                    const std::vector<SystemVoice>& installed,
                                    const std::vector<SystemVoice>& damaged) {
    QSet<QString> installedKeys;
    // Goes over pointers so that neither list of voices is copied.
    for (const auto* voices : {&installed, &damaged}) {
        for (const auto& voice : *voices) {
            installedKeys.insert(installedKey(voice.displayName(), voice.locale(), voice.gender(), voice.quality()));
        }
    }
    std::vector<std::pair<QString, std::vector<VoiceDownloadRow>>> byLocale;
    for (const auto& better : knownBetterVoices()) {
        if (better.gender != gender) {
            continue;
        }
        std::vector<VoiceQuality> missing;
        for (const VoiceQuality quality : better.qualities) {
            // Each quality is looked up by itself, so a voice installed in one quality can still
            // be offered in another.
            if (!installedKeys.contains(installedKey(better.name, better.locale, better.gender, quality))) {
                missing.push_back(quality);
            }
        }
        // Leaving before a group is looked up or added means that byLocale never holds a locale
        // without rows.
        if (missing.empty()) {
            continue;
        }
        auto group = std::find_if(byLocale.begin(), byLocale.end(),
                                  [&better](const auto& entry) { return entry.first == better.locale; });
        if (group == byLocale.end()) {
            byLocale.emplace_back(better.locale, std::vector<VoiceDownloadRow>{});
            // Adding an entry may move the vector's storage and invalidate the old iterator, so it
            // is taken again from the new end.
            group = byLocale.end() - 1;
        }
        group->second.push_back(VoiceDownloadRow{better, std::move(missing)});
    }
    for (auto& [locale, rows] : byLocale) {
        // The table order is not the display order: the male en-US voices stand as RMS, KAL in the
        // table and come out as KAL, RMS. Names that differ only in letter case keep their table
        // order.
        std::stable_sort(rows.begin(), rows.end(), [](const VoiceDownloadRow& left, const VoiceDownloadRow& right) {
            return left.voice.name.toLower() < right.voice.name.toLower();
        });
    }
    const QString own = dialectLocale(dialect);
    const QString other = dialectLocale(dialect == EnglishDialect::us ? EnglishDialect::uk : EnglishDialect::us);
    VoiceDownloadGroup result;
    std::vector<std::pair<QString, std::vector<VoiceDownloadRow>>> further;
    std::optional<std::pair<QString, std::vector<VoiceDownloadRow>>> otherGroup;
    // Splits the locales into three places, since the other dialect must come before the rest
    // whatever its sort key. With nothing installed, male voices and en-GB as the own locale, AWB
    // becomes primary and KAL and RMS form the en-US group. The entries are moved out, so byLocale
    // must not be read after this loop.
    for (auto& entry : byLocale) {
        if (entry.first == own) {
            result.primary = std::move(entry.second);
        } else if (entry.first == other) {
            otherGroup = std::move(entry);
        } else {
            further.push_back(std::move(entry));
        }
    }
    std::stable_sort(further.begin(), further.end(), [](const auto& left, const auto& right) {
        return voiceLocaleSortKey(left.first) < voiceLocaleSortKey(right.first);
    });
    if (otherGroup && !otherGroup->second.empty()) {
        result.groups.push_back(std::move(*otherGroup));
    }
    for (auto& entry : further) {
        if (!entry.second.empty()) {
            result.groups.push_back(std::move(entry));
        }
    }
    return result;
}

}  // namespace quorbel

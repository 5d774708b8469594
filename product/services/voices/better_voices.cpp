#include "product/services/voices/better_voices.h"

#include "product/services/voices/voice_selection.h"

#include <QSet>

#include <algorithm>

namespace quorbel {

namespace {

KnownBetterVoice row(const char* name, const char* locale, TutorVoiceGender gender) {
    return KnownBetterVoice{QString::fromLatin1(name), QString::fromLatin1(locale), gender};
}

QString installedKey(const QString& name, const QString& locale, TutorVoiceGender gender, VoiceQuality quality) {
    return name.toLower() + QLatin1Char('|') + locale + QLatin1Char('|') + tutorVoiceGenderName(gender) +
           QLatin1Char('|') + voiceQualityName(quality);
}

}  // namespace

const std::array<KnownBetterVoice, knownBetterVoiceCount>& knownBetterVoices() {
    constexpr auto female = TutorVoiceGender::female;
    constexpr auto male = TutorVoiceGender::male;
    static const std::array<KnownBetterVoice, knownBetterVoiceCount> table{
        row("Allison", "en-US", female),   row("Ava", "en-US", female),       row("Joelle", "en-US", female),
        row("Noelle", "en-US", female),    row("Samantha", "en-US", female),  row("Susan", "en-US", female),
        row("Zoe", "en-US", female),       row("Evan", "en-US", male),        row("Nathan", "en-US", male),
        row("Tom", "en-US", male),         row("Kate", "en-GB", female),      row("Serena", "en-GB", female),
        row("Stephanie", "en-GB", female), row("Daniel", "en-GB", male),      row("Jamie", "en-GB", male),
        row("Oliver", "en-GB", male),      row("Karen", "en-AU", female),     row("Matilda", "en-AU", female),
        row("Lee", "en-AU", male),         row("Isha", "en-IN", female),      row("Sangeeta", "en-IN", female),
        row("Veena", "en-IN", female),     row("Rishi", "en-IN", male),       row("Moira", "en-IE", female),
        row("Tessa", "en-ZA", female),     row("Fiona", "en-scotland", female),
    };
    return table;
}

QString VoiceDownloadRow::id() const {
    return QStringLiteral("voice-download-option-") + voice.locale.toLower() +
           (voice.gender == TutorVoiceGender::female ? QStringLiteral("-f-") : QStringLiteral("-m-")) +
           voice.name.toLower();
}

bool VoiceDownloadGroup::isEmpty() const {
    return primary.empty() && std::all_of(groups.begin(), groups.end(), [](const auto& group) {
               return group.second.empty();
           });
}

VoiceDownloadGroup voicesToDownload(EnglishDialect dialect, TutorVoiceGender gender,
                                    const std::vector<SystemVoice>& installed) {
    QSet<QString> installedKeys;
    for (const auto& voice : installed) {
        installedKeys.insert(installedKey(voice.displayName(), voice.locale(), voice.gender(), voice.quality()));
    }
    std::vector<std::pair<QString, std::vector<VoiceDownloadRow>>> byLocale;
    for (const auto& better : knownBetterVoices()) {
        if (better.gender != gender) {
            continue;
        }
        std::vector<VoiceQuality> missing;
        for (const VoiceQuality quality : {VoiceQuality::premium, VoiceQuality::enhanced}) {
            if (!installedKeys.contains(installedKey(better.name, better.locale, better.gender, quality))) {
                missing.push_back(quality);
            }
        }
        if (missing.empty()) {
            continue;
        }
        auto group = std::find_if(byLocale.begin(), byLocale.end(),
                                  [&better](const auto& entry) { return entry.first == better.locale; });
        if (group == byLocale.end()) {
            byLocale.emplace_back(better.locale, std::vector<VoiceDownloadRow>{});
            group = byLocale.end() - 1;
        }
        group->second.push_back(VoiceDownloadRow{better, std::move(missing)});
    }
    for (auto& [locale, rows] : byLocale) {
        std::stable_sort(rows.begin(), rows.end(), [](const VoiceDownloadRow& left, const VoiceDownloadRow& right) {
            return left.voice.name.toLower() < right.voice.name.toLower();
        });
    }
    const QString own = dialectLocale(dialect);
    const QString other = dialectLocale(dialect == EnglishDialect::us ? EnglishDialect::uk : EnglishDialect::us);
    VoiceDownloadGroup result;
    std::vector<std::pair<QString, std::vector<VoiceDownloadRow>>> further;
    std::optional<std::pair<QString, std::vector<VoiceDownloadRow>>> otherGroup;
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

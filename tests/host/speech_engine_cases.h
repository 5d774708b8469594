#pragma once

// The platform's speech engines as the rows of a table: each behaviour of speech that holds for
// every engine is tested once per row.

#include "host/platform/espeak_engine.h"
#include "host/platform/flite_engine.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quorbel::test {

struct SpeechEngineCase {
    std::string name;
    std::function<std::shared_ptr<SpeechEngine>()> make;
    // Two voices of the engine that the catalogue offers and that sound different.
    QString voice;
    QString otherVoice;
    // The quality the catalogue gives the engine's voices.
    QString quality;
    // Whether the program can do without the engine, and the package that installs it.
    bool optional = false;
    QString package;
};

inline std::vector<SpeechEngineCase> speechEngineCases() {
    return {
        {"espeak", [] { return std::make_shared<EspeakEngine>(); }, QStringLiteral("espeak-ng:en-us+f5"),
         QStringLiteral("espeak-ng:en-gb+m6"), QStringLiteral("default"), false, QStringLiteral("espeak-ng-data")},
        {"flite", [] { return std::make_shared<FliteEngine>(); }, QStringLiteral("flite:cmu_us_slt"),
         QStringLiteral("flite:cmu_us_rms"), QStringLiteral("enhanced"), true, QStringLiteral("libflite1")},
    };
}

// Why a test of the engine cannot run here: empty when it can. A missing optional engine is a
// reason to skip; a missing required one fails the test.
inline std::string missingEngine(const SpeechEngineCase& row, SpeechEngine& engine) {
    if (engine.isAvailable()) {
        return {};
    }
    return row.name + " is not installed (scripts/setup installs " + row.package.toStdString() + "): " +
           engine.unavailableReason().toStdString();
}

inline void PrintTo(const SpeechEngineCase& row, std::ostream* out) {
    *out << row.name;
}

inline std::string engineCaseName(const testing::TestParamInfo<SpeechEngineCase>& info) {
    return info.param.name;
}

}  // namespace quorbel::test

// Skips the test where an optional engine is missing, and fails it where a required one is.
#define QUORBEL_REQUIRE_SPEECH_ENGINE(row, engine)                                  \
    do {                                                                            \
        const std::string missingEngine = quorbel::test::missingEngine(row, engine); \
        if (!missingEngine.empty()) {                                               \
            if ((row).optional) {                                                   \
                GTEST_SKIP() << missingEngine;                                      \
            }                                                                       \
            FAIL() << missingEngine;                                                \
        }                                                                           \
    } while (false)

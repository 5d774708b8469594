#pragma once

#include "product/models/tutor.h"

#include <QStringList>

#include <vector>

namespace quorbel {

class SharedEnglishTexts;

inline constexpr int tutorCatalogSize = 12;

// The twelve tutor personas, in catalogue order (the order screens list them in). Built on first
// use from the loaded shared English texts, which hold every greeting, and kept for the run; the
// returned list and its tutors stay valid for the whole run. Throws StateError when the texts are
// not loaded yet, and the texts' lookup errors when a greeting is missing or takes parameters.
const std::vector<Tutor>& tutorCatalog();

// The ids of the twelve personas in catalogue order. Needs no loaded texts, so the prompt texts
// can be checked against the catalogue before the catalogue itself can be built.
const QStringList& tutorCatalogIds();

// The catalogue's tutor with exactly this id, or null. Builds the catalogue like tutorCatalog().
const Tutor* findTutor(const QString& id);

// The twelve personas with their greetings taken from `texts`.
std::vector<Tutor> buildTutorCatalog(const SharedEnglishTexts& texts);

}  // namespace quorbel

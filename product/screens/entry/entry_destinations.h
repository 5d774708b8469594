#pragma once

#include "product/screens/shell/application_screen_host.h"

#include <QStringList>

namespace quorbel {

class ApplicationState;

// The views of the entry destinations, built from the navigator's actions: the welcome screen
// (its start begins tutor selection), tutor selection (a card selects the tutor, back returns to
// the welcome screen, the header menu changes the catalogue dialect) and dialect selection (a
// choice selects the dialect, back returns to tutor selection). Failures of the dialect actions
// are left to the navigator, which journals them; the screens carry on.
QWidget* buildWelcomeDestination(const ProductDestinationContext& context);
QWidget* buildTutorSelectionDestination(const ProductDestinationContext& context);
QWidget* buildDialectSelectionDestination(const ProductDestinationContext& context);

// The ids of the tutors whose saved conversation holds turns, the most recently added first (the
// reverse of the order the state keeps them in).
QStringList recentTutorIdsOf(const ApplicationState& state);

}  // namespace quorbel

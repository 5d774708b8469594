#pragma once

#include "product/models/application_state.h"

namespace quorbel {

// The state of a learner who has held `turnCount` exchanges with twelve tutors: long replies with
// corrections, translations, notes and dialect cards, a dialect-change marker in every
// conversation, a training conversation every fiftieth exchange, and a configuration with a
// profile.
ApplicationState longUsedState(int turnCount);

}  // namespace quorbel

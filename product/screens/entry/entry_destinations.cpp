/*
 * Builds the three entry screens and connects their callbacks to the navigator. The callbacks hold
 * it weakly and lock it on use, so a press does nothing once the navigator is gone. The welcome
 * and dialect screens are built once with fixed callbacks, while the tutor selection screen also
 * follows the navigator through a listener that hands it new inputs when something it shows has
 * changed. That listener is removed when the screen is destroyed.
 */
#include "product/screens/entry/entry_destinations.h"

#include "product/models/application_state.h"
#include "product/models/tutor_catalog.h"
#include "product/screens/entry/dialect_selection_screen.h"
#include "product/screens/entry/tutor_selection_screen.h"
#include "product/screens/entry/welcome_screen.h"

#include <QPointer>

namespace quorbel {

namespace {

using Navigator = ApplicationScreenHostNavigator;

// Runs a navigator action that answers with a future, leaving its failure to the navigator (which
// records the action before anything can fail): the screen stays as it is.
template <typename Action>
void runIgnoringFailure(Action&& action) {
    // An action can fail in two ways: by throwing before it returns a future, which the catch
    // swallows, or later through the future, whose outcome ignore() drops.
    try {
        action().ignore();
    } catch (...) {
    }
}

// The view is named by its destination's key, as the host names every view.
void named(QWidget& view, const ProductDestinationContext& context) {
    view.setObjectName(ApplicationScreenHost::destinationKey(context.destination, context));
}

TutorSelectionInputs tutorSelectionInputs(const std::shared_ptr<Navigator>& navigator) {
    const std::weak_ptr<Navigator> weak = navigator;
    TutorSelectionInputs inputs;
    inputs.tutors = tutorCatalog();
    // While the store has no data the recent ids stay empty and the dialect keeps its default;
    // without a user configuration only the dialect does.
    if (const auto& data = navigator->store()->data()) {
        inputs.recentTutorIds = recentTutorIdsOf(*data);
        if (const auto& configuration = data->userConfiguration()) {
            inputs.dialect = configuration->currentEnglishDialect();
        }
    }
    inputs.choiceNotSaved = navigator->tutorChoiceUnsaved();
    inputs.onSelectDialect = [weak](EnglishDialect dialect) {
        if (auto strong = weak.lock()) {
            runIgnoringFailure([&] { return strong->requestCatalogVariantChange(dialect); });
        }
    };
    inputs.onSelectTutor = [weak](const Tutor& tutor) {
        if (auto strong = weak.lock()) {
            strong->selectTutor(tutor);
        }
    };
    inputs.onBack = [weak] {
        if (auto strong = weak.lock()) {
            strong->returnToWelcome();
        }
    };
    return inputs;
}

}  // namespace

// Prepending reverses the stored order, and conversations without turns are skipped: a with turns,
// b empty and c with turns give c, a.
QStringList recentTutorIdsOf(const ApplicationState& state) {
    QStringList ids;
    for (const auto& [tutorId, turns] : state.conversations()) {
        if (!turns.empty()) {
            ids.prepend(tutorId);
        }
    }
    return ids;
}

QWidget* buildWelcomeDestination(const ProductDestinationContext& context) {
    const std::weak_ptr<Navigator> navigator = context.navigator;
    auto* screen = new WelcomeScreen([navigator] {
        if (auto strong = navigator.lock()) {
            strong->beginTutorSelection();
        }
    });
    named(*screen, context);
    return screen;
}

QWidget* buildTutorSelectionDestination(const ProductDestinationContext& context) {
    const std::shared_ptr<Navigator> navigator = context.navigator;
    auto* screen = new TutorSelectionScreen(tutorSelectionInputs(navigator));
    named(*screen, context);
    // The host keeps the screen while the destination stays: a dialect chosen from the header or
    // a conversation saved meanwhile reaches it as new inputs.
    const QPointer<TutorSelectionScreen> guarded(screen);
    const std::weak_ptr<Navigator> weak = navigator;
    // The listener can be called when either side is already gone, so both the screen and the
    // navigator are checked before use.
    const ChangeNotifier::ListenerId listener = navigator->addListener([guarded, weak] {
        const auto strong = weak.lock();
        if (guarded.isNull() || !strong) {
            return;
        }
        TutorSelectionInputs inputs = tutorSelectionInputs(strong);
        // Setting inputs rebuilds the whole card grid, so a notification that changes none of
        // these three values is dropped. The catalogue and the callbacks are made the same way
        // each time and are not compared.
        if (inputs.dialect != guarded->inputs().dialect || inputs.recentTutorIds != guarded->inputs().recentTutorIds ||
            inputs.choiceNotSaved != guarded->inputs().choiceNotSaved) {
            guarded->setInputs(std::move(inputs));
        }
    });
    // The listener id is captured by value and the navigator weakly, so this works whichever of
    // the two goes first.
    QObject::connect(screen, &QObject::destroyed, [weak, listener] {
        if (auto strong = weak.lock()) {
            strong->removeListener(listener);
        }
    });
    return screen;
}

QWidget* buildDialectSelectionDestination(const ProductDestinationContext& context) {
    const std::weak_ptr<Navigator> navigator = context.navigator;
    auto* screen = new DialectSelectionScreen(
        [navigator](EnglishDialect dialect) {
            // A dialect choice goes through runIgnoringFailure because it answers with a future;
            // the back action below is a plain call.
            if (auto strong = navigator.lock()) {
                runIgnoringFailure([&] { return strong->selectDialect(dialect); });
            }
        },
        [navigator] {
            if (auto strong = navigator.lock()) {
                strong->returnToTutorSelection();
            }
        });
    named(*screen, context);
    return screen;
}

}  // namespace quorbel

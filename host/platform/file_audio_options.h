#pragma once

#include "host/control_directory.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorbel {

// The file-backed audio that a run asks for through its environment, for end-to-end tests and
// demonstrations on machines without a sound card: QUORBEL_AUDIO_INPUT_FOLDER makes the microphone
// play "input.wav" from that folder (FileAudioInput), QUORBEL_AUDIO_OUTPUT_FOLDER writes every
// playback of speech into that folder (FilePcmOutput). Environment variables, unlike launch
// arguments, reach a program that restarts itself.
//
// Each folder follows the rules of a control folder (ControlDirectory): an absolute path to an
// existing folder that is not a symbolic link, held open from here on. An empty variable counts as
// unset; a refused value is said in one line and leaves the real device in place.
struct FileAudioOptions {
    static inline const QString inputVariable = QStringLiteral("QUORBEL_AUDIO_INPUT_FOLDER");
    static inline const QString outputVariable = QStringLiteral("QUORBEL_AUDIO_OUTPUT_FOLDER");

    std::optional<ControlDirectory> inputFolder;
    std::optional<ControlDirectory> outputFolder;
    // What to say on the console at start: a line for each refused value, then one line that names
    // the folders in effect when there are any.
    QStringList lines;

    static FileAudioOptions fromEnvironment(const QProcessEnvironment& environment);
};

}  // namespace quorbel

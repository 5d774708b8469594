/*
 * Decides from the environment whether audio input and output go through folders instead of
 * devices. Each variable is handled on its own, so one refused folder does not stop the other from
 * being used. What happened is collected as lines of text in the result, refusals first, then one
 * summary of what is in effect.
 */
#include "host/platform/file_audio_options.h"

#include "host/platform/file_audio_input.h"

namespace quorbel {

namespace {

std::optional<ControlDirectory> openFolder(const QProcessEnvironment& environment, const QString& variable,
                                           const QString& fallback, QStringList& lines) {
    const QString value = environment.value(variable);
    // Unset and empty count alike as not asked for, which adds no line.
    if (value.isEmpty()) {
        return std::nullopt;
    }
    ControlDirectory::Opened opened = ControlDirectory::open(value, variable);
    // A refused folder is not fatal: the line joins the reason to the fallback, and the caller
    // gets no folder, just as if none had been asked for.
    if (!opened.directory) {
        lines.append(QStringLiteral("Quorbel: ") + opened.refusal + QStringLiteral("; ") + fallback);
    }
    return std::move(opened.directory);
}

}  // namespace

FileAudioOptions FileAudioOptions::fromEnvironment(const QProcessEnvironment& environment) {
    FileAudioOptions options;
    options.inputFolder = openFolder(environment, inputVariable, QStringLiteral("using the microphone."), options.lines);
    options.outputFolder =
        openFolder(environment, outputVariable, QStringLiteral("using the sound output."), options.lines);
    QStringList inEffect;
    if (options.inputFolder) {
        inEffect.append(QStringLiteral("the microphone plays %1 (%2)")
                            .arg(options.inputFolder->filePath(FileAudioInput::folderFileName), inputVariable));
    }
    if (options.outputFolder) {
        inEffect.append(QStringLiteral("speech is written to files in %1 instead of the sound output (%2)")
                            .arg(options.outputFolder->path(), outputVariable));
    }
    // With both folders open the two parts share one line, separated by "; "; with neither there
    // is no summary.
    if (!inEffect.isEmpty()) {
        options.lines.append(QStringLiteral("Quorbel: file-backed audio: ") + inEffect.join(QStringLiteral("; ")) +
                             QLatin1Char('.'));
    }
    return options;
}

}  // namespace quorbel

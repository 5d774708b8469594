#include "host/platform/flite_engine.h"

#include "host/platform/flite_library.h"
#include "host/platform/rendered_speech_queue.h"
#include "host/platform/shared_library.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>

namespace quorbel {

namespace {

// Flite's voices are one per process, and it keeps other state in globals too: every call into it
// holds this lock, and nothing else does.
std::mutex fliteLock;
bool fliteInitialised = false;

// Where each word of a piece starts, in samples from the piece's start, from its utterance: a word
// starts where the segment before its first one (the pause before the first word) ends. Called
// under the Flite lock.
std::vector<std::int64_t> wordStarts(const FliteLibrary& flite, const cst_utterance* utterance, int sampleRate) {
    std::vector<std::int64_t> starts;
    cst_relation* words = flite.relation(utterance, "Word");
    for (const cst_item* word = words != nullptr ? flite.relationHead(words) : nullptr; word != nullptr;
         word = flite.nextItem(word)) {
        const float seconds = flite.floatFeature(word, "R:SylStructure.daughter1.daughter1.R:Segment.p.end");
        const std::int64_t start = std::llround(seconds * static_cast<float>(sampleRate));
        // A word without syllables (a symbol Flite does not say) has no time of its own.
        if (starts.empty() || start > starts.back()) {
            starts.push_back(start);
        }
    }
    return starts;
}

// What the streaming callback of one piece works with.
struct PieceStream {
    const FliteLibrary& flite;
    int sampleRate;
    const SpeechEngine::Ticket& ticket;
    RenderedSpeechQueue& queue;
    bool wordsGiven = false;
    bool failed = false;
};

// Flite's streaming callback: it hands the samples it is given to the queue (the piece's words
// first: Flite has timed every segment of the utterance before its first sample), and stops the
// synthesis of a rendering that was cancelled or abandoned. It runs inside Flite, under the Flite
// lock: nothing leaves it as an exception, and it waits for nothing but the queue's own lock.
int passOn(const cst_wave* wave, int start, int size, int, cst_audio_streaming_info* info) noexcept {
    auto& stream = *static_cast<PieceStream*>(info->userdata);
    if (stream.ticket.isCancelled() || stream.queue.isAbandoned()) {
        return CST_AUDIO_STREAM_STOP;
    }
    try {
        if (!stream.wordsGiven && info->utt != nullptr) {
            stream.queue.setWordStarts(wordStarts(stream.flite, info->utt, stream.sampleRate));
            stream.wordsGiven = true;
        }
        if (wave != nullptr && wave->samples != nullptr && start >= 0 && size > 0 &&
            start <= wave->num_samples - size) {
            stream.queue.append(std::span<const std::int16_t>(wave->samples + start, static_cast<std::size_t>(size)));
        }
    } catch (...) {
        stream.failed = true;
        return CST_AUDIO_STREAM_STOP;
    }
    return CST_AUDIO_STREAM_CONT;
}

// Renders the pieces one after the other into the queue, on Flite's thread.
SpeechEngine::Outcome renderPieces(const FliteLibrary& flite, cst_voice* voice, int sampleRate,
                                   const QList<QByteArray>& pieces, const SpeechEngine::Ticket& ticket,
                                   RenderedSpeechQueue& queue) {
    using Outcome = SpeechEngine::Outcome;
    for (const QByteArray& piece : pieces) {
        if (!queue.waitUntilTaken() || ticket.isCancelled()) {
            return Outcome::cancelled;
        }
        queue.beginPiece();
        PieceStream stream{flite, sampleRate, ticket, queue};
        std::vector<std::int64_t> words;
        bool synthesised = false;
        {
            // Flite's own calls, and what its callback does, are all that is done under the lock.
            std::lock_guard lock(fliteLock);
            cst_audio_streaming_info* streaming = flite.newStreamingInfo();
            streaming->asc = &passOn;
            streaming->userdata = &stream;
            // The voice's features own it from here on, and let it go when it is removed.
            flite.setFeature(voice->features, "streaming_info", flite.streamingInfoValue(streaming));
            cst_utterance* utterance = flite.synthText(piece.constData(), voice);
            flite.removeFeature(voice->features, "streaming_info");
            if (utterance != nullptr) {
                synthesised = true;
                if (!stream.wordsGiven) {
                    // A library that streamed without its utterance: the words are read from it now.
                    try {
                        words = wordStarts(flite, utterance, sampleRate);
                    } catch (...) {
                        stream.failed = true;
                    }
                }
                flite.deleteUtterance(utterance);
            }
        }
        if (!synthesised || stream.failed) {
            return Outcome::failed;
        }
        if (!stream.wordsGiven) {
            queue.setWordStarts(words);
        }
    }
    return ticket.isCancelled() || queue.isAbandoned() ? Outcome::cancelled : Outcome::completed;
}

PlatformVoice platformVoice(const FliteEngine::OfferedVoice& offered) {
    return PlatformVoice{FliteEngine::voiceIdPrefix + offered.voice, offered.displayName, offered.locale, offered.gender,
                         PlatformVoiceQuality::enhanced};
}

const FliteEngine::OfferedVoice* offeredVoice(const QString& voiceId) {
    for (const FliteEngine::OfferedVoice& offered : FliteEngine::offeredVoices()) {
        if (voiceId == FliteEngine::voiceIdPrefix + offered.voice) {
            return &offered;
        }
    }
    return nullptr;
}

// Titles and other short words whose full stop ends no sentence.
bool isAbbreviation(const QString& word) {
    static const QSet<QString> titles = {QStringLiteral("mr"), QStringLiteral("mrs"), QStringLiteral("ms"),
                                         QStringLiteral("dr"), QStringLiteral("prof"), QStringLiteral("st"),
                                         QStringLiteral("jr"), QStringLiteral("sr"), QStringLiteral("mt"),
                                         QStringLiteral("vs")};
    // An initial ("J."), or a word with a full stop inside ("e.g.", "p.m.", "U.S.").
    return word.size() == 1 || word.contains(QLatin1Char('.')) || titles.contains(word.toLower());
}

// The text cut where its sentences end.
QStringList sentences(const QString& text) {
    // Sentence-ending marks, closing quotes or brackets, then white space or the end.
    static const QRegularExpression end(QStringLiteral("([.!?]+)[\"')\\]]*(?:\\s+|$)|\\n\\s*"));
    static const QRegularExpression lastWord(QStringLiteral("(?:^|\\s)([A-Za-z.]+)$"));
    QStringList found;
    qsizetype from = 0;
    auto match = end.globalMatch(text);
    while (match.hasNext()) {
        const auto mark = match.next();
        // A sentence goes on after a mark that a small letter follows ("Really?" she asked).
        if (mark.capturedEnd() < text.size() && text.at(mark.capturedEnd()).isLower()) {
            continue;
        }
        const bool fullStopOnly = mark.captured(1) == QLatin1String(".");
        if (fullStopOnly) {
            const auto word = lastWord.match(text.left(mark.capturedStart(1)));
            if (word.hasMatch() && isAbbreviation(word.captured(1))) {
                continue;
            }
        }
        found.append(text.mid(from, mark.capturedEnd() - from));
        from = mark.capturedEnd();
    }
    found.append(text.mid(from));
    return found;
}

}  // namespace

const QString FliteEngine::voiceIdPrefix = QStringLiteral("flite:");

const std::vector<FliteEngine::OfferedVoice>& FliteEngine::offeredVoices() {
    static const std::vector<OfferedVoice> voices = {
        {QStringLiteral("cmu_us_slt"), QStringLiteral("Flite SLT"), QStringLiteral("en-US"),
         PlatformVoiceGender::female, 16000},
        {QStringLiteral("cmu_us_rms"), QStringLiteral("Flite RMS"), QStringLiteral("en-US"), PlatformVoiceGender::male,
         16000},
        {QStringLiteral("cmu_us_kal16"), QStringLiteral("Flite KAL"), QStringLiteral("en-US"),
         PlatformVoiceGender::male, 16000},
        // A Scottish speaker: his voice, rhotic as Scottish English is, over Flite's US pronunciation
        // of each word. It is listed as British English, where it is the one voice that sounds
        // natural; it is no Southern English voice.
        {QStringLiteral("cmu_us_awb"), QStringLiteral("Flite AWB"), QStringLiteral("en-GB"), PlatformVoiceGender::male,
         16000},
    };
    return voices;
}

QString FliteEngine::speakableText(const QString& text) {
    // Typographic marks and letters that have an ASCII form.
    static const std::pair<char16_t, const char*> asciiForms[] = {
        {u'\u2018', "'"}, {u'\u2019', "'"},   {u'\u201a', "'"},  {u'\u2032', "'"},  {u'\u201c', "\""},
        {u'\u201d', "\""}, {u'\u201e', "\""},  {u'\u2033', "\""}, {u'\u2010', "-"},  {u'\u2011', "-"},
        {u'\u2012', "-"}, {u'\u2013', "-"},   {u'\u2014', "-"},  {u'\u2212', "-"},  {u'\u2026', "..."},
        {u'\u00df', "ss"}, {u'\u00e6', "ae"}, {u'\u00c6', "AE"}, {u'\u0153', "oe"}, {u'\u0152', "OE"},
        {u'\u00f8', "o"}, {u'\u00d8', "O"},
    };
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString speakable;
    speakable.reserve(decomposed.size());
    for (qsizetype index = 0; index < decomposed.size(); ++index) {
        const QChar unit = decomposed.at(index);
        const char16_t code = unit.unicode();
        if (code >= 0x20 && code < 0x7f) {
            speakable.append(unit);
            continue;
        }
        if (unit.isHighSurrogate() && index + 1 < decomposed.size() && decomposed.at(index + 1).isLowSurrogate()) {
            // One character outside the basic plane (an emoji): one space.
            ++index;
            speakable.append(QLatin1Char(' '));
            continue;
        }
        const auto form = std::find_if(std::begin(asciiForms), std::end(asciiForms),
                                       [code](const auto& entry) { return entry.first == code; });
        if (form != std::end(asciiForms)) {
            speakable.append(QLatin1String(form->second));
        } else if (unit.category() != QChar::Mark_NonSpacing) {
            // An accent left by the decomposition goes; anything else outside ASCII may separate words.
            speakable.append(QLatin1Char(' '));
        }
    }
    return speakable;
}

QStringList FliteEngine::utterancePieces(const QString& text) {
    static const QRegularExpression clauseBreak(QStringLiteral("[,;:]\\s|\\s-\\s"));
    QStringList pieces;
    for (QString rest : sentences(text)) {
        rest = rest.trimmed();
        while (rest.size() > maximumPieceLength) {
            const QString head = rest.left(maximumPieceLength);
            qsizetype cut = -1;
            auto breaks = clauseBreak.globalMatch(head);
            while (breaks.hasNext()) {
                cut = breaks.next().capturedEnd();
            }
            if (cut <= 0) {
                cut = head.lastIndexOf(QLatin1Char(' ')) + 1;
            }
            if (cut <= 0) {
                cut = maximumPieceLength;
            }
            pieces.append(rest.left(cut).trimmed());
            rest = rest.mid(cut).trimmed();
        }
        if (!rest.isEmpty()) {
            pieces.append(rest);
        }
    }
    return pieces;
}

FliteEngine::FliteEngine(QString library) : library_(std::move(library)) {}

FliteEngine::FliteEngine(QString library, std::optional<SpeechDataPackage> package)
    : library_(std::move(library)), packageKnown_(true), package_(std::move(package)) {}

FliteEngine::~FliteEngine() {
    stopping_ = true;
    renderings_.waitUntilIdle();
}

bool FliteEngine::ownsVoiceId(const QString& voiceId) const {
    return voiceId.startsWith(voiceIdPrefix);
}

void FliteEngine::startInBackground() {
    synthesis_.post([this] { start(); });
}

void FliteEngine::start() {
    std::call_once(started_, [this] { survey(); });
}

FliteEngine::Survey FliteEngine::look() {
    if (!packageKnown_) {
        package_ = FliteLibrary::debianPackage();
        packageKnown_ = true;
    }
    const QString reinstall = QStringLiteral("sudo apt install --reinstall ") + FliteLibrary::package;
    // Without the record the files are checked as whole libraries, and the repair is the same.
    const SpeechLibraryCheck check(package_ ? package_ : SpeechDataPackage{{}, {}, reinstall});
    std::map<QString, Failure> failures;
    {
        std::lock_guard lock(stateLock_);
        failures = failures_;
    }
    const auto problemOf = [&](const QString& path) -> std::optional<QString> {
        if (auto problem = check.problem(path)) {
            return problem;
        }
        // A library that did not open stays unusable until its file is replaced.
        const auto failure = failures.find(path);
        if (failure != failures.end() && identityOf(path) == failure->second.file) {
            return failure->second.problem;
        }
        return std::nullopt;
    };
    const QString name = library_.isEmpty() ? FliteLibrary::builtAgainst() : library_;
    Survey found;
    found.library = SharedLibrary::locate(name);
    if (!found.library) {
        found.engineProblem = QStringLiteral("The library %1 is not installed. Install it: sudo apt install %2")
                                  .arg(name, FliteLibrary::package);
        return found;
    }
    if (auto problem = problemOf(*found.library)) {
        found.engineProblem = *problem;
    }
    for (const QString& dependency : FliteLibrary::voiceDependencies()) {
        if (!found.engineProblem.isEmpty()) {
            break;
        }
        const std::optional<QString> file = SharedLibrary::locate(dependency);
        if (!file) {
            found.engineProblem = QStringLiteral("The library %1, which every Flite voice needs, is missing. "
                                                 "Reinstall it to repair it: %2")
                                      .arg(dependency, reinstall);
        } else if (auto problem = problemOf(*file)) {
            found.engineProblem = *problem;
        } else {
            found.dependencies.push_back(*file);
        }
    }
    for (const OfferedVoice& offered : offeredVoices()) {
        const std::optional<QString> file = SharedLibrary::locate(FliteLibrary::voiceLibrary(name, offered.voice));
        if (!file) {
            continue;
        }
        const QString id = voiceIdPrefix + offered.voice;
        if (!found.engineProblem.isEmpty()) {
            found.damaged.emplace(id, found.engineProblem);
        } else if (auto problem = problemOf(*file)) {
            found.damaged.emplace(id, *problem);
        } else {
            found.voiceFiles.emplace(id, *file);
        }
    }
    return found;
}

void FliteEngine::survey() {
    Survey found;
    {
        std::lock_guard looking(surveyLock_);
        found = look();
    }
    QStringList lines;
    {
        std::lock_guard lock(stateLock_);
        // Each problem is said once while it lasts, not at every look for voices installed since.
        std::set<QString> problems;
        if (!found.engineProblem.isEmpty()) {
            problems.insert(found.engineProblem);
            if (!said_.contains(found.engineProblem)) {
                lines.append(QStringLiteral("The voices of CMU Flite are unavailable: ") + found.engineProblem);
            }
        } else {
            for (const auto& [id, problem] : found.damaged) {
                problems.insert(problem);
                if (!said_.contains(problem)) {
                    lines.append(QStringLiteral("The Flite voice %1 cannot speak: %2").arg(id, problem));
                }
            }
        }
        said_ = std::move(problems);
        latest_ = std::move(found);
    }
    for (const QString& line : lines) {
        qWarning().noquote() << line;
    }
}

bool FliteEngine::isAvailable() {
    start();
    std::lock_guard lock(stateLock_);
    return !latest_.voiceFiles.empty() || !voices_.empty();
}

QString FliteEngine::unavailableReason() {
    if (isAvailable()) {
        return {};
    }
    std::lock_guard lock(stateLock_);
    if (!latest_.engineProblem.isEmpty()) {
        return latest_.engineProblem;
    }
    if (!latest_.damaged.empty()) {
        return latest_.damaged.begin()->second;
    }
    return QStringLiteral("No voice of %1 is installed. Install it: sudo apt install %1").arg(FliteLibrary::package);
}

std::optional<int> FliteEngine::voiceSampleRate(const QString& voiceId) {
    start();
    std::lock_guard lock(stateLock_);
    if (const auto opened = voices_.find(voiceId); opened != voices_.end()) {
        return opened->second.sampleRate;
    }
    const OfferedVoice* offered = offeredVoice(voiceId);
    return offered != nullptr && latest_.voiceFiles.contains(voiceId) ? std::optional<int>(offered->sampleRate)
                                                                        : std::nullopt;
}

std::vector<PlatformVoice> FliteEngine::installedVoices() {
    // The first look is the engine's start, unless that has looked already.
    bool started = false;
    std::call_once(started_, [this, &started] {
        survey();
        started = true;
    });
    if (!started) {
        survey();
    }
    std::lock_guard lock(stateLock_);
    std::vector<PlatformVoice> voices;
    for (const OfferedVoice& offered : offeredVoices()) {
        const QString id = voiceIdPrefix + offered.voice;
        // A voice opened before still speaks, whatever has become of its file since.
        if (latest_.voiceFiles.contains(id) || voices_.contains(id)) {
            voices.push_back(platformVoice(offered));
        }
    }
    return voices;
}

std::vector<PlatformVoice> FliteEngine::damagedVoices() {
    start();
    std::lock_guard lock(stateLock_);
    std::vector<PlatformVoice> voices;
    for (const OfferedVoice& offered : offeredVoices()) {
        const QString id = voiceIdPrefix + offered.voice;
        if (latest_.damaged.contains(id) && !voices_.contains(id)) {
            voices.push_back(platformVoice(offered));
        }
    }
    return voices;
}

void FliteEngine::failed(const QString& path, const QString& problem) {
    const std::optional<FileIdentity> file = identityOf(path);
    {
        std::lock_guard lock(stateLock_);
        failures_.insert_or_assign(path, Failure{problem, file});
    }
    // Said on the console, and listed as damaged from now on.
    survey();
}

std::optional<FliteEngine::Voice> FliteEngine::openVoice(const QString& voiceId) {
    {
        std::lock_guard lock(stateLock_);
        if (const auto opened = voices_.find(voiceId); opened != voices_.end()) {
            return opened->second;
        }
    }
    const OfferedVoice* offered = offeredVoice(voiceId);
    if (offered == nullptr) {
        return std::nullopt;
    }
    // The files are looked at again right before they are opened: they may have changed since.
    start();
    survey();
    Survey files;
    const FliteLibrary* functions = nullptr;
    {
        std::lock_guard lock(stateLock_);
        files = latest_;
        functions = functions_.get();
    }
    const auto file = files.voiceFiles.find(voiceId);
    if (file == files.voiceFiles.end() || !files.library) {
        return std::nullopt;
    }
    QString failure;
    if (functions == nullptr) {
        std::unique_ptr<const FliteLibrary> loaded = FliteLibrary::load(*files.library, failure);
        if (!loaded) {
            failed(*files.library, failure);
            return std::nullopt;
        }
        {
            std::lock_guard flite(fliteLock);
            if (!fliteInitialised) {
                loaded->init();
                fliteInitialised = true;
            }
        }
        functions = loaded.get();
        std::lock_guard lock(stateLock_);
        functions_ = std::move(loaded);
    }
    // The libraries the voice needs come from the files checked, not from another file of the same
    // name that the loader might find first.
    for (const QString& dependency : files.dependencies) {
        if (!FliteLibrary::loadDependency(dependency, failure)) {
            failed(dependency, failure);
            return std::nullopt;
        }
    }
    const auto registerVoice = FliteLibrary::loadVoice(file->second, offered->voice, failure);
    if (registerVoice == nullptr) {
        failed(file->second, failure);
        return std::nullopt;
    }
    cst_voice* voice = nullptr;
    int sampleRate = 0;
    {
        std::lock_guard flite(fliteLock);
        voice = registerVoice(nullptr);
        sampleRate = voice != nullptr ? functions->intParameter(voice->features, "sample_rate", 0) : 0;
    }
    if (voice == nullptr || sampleRate != offered->sampleRate) {
        failed(file->second, QStringLiteral("The library %1 makes no voice %2 speaking at %3 Hz: it is not the "
                                            "version this program was built for. Reinstall it to repair it: "
                                            "sudo apt install --reinstall %4")
                                 .arg(file->second, offered->voice)
                                 .arg(offered->sampleRate)
                                 .arg(FliteLibrary::package));
        return std::nullopt;
    }
    std::lock_guard lock(stateLock_);
    voices_.insert_or_assign(voiceId, Voice{voice, sampleRate});
    return Voice{voice, sampleRate};
}

std::shared_ptr<SpeechEngine::Ticket> FliteEngine::render(QString text, QString voiceId, BlockSink onBlock,
                                                          EndSink onEnd) {
    auto ticket = std::make_shared<Ticket>();
    QList<QByteArray> pieces;
    for (const QString& piece : utterancePieces(speakableText(text))) {
        pieces.append(piece.toLatin1());
    }
    auto job = std::make_shared<const Job>(
        Job{std::move(pieces), std::move(voiceId), std::move(onBlock), std::move(onEnd), ticket});
    auto queue = std::make_shared<RenderedSpeechQueue>();
    // Flite's thread keeps only what it renders with: the sinks are let go on the engine's thread.
    auto rendering = std::make_shared<const Job>(Job{job->pieces, job->voiceId, {}, {}, ticket});
    synthesis_.post([this, rendering, queue] { synthesise(*rendering, *queue); });
    renderings_.post([this, job, queue] {
        // Without the voice the rendering ends as failed, like every end on this thread, and only
        // once its synthesis is over, however the rendering ended.
        renderAndEnd(*job->ticket, stopping_, [this, &job, &queue] { return handOver(*job, *queue); },
                     [&job, &queue](Outcome outcome) {
                         queue->abandon();
                         queue->waitUntilFinished();
                         job->onEnd(outcome);
                     });
    });
    return ticket;
}

void FliteEngine::synthesise(const Job& job, RenderedSpeechQueue& queue) noexcept {
    Outcome outcome = Outcome::cancelled;
    if (!stopping_ && !job.ticket->isCancelled() && !queue.isAbandoned()) {
        try {
            const std::optional<Voice> voice = openVoice(job.voiceId);
            const FliteLibrary* functions = nullptr;
            {
                std::lock_guard lock(stateLock_);
                functions = functions_.get();
            }
            outcome = voice && functions != nullptr
                          ? renderPieces(*functions, voice->voice, voice->sampleRate, job.pieces, *job.ticket, queue)
                          : Outcome::failed;
        } catch (...) {
            outcome = Outcome::failed;
        }
    }
    queue.finish(outcome);
}

SpeechEngine::Outcome FliteEngine::handOver(const Job& job, RenderedSpeechQueue& queue) {
    // Blocks of at most 50 ms, so that the output takes them as it has room; the first one is what
    // Flite has made when it is taken. A voice speaks at the rate offered, or not at all.
    const OfferedVoice* offered = offeredVoice(job.voiceId);
    const auto blockLength = static_cast<std::size_t>(std::max(offered != nullptr ? offered->sampleRate / 20 : 1, 1));
    while (!job.ticket->isCancelled()) {
        const std::optional<RenderedSpeechQueue::Taken> taken = queue.take();
        if (!taken) {
            return queue.waitUntilFinished();
        }
        const std::vector<std::int16_t>& samples = taken->samples;
        const std::vector<std::int64_t>& words = taken->wordOffsets;
        std::size_t nextWord = 0;
        for (std::size_t from = 0; from < samples.size() && !job.ticket->isCancelled(); from += blockLength) {
            const std::size_t to = std::min(from + blockLength, samples.size());
            const std::size_t firstWord = nextWord;
            while (nextWord < words.size() && words[nextWord] < taken->offset + static_cast<std::int64_t>(to)) {
                ++nextWord;
            }
            job.onBlock(Block{std::span<const std::int16_t>(samples.data() + from, to - from),
                              std::span<const std::int64_t>(words.data() + firstWord, nextWord - firstWord)});
        }
    }
    return Outcome::cancelled;
}

}  // namespace quorbel

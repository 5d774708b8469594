#include "host/platform/flite_engine.h"

#include "host/platform/flite_library.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quorbel {

namespace {

// Flite's voices are one per process, and it keeps other state in globals too: every call into it
// holds this lock.
std::mutex fliteLock;
bool fliteInitialised = false;

// One piece of a rendering, handed to Flite's streaming callback, which has no other context.
struct PieceRendering {
    const FliteLibrary* functions = nullptr;
    const SpeechEngine::BlockSink* onBlock = nullptr;
    const SpeechEngine::Ticket* ticket = nullptr;
    int sampleRate = 0;
    // Samples of the earlier pieces: where this one starts in the rendering.
    std::int64_t offset = 0;
    // Samples of this piece handed over so far.
    std::int64_t handedOver = 0;
    bool wordsRead = false;
    // Where each word of this piece starts, in samples from the start of the rendering.
    std::vector<std::int64_t> wordStarts;
    std::size_t nextWord = 0;
};

// The words' starts from the piece's utterance: a word starts where the segment before its first
// one (the pause before the first word) ends.
void readWords(PieceRendering& rendering, const cst_utterance* utterance) {
    rendering.wordsRead = true;
    const FliteLibrary& flite = *rendering.functions;
    cst_relation* words = flite.relation(utterance, "Word");
    for (const cst_item* word = words != nullptr ? flite.relationHead(words) : nullptr; word != nullptr;
         word = flite.nextItem(word)) {
        const float seconds = flite.floatFeature(word, "R:SylStructure.daughter1.daughter1.R:Segment.p.end");
        const std::int64_t start = rendering.offset + std::llround(seconds * static_cast<float>(rendering.sampleRate));
        // A word without syllables (a symbol Flite does not say) has no time of its own.
        if (rendering.wordStarts.empty() || start > rendering.wordStarts.back()) {
            rendering.wordStarts.push_back(start);
        }
    }
}

// Hands over the samples [from, to) of the piece's wave, with the words that start before their end.
void handOver(PieceRendering& rendering, const cst_wave* wave, int from, int to) {
    if (to <= from) {
        return;
    }
    const std::int64_t end = rendering.offset + to;
    std::vector<std::int64_t> words;
    while (rendering.nextWord < rendering.wordStarts.size() && rendering.wordStarts[rendering.nextWord] < end) {
        words.push_back(rendering.wordStarts[rendering.nextWord++]);
    }
    (*rendering.onBlock)(SpeechEngine::Block{
        std::span<const std::int16_t>(wave->samples + from, static_cast<std::size_t>(to - from)), words});
    rendering.handedOver = to;
}

int streamChunk(const cst_wave* wave, int start, int size, int, cst_audio_streaming_info* info) {
    auto& rendering = *static_cast<PieceRendering*>(info->userdata);
    if (!rendering.wordsRead) {
        readWords(rendering, info->utt);
    }
    handOver(rendering, wave, start, start + size);
    return rendering.ticket->isCancelled() ? CST_AUDIO_STREAM_STOP : CST_AUDIO_STREAM_CONT;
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
         PlatformVoiceGender::female},
        {QStringLiteral("cmu_us_rms"), QStringLiteral("Flite RMS"), QStringLiteral("en-US"), PlatformVoiceGender::male},
        {QStringLiteral("cmu_us_kal16"), QStringLiteral("Flite KAL"), QStringLiteral("en-US"),
         PlatformVoiceGender::male},
        // A Scottish speaker: his voice, rhotic as Scottish English is, over Flite's US pronunciation
        // of each word. It is listed as British English, where it is the one voice that sounds
        // natural; it is no Southern English voice.
        {QStringLiteral("cmu_us_awb"), QStringLiteral("Flite AWB"), QStringLiteral("en-GB"), PlatformVoiceGender::male},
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

FliteEngine::~FliteEngine() {
    stopping_ = true;
    renderings_.waitUntilIdle();
}

bool FliteEngine::ownsVoiceId(const QString& voiceId) const {
    return voiceId.startsWith(voiceIdPrefix);
}

void FliteEngine::startInBackground() {
    renderings_.post([this] { isAvailable(); });
}

bool FliteEngine::isAvailable() {
    std::call_once(started_, [this] { load(); });
    std::lock_guard lock(stateLock_);
    return !voices_.empty();
}

QString FliteEngine::unavailableReason() {
    if (isAvailable()) {
        return {};
    }
    std::lock_guard lock(stateLock_);
    return unavailableReason_;
}

void FliteEngine::load() {
    std::lock_guard loading(loadLock_);
    const FliteLibrary* functions = nullptr;
    std::map<QString, Voice> voices;
    {
        std::lock_guard lock(stateLock_);
        functions = functions_.get();
        voices = voices_;
    }
    QString failure;
    std::unique_ptr<const FliteLibrary> loaded;
    if (functions == nullptr) {
        loaded = FliteLibrary::load(library_, failure);
        if (!loaded) {
            std::lock_guard lock(stateLock_);
            // Said once, not at every look for voices installed since.
            if (unavailableReason_ != failure) {
                qWarning().noquote() << "The voices of CMU Flite are unavailable:" << failure;
            }
            unavailableReason_ = failure;
            return;
        }
        functions = loaded.get();
        std::lock_guard lock(fliteLock);
        if (!fliteInitialised) {
            functions->init();
            fliteInitialised = true;
        }
    }
    const QString library = library_.isEmpty() ? FliteLibrary::builtAgainst() : library_;
    for (const OfferedVoice& offered : offeredVoices()) {
        const QString id = voiceIdPrefix + offered.voice;
        if (voices.contains(id)) {
            continue;
        }
        const auto registerVoice =
            FliteLibrary::loadVoice(FliteLibrary::voiceLibrary(library, offered.voice), offered.voice, failure);
        if (registerVoice == nullptr) {
            continue;
        }
        std::lock_guard lock(fliteLock);
        cst_voice* voice = registerVoice(nullptr);
        const int sampleRate = voice != nullptr ? functions->intParameter(voice->features, "sample_rate", 0) : 0;
        if (sampleRate > 0) {
            voices.emplace(id, Voice{voice, sampleRate});
        }
    }
    std::lock_guard lock(stateLock_);
    if (loaded) {
        functions_ = std::move(loaded);
    }
    voices_ = std::move(voices);
    unavailableReason_ = voices_.empty() ? failure : QString();
}

std::optional<FliteEngine::Voice> FliteEngine::voiceOf(const QString& voiceId) {
    if (!isAvailable()) {
        return std::nullopt;
    }
    std::lock_guard lock(stateLock_);
    const auto found = voices_.find(voiceId);
    return found != voices_.end() ? std::optional<Voice>(found->second) : std::nullopt;
}

std::optional<int> FliteEngine::voiceSampleRate(const QString& voiceId) {
    const auto voice = voiceOf(voiceId);
    return voice ? std::optional<int>(voice->sampleRate) : std::nullopt;
}

std::vector<PlatformVoice> FliteEngine::installedVoices() {
    // Once the engine has started, voices installed since are looked for (the loop never waits for
    // that: it takes no part in a load).
    isAvailable();
    load();
    std::lock_guard lock(stateLock_);
    std::vector<PlatformVoice> voices;
    for (const OfferedVoice& offered : offeredVoices()) {
        const QString id = voiceIdPrefix + offered.voice;
        if (voices_.contains(id)) {
            voices.push_back(
                PlatformVoice{id, offered.displayName, offered.locale, offered.gender, PlatformVoiceQuality::enhanced});
        }
    }
    return voices;
}

std::shared_ptr<SpeechEngine::Ticket> FliteEngine::render(QString text, QString voiceId, BlockSink onBlock,
                                                          EndSink onEnd) {
    auto ticket = std::make_shared<Ticket>();
    // Without the voice the rendering ends as failed, on the engine's thread like every end.
    auto job = std::make_shared<Job>(
        Job{utterancePieces(speakableText(text)), voiceOf(voiceId), std::move(onBlock), std::move(onEnd), ticket});
    renderings_.post([this, job] {
        const bool skip = job->ticket->isCancelled() || stopping_;
        job->onEnd(skip ? Outcome::cancelled : renderNow(*job));
    });
    return ticket;
}

SpeechEngine::Outcome FliteEngine::renderNow(const Job& job) {
    if (!job.voice) {
        return Outcome::failed;
    }
    const FliteLibrary* functions = nullptr;
    {
        std::lock_guard lock(stateLock_);
        functions = functions_.get();
    }
    cst_voice* voice = job.voice->voice;
    std::lock_guard lock(fliteLock);
    PieceRendering rendering;
    rendering.functions = functions;
    rendering.onBlock = &job.onBlock;
    rendering.ticket = job.ticket.get();
    rendering.sampleRate = job.voice->sampleRate;
    for (const QString& piece : job.pieces) {
        if (job.ticket->isCancelled()) {
            break;
        }
        rendering.handedOver = 0;
        rendering.wordsRead = false;
        rendering.wordStarts.clear();
        rendering.nextWord = 0;
        cst_audio_streaming_info* streaming = functions->newStreamingInfo();
        streaming->asc = &streamChunk;
        streaming->userdata = &rendering;
        // The voice's features own it from here on, and let it go when it is removed.
        functions->setFeature(voice->features, "streaming_info", functions->streamingInfoValue(streaming));
        const QByteArray bytes = piece.toLatin1();
        cst_utterance* utterance = functions->synthText(bytes.constData(), voice);
        functions->removeFeature(voice->features, "streaming_info");
        if (utterance == nullptr) {
            return Outcome::failed;
        }
        // A voice that streams less than its whole wave, or nothing, hands the rest over now.
        const cst_wave* wave = functions->utteranceWave(utterance);
        if (wave != nullptr && !job.ticket->isCancelled()) {
            if (!rendering.wordsRead) {
                readWords(rendering, utterance);
            }
            handOver(rendering, wave, static_cast<int>(rendering.handedOver), wave->num_samples);
        }
        rendering.offset += rendering.handedOver;
        functions->deleteUtterance(utterance);
    }
    return job.ticket->isCancelled() ? Outcome::cancelled : Outcome::completed;
}

}  // namespace quorbel

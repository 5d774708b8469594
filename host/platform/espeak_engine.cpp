#include "host/platform/espeak_engine.h"

#include "host/platform/espeak_library.h"
#include "host/platform/espeak_system_voices.h"
#include "host/platform/espeak_voice_id.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>


namespace quorbel {

namespace {

// The audio espeak-ng hands over per callback; small blocks let playback start early.
constexpr int blockMilliseconds = 50;

// espeak-ng's state is the process's: every call into it holds this lock, and it is started once,
// by the first engine that starts, for every engine. It is never terminated: espeak-ng 1.51 cannot
// start again after it was terminated (its terminate then waits for ever), and its state is memory
// and one idle thread of its own, which end with the process.
std::mutex espeakLock;
int startedSampleRate = 0;

// The rendering in progress. espeak-ng's callback has no context of its own in synchronous mode,
// and only one rendering runs at a time (under the espeak-ng lock).
struct ActiveRendering {
    const SpeechEngine::BlockSink* onBlock = nullptr;
    const SpeechEngine::Ticket* ticket = nullptr;
    int sampleRate = 0;
    std::vector<std::int64_t> wordOffsets;
    // Set when handing a block over failed: the rendering stopped there and ends as failed.
    bool failed = false;
};
ActiveRendering* activeRendering = nullptr;

// Called by espeak-ng with each block it made. Nothing may leave it as an exception: that would
// unwind through espeak-ng's own frames. Non-zero asks espeak-ng to stop this rendering.
int synthCallback(short* samples, int count, espeak_EVENT* events) noexcept {
    ActiveRendering* rendering = activeRendering;
    if (rendering == nullptr || rendering->failed) {
        return 1;
    }
    try {
        rendering->wordOffsets.clear();
        for (const espeak_EVENT* event = events; event != nullptr && event->type != espeakEVENT_LIST_TERMINATED;
             ++event) {
            if (event->type == espeakEVENT_WORD) {
                rendering->wordOffsets.push_back(static_cast<std::int64_t>(event->audio_position) *
                                                 rendering->sampleRate / 1000);
            }
        }
        const int samplesHere = samples != nullptr ? std::max(count, 0) : 0;
        if (samplesHere > 0 || !rendering->wordOffsets.empty()) {
            (*rendering->onBlock)(SpeechEngine::Block{
                std::span<const std::int16_t>(reinterpret_cast<const std::int16_t*>(samples),
                                              static_cast<std::size_t>(samplesHere)),
                rendering->wordOffsets});
        }
    } catch (...) {
        rendering->failed = true;
        return 1;
    }
    return rendering->ticket->isCancelled() ? 1 : 0;
}

}  // namespace

EspeakEngine::Data EspeakEngine::debianData() {
    // libespeak-ng looks in its multiarch folder; the record is named after the architecture.
    QString folder = QStringLiteral("/usr/share/espeak-ng-data");
    const QDir libraries(QStringLiteral("/usr/lib"));
    for (const QString& triplet : libraries.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFileInfo(libraries.filePath(triplet + QStringLiteral("/espeak-ng-data/phontab"))).isFile()) {
            folder = libraries.filePath(triplet + QStringLiteral("/espeak-ng-data"));
            break;
        }
    }
    const QDir records(QStringLiteral("/var/lib/dpkg/info"));
    const QStringList lists = records.entryList({QStringLiteral("espeak-ng-data*.md5sums")}, QDir::Files);
    return Data{folder, SpeechDataPackage{lists.isEmpty() ? QString() : records.filePath(lists.first()), folder,
                                          QStringLiteral("sudo apt-get install --reinstall espeak-ng-data")},
                EspeakLibrary::builtAgainst()};
}

QStringList EspeakEngine::requiredDataFiles() {
    return {QStringLiteral("phontab"), QStringLiteral("phonindex"), QStringLiteral("phondata"),
            QStringLiteral("intonations"), QStringLiteral("en_dict")};
}

QString EspeakEngine::speakableText(const QString& text) {
    QString speakable;
    speakable.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar unit = text.at(index);
        if (unit.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(unit, text.at(index + 1));
            ++index;
            if (!QChar::isNonCharacter(code)) {
                speakable.append(unit);
                speakable.append(text.at(index));
            }
            continue;
        }
        if (unit.isSurrogate() || unit.isNonCharacter()) {
            continue;
        }
        const char16_t code = unit.unicode();
        if (code < 0x20 || (code >= 0x7f && code < 0xa0)) {
            speakable.append(code == u'\n' || code == u'\t' || code == u'\r' ? unit : QChar(u' '));
            continue;
        }
        speakable.append(unit);
    }
    return speakable;
}

EspeakEngine::EspeakEngine(Data data) : data_(std::move(data)) {}

EspeakEngine::EspeakEngine() = default;

EspeakEngine::~EspeakEngine() {
    stopping_ = true;
    renderings_.waitUntilIdle();
}

bool EspeakEngine::ownsVoiceId(const QString& voiceId) const {
    return voiceId.startsWith(EspeakVoiceId::prefix);
}

void EspeakEngine::startInBackground() {
    renderings_.post([this] { sampleRate(); });
}

bool EspeakEngine::isAvailable() {
    return sampleRate() > 0;
}

QString EspeakEngine::unavailableReason() {
    return isAvailable() ? QString() : unavailableReason_;
}

int EspeakEngine::sampleRate() {
    std::call_once(started_, [this] { start(); });
    return sampleRate_;
}

void EspeakEngine::start() {
    std::lock_guard lock(espeakLock);
    const Data data = data_ ? *data_ : debianData();
    QString failure;
    auto library = EspeakLibrary::load(data.library, failure);
    if (!library) {
        qWarning().noquote() << "Speech synthesis is unavailable:" << failure;
        unavailableReason_ = failure;
        return;
    }
    if (const auto problem = SpeechDataCheck(data.dataFolder, requiredDataFiles(), data.package).problem()) {
        qWarning().noquote() << "Speech synthesis is unavailable:" << *problem;
        unavailableReason_ = *problem;
        return;
    }
    if (startedSampleRate == 0) {
        // espeak-ng takes the folder that holds espeak-ng-data.
        const QByteArray parent = QFileInfo(data.dataFolder).absolutePath().toLocal8Bit();
        // DONT_EXIT: a missing data folder must be an answer, not the end of the process.
        const int rate = library->initialize(AUDIO_OUTPUT_SYNCHRONOUS, blockMilliseconds, parent.constData(),
                                             espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0) {
            unavailableReason_ = QStringLiteral("espeak-ng could not start from %1.").arg(data.dataFolder);
            return;
        }
        library->setSynthCallback(&synthCallback);
        startedSampleRate = rate;
    }
    library_ = std::move(library);
    readVoicesLocked();
    sampleRate_ = startedSampleRate;
}

EspeakEngine::VoiceList EspeakEngine::readVoicesLocked() {
    const auto listed = [](const espeak_VOICE* voice) {
        // "languages" is a list of (priority byte, code) entries; the first code names the voice.
        return ListedVoice{QByteArray(voice->identifier), QString::fromUtf8(voice->name != nullptr ? voice->name : ""),
                           QString::fromUtf8(voice->languages + 1).toLower(), voice->gender};
    };
    VoiceList list;
    Voices voices;
    if (const espeak_VOICE** entries = library_->listVoices(nullptr)) {
        for (int index = 0; entries[index] != nullptr; ++index) {
            const espeak_VOICE* voice = entries[index];
            if (voice->languages == nullptr || voice->languages[0] == 0 || voice->identifier == nullptr) {
                continue;
            }
            list.languageVoices.push_back(listed(voice));
            voices.identifiers.emplace(list.languageVoices.back().language, list.languageVoices.back().identifier);
        }
    }
    espeak_VOICE variantSpec{};
    variantSpec.languages = "variant";
    if (const espeak_VOICE** variants = library_->listVoices(&variantSpec)) {
        for (int index = 0; variants[index] != nullptr; ++index) {
            const espeak_VOICE* variant = variants[index];
            if (variant->identifier == nullptr || variant->languages == nullptr) {
                continue;
            }
            const QString identifier = QString::fromUtf8(variant->identifier);
            if (identifier.startsWith(QStringLiteral("!v/"))) {
                list.variants.push_back(listed(variant));
                voices.variants.insert(identifier.mid(3));
            }
        }
    }
    std::lock_guard lock(voicesLock_);
    voices_ = std::move(voices);
    listed_ = list;
    return list;
}

EspeakEngine::VoiceList EspeakEngine::listVoices() {
    if (!isAvailable()) {
        return {};
    }
    std::unique_lock lock(espeakLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        std::lock_guard voices(voicesLock_);
        return listed_;
    }
    return readVoicesLocked();
}

std::vector<PlatformVoice> EspeakEngine::installedVoices() {
    return espeakCatalogueVoices(listVoices());
}

std::optional<int> EspeakEngine::voiceSampleRate(const QString& voiceId) {
    return voiceName(voiceId) ? std::optional<int>(sampleRate()) : std::nullopt;
}

std::optional<QByteArray> EspeakEngine::voiceName(const QString& voiceId) {
    const auto id = EspeakVoiceId::parse(voiceId);
    if (!id || !isAvailable()) {
        return std::nullopt;
    }
    std::lock_guard lock(voicesLock_);
    const auto identifier = voices_.identifiers.find(id->language);
    if (identifier == voices_.identifiers.end()) {
        return std::nullopt;
    }
    if (id->variant.isEmpty()) {
        return identifier->second;
    }
    if (!voices_.variants.contains(id->variant)) {
        return std::nullopt;
    }
    return identifier->second + '+' + id->variant.toUtf8();
}

std::shared_ptr<SpeechEngine::Ticket> EspeakEngine::render(QString text, QString voiceId, BlockSink onBlock,
                                                           EndSink onEnd) {
    auto ticket = std::make_shared<Ticket>();
    // Without the voice the rendering ends as failed, on the engine's thread like every end.
    auto job = std::make_shared<Job>(Job{speakableText(text).toUtf8(), voiceName(voiceId).value_or(QByteArray()),
                                         std::move(onBlock), std::move(onEnd), ticket});
    renderings_.post([this, job] {
        renderAndEnd(*job->ticket, stopping_, [this, &job] { return renderNow(*job); }, job->onEnd);
    });
    return ticket;
}

SpeechEngine::Outcome EspeakEngine::renderNow(const Job& job) {
    if (!isAvailable()) {
        return Outcome::failed;
    }
    std::lock_guard lock(espeakLock);
    if (job.voiceName.isEmpty() || library_->setVoiceByName(job.voiceName.constData()) != EE_OK) {
        return Outcome::failed;
    }
    ActiveRendering rendering;
    rendering.onBlock = &job.onBlock;
    rendering.ticket = job.ticket.get();
    rendering.sampleRate = sampleRate_;
    activeRendering = &rendering;
    const espeak_ERROR result = library_->synth(job.text.constData(), static_cast<std::size_t>(job.text.size()) + 1, 0,
                                               POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    activeRendering = nullptr;
    if (rendering.failed) {
        return Outcome::failed;
    }
    if (job.ticket->isCancelled()) {
        return Outcome::cancelled;
    }
    return result == EE_OK ? Outcome::completed : Outcome::failed;
}

}  // namespace quorbel

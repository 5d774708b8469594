/*
 * Produces the two chat messages of a detection: the filled system prompt, and the learner's
 * messages as one line of JSON assembled by hand. The numbers given to the messages here are the
 * ones the model's pairs point back to, so the list of learner texts must keep the same order and
 * leave no message out.
 */
#include "product/language_model/dialect_detector_request_builder.h"

#include "product/language_model/dialect_detector_prompts.h"

namespace quorbel {

QStringList DialectDetectionRequest::learnerTexts() const {
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(messages.size()));
    for (const DialectDetectionMessage& message : messages) {
        texts.append(message.text);
    }
    return texts;
}

std::vector<ChatMessage> DialectDetectorRequestBuilder::messages(const DialectDetectionRequest& request,
                                                                 const LocaleId& learnerLocale,
                                                                 DialectDetectorPrompts& prompts) {
    return {ChatMessage::system(prompts.systemPromptFor(learnerLocale)), ChatMessage::user(userMessage(request))};
}

QString DialectDetectorRequestBuilder::userMessage(const DialectDetectionRequest& request) {
    QString text = QStringLiteral("{\"appVariety\": \"");
    // Every value other than uk is written as US.
    text += request.dialect == EnglishDialect::uk ? QStringLiteral("UK") : QStringLiteral("US");
    text += QStringLiteral("\", \"messages\": [");
    // Holds the number of messages written so far: zero means no separator is due yet, and after
    // the increment it is the number of the current message. An empty request gives an empty list.
    int n = 0;
    for (const DialectDetectionMessage& message : request.messages) {
        if (n > 0) {
            text += QStringLiteral(", ");
        }
        ++n;
        text += QStringLiteral("{\"n\": ") + QString::number(n) + QStringLiteral(", \"channel\": \"") +
                learnerInputChannelName(message.channel) + QStringLiteral("\", \"text\": ") + jsonString(message.text) +
                QStringLiteral("}");
    }
    text += QStringLiteral("]}");
    return text;
}

QString DialectDetectorRequestBuilder::jsonString(const QString& text) {
    static constexpr char16_t hexDigits[] = u"0123456789abcdef";
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar unit : text) {
        switch (unit.unicode()) {
        case u'\b': quoted += QStringLiteral("\\b"); break;
        case u'\t': quoted += QStringLiteral("\\t"); break;
        case u'\n': quoted += QStringLiteral("\\n"); break;
        case u'\f': quoted += QStringLiteral("\\f"); break;
        case u'\r': quoted += QStringLiteral("\\r"); break;
        case u'"': quoted += QStringLiteral("\\\""); break;
        case u'\\': quoted += QStringLiteral("\\\\"); break;
        default:
            if (unit.unicode() < 0x20) {
                quoted += QStringLiteral("\\u00");
                quoted += QChar(hexDigits[unit.unicode() >> 4]);
                quoted += QChar(hexDigits[unit.unicode() & 0xF]);
            } else {
                // Surrogate halves also come through here one at a time and in order, so a
                // character outside the basic plane stays intact.
                quoted += unit;
            }
        }
    }
    quoted += QLatin1Char('"');
    return quoted;
}

}  // namespace quorbel

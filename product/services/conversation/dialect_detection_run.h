#pragma once

#include "foundation/async/future.h"
#include "product/language_model/dialect_detector.h"
#include "product/models/model_usage.h"

#include <QString>

#include <memory>

namespace quorbel {

class ApplicationStateStore;

// A finished detection with the usage of every completion it made.
struct MeasuredDialectDetection {
    DialectDetectionResult result;
    ModelUsage usage;
};

// Runs a detection in a usage scope of its own, so its completions are counted apart from the
// learner's turn. It never fails: an error that escapes the detector becomes DialectDetectionFailed
// of one attempt (DialectDetectionFailed::of: a program error reaches the error journal as well).
Future<MeasuredDialectDetection> measuredDialectDetection(std::shared_ptr<DialectDetector> detector,
                                                          DialectDetectionRequest request);

// Hands a successful detection to the state store, which judges the pairs by the dialect card
// rules against the request's learner texts and adds the cards to the tutor's last exchange.
// Completes with the number of cards added (0 when the turn `turnId` has left the conversation);
// fails with the store's error.
Future<int> saveDetectedDialectCards(ApplicationStateStore& store, QString turnId, const DialectDetectionRequest& request,
                                 const DialectDetectionSucceeded& detection, QString tutorId);

}  // namespace quorbel

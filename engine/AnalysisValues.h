#pragma once

#include <array>

namespace corvalisk
{

/** What the processor publishes for the editor's readouts after every block, all in dB. */
struct AnalysisValues
{
    float grDb = 0.0f;          // largest smoothed gain reduction of the block
    float detectorDb = -120.0f; // loudest detector level of the block
    float envelopeDb = -120.0f;
    float averageDb = -120.0f;
    float thresholdDb = -24.0f;
    float targetGrDb = 0.0f;
    float makeupDb = 0.0f;
    float wetGainDb = 0.0f;
    float satDrive = 0.0f; // the saturator's drive, in dB
};

/** The fields in their published order, for code that walks all nine. */
inline constexpr std::array<float AnalysisValues::*, 9> analysisFields {
    &AnalysisValues::grDb,      &AnalysisValues::detectorDb,  &AnalysisValues::envelopeDb,
    &AnalysisValues::averageDb, &AnalysisValues::thresholdDb, &AnalysisValues::targetGrDb,
    &AnalysisValues::makeupDb,  &AnalysisValues::wetGainDb,   &AnalysisValues::satDrive,
};

} // namespace corvalisk

/*
 * Tables of attribute names and types for the four entities, plus the two lookups over them. A
 * caller picks an entity's spec with entitySpec, then walks its attributes or asks indexOf for a
 * position, which is also the position of the value in a StoredObject. All of it is constant
 * static data, so nothing needs setting up and the references handed out stay valid for the whole
 * run.
 */
#include "platform/store/show_schema.h"

namespace cdk::store {

namespace {

using T = AttrType;

// Position and spelling both matter: colorDepth is value 9 of a Show record, and an entry inserted
// above it would move it to 10. Names are matched letter by letter, so horzontalResolution must
// stay exactly as it stands.
constexpr AttributeSpec kShowAttributes[] = {
    {"aspectRatio", T::Float},
    {"takeDuration", T::Float},
    {"linkDuration", T::Float},
    {"loopDuration", T::Float},
    {"abortDuration", T::Float},
    {"abortDurationOnTake", T::Float},
    {"ignoreLinkDuration", T::Boolean},
    {"ignoreLoopDuration", T::Boolean},
    {"autotakePreview", T::Boolean},
    {"colorDepth", T::Integer},
    {"verticalResolution", T::Integer},
    {"horzontalResolution", T::Integer},
};

// A Time entry is one value in memory but four columns on disk, so value and column positions part
// after the first one. markInCMTime is value 13 and markOutCMTime value 14, yet counted in columns
// in this order the latter starts at 17.
constexpr AttributeSpec kRollAttributes[] = {
    // Identity and order
    {"index", T::Integer},
    {"indexFloatTemp", T::Float},
    {"endEffect", T::String},
    {"name", T::String},
    {"number", T::String},
    {"section", T::String},
    {"comment", T::String},
    // Media and probe state
    {"path", T::String},
    {"isValid", T::Boolean},
    {"isMissing", T::Boolean},
    {"hasVideo", T::Boolean},
    {"hasAudio", T::Boolean},
    {"hasImage", T::Boolean},
    // Times
    {"markInCMTime", T::Time},
    {"markOutCMTime", T::Time},
    {"absoluteDurationCMTime", T::Time},
    {"selectionDurationCMTime", T::Time},
    {"posterCMTime", T::Time},
    {"trtString", T::String},
    {"markOutPrecedesMarkIn", T::Boolean},
    {"selectionDuration", T::Double},
    // Mirrors of poster and colour
    {"posterImageData", T::Binary},
    {"backgroundColorData", T::Binary},
    // Playback flags
    {"freeze", T::Boolean},
    {"loop", T::Boolean},
    {"link", T::Boolean},
    {"inProgram", T::Boolean},
    {"previewDisplaysPoster", T::Integer},
    {"fadeInFirst", T::Boolean},
    {"fadeOutLast", T::Boolean},
    {"fadeInEach", T::Boolean},
    {"fadeOutEach", T::Boolean},
    // Transitions and fades
    {"transitionDuration", T::Float},
    {"loopDuration", T::Float},
    {"fadeInDuration", T::Float},
    {"fadeOutDuration", T::Float},
    {"transition", T::String},
    {"transitionTime", T::String},
    {"canHaveTransitionTime", T::Boolean},
    {"viewTransitionDescription", T::String},
    // Geometry and levels
    {"inputScale", T::Float},
    {"inputAspectRatio", T::Float},
    {"inputHPosition", T::Float},
    {"inputVPosition", T::Float},
    {"inputCropTop", T::Float},
    {"inputCropBottom", T::Float},
    {"inputCropLeft", T::Float},
    {"inputCropRight", T::Float},
    {"inputBrightness", T::Float},
    {"inputExposure", T::Float},
    {"inputSaturation", T::Float},
    {"inputGamma", T::Float},
    {"inputHue", T::Float},
    {"inputAudioGain", T::Float},
    {"inputDetail", T::Float},
    // Legacy attributes (seconds, archives, movie data and size)
    {"markIn", T::Double},
    {"markOut", T::Double},
    {"absoluteDuration", T::Double},
    {"posterFrameTimeData", T::Binary},
    {"markOutFromEndData", T::Binary},
    {"movieRefData", T::Binary},
    {"movieData", T::Binary},
    {"width", T::Integer},
    {"height", T::Integer},
    {"sizeString", T::String},
    // Kept and copied, otherwise unused
    {"image", T::Binary},
    {"rollType", T::Integer},
    {"movieDisplayName", T::String},
    {"pixelToPixel", T::Boolean},
    {"rate", T::Float},
    {"repeat", T::Boolean},
    {"apertureMode", T::String},
    {"trt", T::Double},
    {"transitionType", T::Integer},
    {"transitionTypeString", T::String},
    {"transitionDurationDescription", T::String},
    {"loopDurationDescription", T::String},
    {"backgroundColorRed", T::Float},
    {"backgroundColorGreen", T::Float},
    {"backgroundColorBlue", T::Float},
};

// The relationship `roll` is its own column (see show_file.cpp).
constexpr AttributeSpec kTrackAttributes[] = {
    {"enabled", T::Boolean},
    {"name", T::String},
    {"id", T::Integer},
    {"type", T::String},
};

// Names are unique only within one entity: trt is value 5 here and sits elsewhere in the roll's
// list. completed is a Float, not a Boolean.
constexpr AttributeSpec kLogEntryAttributes[] = {
    {"name", T::String},
    {"number", T::String},
    {"started", T::Date},
    {"ended", T::Date},
    {"duration", T::Double},
    {"trt", T::Double},
    {"completed", T::Float},
};

// Rows must stand in the order of the Entity enumerators, because entitySpec uses the enumerator's
// number as the index. Each span only points at its array above.
const EntitySpec kSpecs[] = {
    {Entity::Show, "Show", kShowAttributes},
    {Entity::Roll, "QVRRoll", kRollAttributes},
    {Entity::Track, "CDKTrack", kTrackAttributes},
    {Entity::LogEntry, "RollLogEntry", kLogEntryAttributes},
};

}  // namespace

// Linear, case-sensitive search; "number" gives 4 for a roll and 1 for a log entry.
int EntitySpec::indexOf(const QString& n) const {
  for (size_t i = 0; i < attributes.size(); ++i)
    if (n == QLatin1String(attributes[i].name)) return int(i);
  // Callers must test for -1 before using the result as an index.
  return -1;
}

// No range check: e must be one of the four enumerators.
const EntitySpec& entitySpec(Entity e) { return kSpecs[static_cast<int>(e)]; }

}  // namespace cdk::store

#include "engine/cdk_layer.h"

#include "document/qvr_roll.h"

namespace cdk {

struct CDKLayer::State {};

CDKLayer::CDKLayer(QObject* parent) : QObject(parent), d_(std::make_unique<State>()) {}
CDKLayer::~CDKLayer() = default;

void CDKLayer::setDelegate(CDKLayerDelegate*) {  }
CDKLayerDelegate* CDKLayer::delegate() const { return nullptr; }
void CDKLayer::setClock(const Clock*) {  }
void CDKLayer::setRoll(std::shared_ptr<QVRRoll>) {  }
std::shared_ptr<QVRRoll> CDKLayer::roll() const { return nullptr; }
void CDKLayer::setupVideo() {  }
void CDKLayer::setFilters() {  }
bool CDKLayer::renderImageForTime(double) { return false; }
LayerImage CDKLayer::outputImage() const { return {}; }
QImage CDKLayer::outputImageCpu() const { return {}; }
void CDKLayer::releaseGLResources() {  }
void CDKLayer::movieEnded(bool) {  }
void CDKLayer::setFalseEndingToSecondsFromNow(float) {  }
void CDKLayer::setLayerNextTransitionStartTimeFromTransitionDuration(float) {  }
void CDKLayer::setWillAutoTake(bool) {  }
bool CDKLayer::willAutoTake() const { return false; }
bool CDKLayer::didAutoTake() const { return false; }
MediaTime CDKLayer::layerTransitionStartCMTime() const { return MediaTime::zero(); }
bool CDKLayer::shouldFalseEnd() const { return false; }
MediaTime CDKLayer::falseEndingCMTime() const { return MediaTime::zero(); }
bool CDKLayer::movieDidEnd() const { return false; }
bool CDKLayer::isFrozen() const { return false; }
void CDKLayer::setIsFrozen(bool) {  }
void CDKLayer::setMovieRate(float) {  }
float CDKLayer::movieRate() const { return 0; }
void CDKLayer::play() {  }
void CDKLayer::clearRateBlockEnd() {  }
bool CDKLayer::rateBlockEnd() const { return false; }
void CDKLayer::gotoMarkIn() {  }
void CDKLayer::gotoMarkOut() {  }
void CDKLayer::goto10() {  }
void CDKLayer::goto20() {  }
void CDKLayer::goto30() {  }
void CDKLayer::scrubberAction(double) {  }
void CDKLayer::stepMovieForward() {  }
void CDKLayer::stepMovieBackward() {  }
double CDKLayer::scrubberMaxPosition() const { return 0; }
void CDKLayer::setMarkIn() {  }
void CDKLayer::setMarkOut() {  }
void CDKLayer::updateAudioGain() {  }
void CDKLayer::setDissolveLevel(float) {  }
float CDKLayer::dissolveLevel() const { return 0; }
float CDKLayer::fadeLevel() const { return 0; }
float CDKLayer::audioGain() const { return 0; }
void CDKLayer::setMute(bool) {  }
bool CDKLayer::mute() const { return false; }
void CDKLayer::setAllowLayerFadeIn(bool) {  }
bool CDKLayer::allowLayerFadeIn() const { return false; }
void CDKLayer::setAllowLayerFadeOut(bool) {  }
bool CDKLayer::allowLayerFadeOut() const { return false; }
void CDKLayer::setOutputRect(const QRectF&) {  }
QRectF CDKLayer::outputRect() const { return {}; }
void CDKLayer::setHardLoop(bool) {  }
bool CDKLayer::hardLoop() const { return false; }
void CDKLayer::setLinkAfterAbort(bool) {  }
bool CDKLayer::linkAfterAbort() const { return false; }
void CDKLayer::setPlaysSelectionOnly(bool) {  }
bool CDKLayer::rollHasVideo() const { return false; }
QImage CDKLayer::currentImage() { return {}; }
void CDKLayer::setEnableMeterShadow(bool) {  }
bool CDKLayer::enableMeterShadow() const { return false; }
AudioLevels CDKLayer::audioLevels() const { return {}; }
void CDKLayer::cleanUp() {  }
MediaTime CDKLayer::layerAbsoluteCurrentCMTime() const { return MediaTime::zero(); }
MediaTime CDKLayer::layerElapsedCMTime() const { return MediaTime::zero(); }
MediaTime CDKLayer::layerRemainingCMTime() const { return MediaTime::zero(); }
double CDKLayer::layerRemainingTimeTimesRate() const { return 0; }
double CDKLayer::layerRemainingTime() const { return 0; }
double CDKLayer::elapsedTimeDouble() const { return 0; }
double CDKLayer::remainingTimeDouble() const { return 0; }
std::shared_ptr<media::MediaPlayer> CDKLayer::player() const { return nullptr; }

}  // namespace cdk

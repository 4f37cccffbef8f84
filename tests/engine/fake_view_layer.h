/*
 * Setters and render calls leave their arguments or a count in public members, and most getters
 * hand back what a test or a setter last stored there. The set-up values other than the colour are
 * atomics; the mutex covers the roll and the recorded rates, dissolve levels and false endings,
 * while the role flags and plain counters have no lock. A picture passes from renderImageForTime,
 * which makes the texture on demand, to outputImage, which hands out its GL name;
 * releaseGLResources drops it again.
 */
#pragma once
// A layer with no media for tests of views and the transition core: it says
// whether it has a new picture, answers fixed time readings, shows a solid
// colour texture (when asked to keep one) and records what it was told.

#include "records/qvr_roll.h"
#include "engine/cdk_layer.h"

#include <QColor>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <atomic>
#include <mutex>
#include <vector>

namespace cdk::test {

class FakeViewLayer : public CDKLayer {
 public:
  // Test set-up.
  std::atomic<bool> hasNewImage{false};
  // Starts true although roll_ starts null, so a test can render without setting a roll. setRoll
  // then overwrites it.
  std::atomic<bool> hasRollFlag{true};
  std::atomic<double> remaining{10};
  std::atomic<float> rate{1};
  // Premultiplied colour of the layer's picture; invalid: shows nothing.
  QColor colour;

  // Records.
  std::vector<float> rates, dissolveLevels, falseEndings;
  int emptied = 0;
  // Mutable because movieRate, which counts its reads here, is const.
  mutable std::atomic<int> rateReads{0};
  int renders = 0;

  // The time is ignored. Without a roll the answer is false even when hasNewImage is set; with
  // one, a valid colour gets its texture even when the answer is false.
  bool renderImageForTime(double) override {
    ++renders;
    if (!hasRollFlag) return false;
    if (colour.isValid()) ensureTexture();
    return hasNewImage;
  }
  LayerImage outputImage() const override {
    LayerImage image;
    image.texture = texture_;
    image.size = {1, 1};
    return image;
  }
  // Deleting needs a current context, but the name is zeroed either way, so the next render makes
  // a new texture.
  void releaseGLResources() override {
    if (texture_ && QOpenGLContext::currentContext()) QOpenGLContext::currentContext()->functions()->glDeleteTextures(1, &texture_);
    texture_ = 0;
  }
  double layerRemainingTimeTimesRate() const override { return remaining; }
  float movieRate() const override {
    ++rateReads;
    return rate;
  }
  // Also changes what movieRate returns. A rate that a test stores directly in the atomic does not
  // appear in the list.
  void setMovieRate(float r) override {
    std::lock_guard l(m_);
    rates.push_back(r);
    rate = r;
  }
  // A null roll counts as an emptying each time, even when there was none to remove.
  void setRoll(std::shared_ptr<QVRRoll> roll) override {
    std::lock_guard l(m_);
    roll_ = roll;
    hasRollFlag = roll != nullptr;
    if (!roll) ++emptied;
  }
  std::shared_ptr<QVRRoll> roll() const override {
    std::lock_guard l(m_);
    return roll_;
  }
  // Role flags the view sets.
  bool fadeIn = false, fadeOut = false, autoTake = false, hard = false, frozen = false, linkAfter = false;
  bool muted = false;
  std::vector<float> transitionStarts;
  int gotoMarkIns = 0, endedCalls = 0, cleanUps = 0;
  void setAllowLayerFadeIn(bool v) override { fadeIn = v; }
  bool allowLayerFadeIn() const override { return fadeIn; }
  void setAllowLayerFadeOut(bool v) override { fadeOut = v; }
  bool allowLayerFadeOut() const override { return fadeOut; }
  void setWillAutoTake(bool v) override { autoTake = v; }
  bool willAutoTake() const override { return autoTake; }
  void setHardLoop(bool v) override { hard = v; }
  bool hardLoop() const override { return hard; }
  void setIsFrozen(bool v) override { frozen = v; }
  bool isFrozen() const override { return frozen; }
  void setLinkAfterAbort(bool v) override { linkAfter = v; }
  bool linkAfterAbort() const override { return linkAfter; }
  void setMute(bool v) override { muted = v; }
  bool mute() const override { return muted; }
  void setLayerNextTransitionStartTimeFromTransitionDuration(float d) override { transitionStarts.push_back(d); }
  void gotoMarkIn() override { ++gotoMarkIns; }
  void movieEnded(bool) override { ++endedCalls; }
  void cleanUp() override { ++cleanUps; }
  void setFalseEndingToSecondsFromNow(float s) override {
    std::lock_guard l(m_);
    falseEndings.push_back(s);
  }
  void setDissolveLevel(float v) override {
    std::lock_guard l(m_);
    dissolveLevels.push_back(v);
  }
  // Returns -1 as long as no level has been set.
  float lastDissolveLevel() {
    std::lock_guard l(m_);
    return dissolveLevels.empty() ? -1 : dissolveLevels.back();
  }

 private:
  // Uploads the colour once: a later change of colour shows only after releaseGLResources. Without
  // a current context it leaves the name 0, so the next render tries again.
  void ensureTexture() {
    if (texture_) return;
    auto* f = QOpenGLContext::currentContext() ? QOpenGLContext::currentContext()->functions() : nullptr;
    if (!f) return;
    const unsigned char px[4] = {static_cast<unsigned char>(colour.red()), static_cast<unsigned char>(colour.green()),
                                 static_cast<unsigned char>(colour.blue()), static_cast<unsigned char>(colour.alpha())};
    f->glGenTextures(1, &texture_);
    f->glBindTexture(GL_TEXTURE_2D, texture_);
    // The default minifying filter expects mipmaps; with the single level uploaded here the
    // texture would be incomplete without this.
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  }
  mutable std::mutex m_;
  std::shared_ptr<QVRRoll> roll_;
  GLuint texture_ = 0;
};

}  // namespace cdk::test

#pragma once
// A show's outputs in a document test: two headless views, the preview and
// the program, whose layers the test chooses, in place of the displays. The
// program control's entry points are written down in calls ("take", "end
// all", "start loop", "end loop", "goto 10", ...) and the requests to compute
// the show controls again are counted; neither does anything else.
// Header only, so the shared test support still links no document code.

#include "document/document_output_control.h"
#include "engine/cdk_layer.h"
#include "engine/cdk_video_view.h"

#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>

namespace cdk::test {

class TwoViewFake : public DocumentOutputControl {
 public:
  // The layer for slot 0, 1 or 2 (A, B, C) of the view named "preview" or
  // "program"; calls is the fake's own list, for layers that write down what
  // they are told. Without a maker every layer is a plain CDKLayer.
  using LayerMaker = std::function<CDKLayer*(const QString& view, int slot, QStringList* calls)>;

  explicit TwoViewFake(const LayerMaker& makeLayer = {}) {
    CDKVideoView::Options o;
    o.headless = true;
    preview = std::make_unique<CDKVideoView>(QRect(0, 0, 320, 180), o);
    program = std::make_unique<CDKVideoView>(QRect(0, 0, 320, 180), o);
    preview->setViewName(CDKVideoView::kPreviewName);
    program->setViewName(CDKVideoView::kProgramName);
    auto make = [&](const QString& view, int slot) -> CDKLayer* {
      CDKLayer* l = makeLayer ? makeLayer(view, slot, &calls) : nullptr;
      return l ? l : new CDKLayer;
    };
    for (auto [v, name] : {std::pair{preview.get(), QStringLiteral("preview")}, std::pair{program.get(), QStringLiteral("program")}}) {
      v->setLayerA(make(name, 0));
      v->setLayerB(make(name, 1));
      v->setLayerC(make(name, 2));
    }
  }

  // The current layer of either view, as the type the test made.
  template <class Layer>
  Layer* previewLayerAs() const { return static_cast<Layer*>(preview->currentLayer()); }
  template <class Layer>
  Layer* programLayerAs() const { return static_cast<Layer*>(program->currentLayer()); }

  void createPreviewView() override {}
  void setDisplaysFirstRun() override {}
  void displaysChangedNotification() override {}
  void cleanUp() override {
    preview->cleanUp();
    program->cleanUp();
  }
  void stopForProcessExit() override {}
  CDKVideoView* previewVideoView() const override { return preview.get(); }
  CDKVideoView* programVideoView() const override { return program.get(); }
  void programStartKey() override { calls.append(QStringLiteral("take")); }
  void programAbort() override { calls.append(QStringLiteral("end all")); }
  void startLoop() override { calls.append(QStringLiteral("start loop")); }
  void endLoop() override { calls.append(QStringLiteral("end loop")); }
  void gotoBeforeEnd(int seconds) override { calls.append(QStringLiteral("goto %1").arg(seconds)); }
  void repreroll() override { calls.append(QStringLiteral("repreroll")); }
  void startReprerollTimer() override { calls.append(QStringLiteral("start repreroll timer")); }
  void stopReprerollTimer() override { calls.append(QStringLiteral("stop repreroll timer")); }
  bool cueMayChange() const override { return cueMayChangeNow; }
  void updateShowControls() override { ++showControlsUpdates; }

  QStringList calls;
  int showControlsUpdates = 0;
  bool cueMayChangeNow = true;
  std::unique_ptr<CDKVideoView> preview, program;
};

}  // namespace cdk::test

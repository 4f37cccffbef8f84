#include "platform/gl/composite.h"

#include "platform/log/log.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace cdk::gl {

namespace {

float clamp01(float v) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, 0.0f, 1.0f);
}

QVector4D mix(const QVector4D& a, const QVector4D& b, float t) { return a * (1 - t) + b * t; }

const QVector4D kBlack(0, 0, 0, 1);

const char* kVertex = R"(#version 330 core
out vec2 uv;
void main() {
  // One triangle that covers the viewport.
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  uv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* kFragment = R"(#version 330 core
in vec2 uv;
out vec4 colour;
uniform sampler2D loopImage;
uniform sampler2D loopTarget;
uniform sampler2D nextTarget;
uniform ivec3 kinds;   // 0 black, 1 transparent, 2 texture
uniform vec3 times;    // loop, next, master
uniform bool nextFromLoop;
vec4 source(int kind, sampler2D s) {
  if (kind == 2) return texture(s, uv);
  if (kind == 1) return vec4(0.0);
  return vec4(0.0, 0.0, 0.0, 1.0);
}
void main() {
  const vec4 black = vec4(0.0, 0.0, 0.0, 1.0);
  vec4 loopOut = mix(source(kinds.x, loopImage), source(kinds.y, loopTarget), times.x);
  vec4 nextIn = nextFromLoop ? loopOut : black;
  vec4 nextOut = mix(nextIn, source(kinds.z, nextTarget), times.y);
  vec4 result = mix(black, nextOut, times.z);
  // Over opaque black: premultiplied colour plus black times what is left.
  colour = vec4(result.rgb, 1.0);
}
)";

}  // namespace

QVector4D sourceColour(const CompositeSource& s, const QVector4D& textureColour) {
  switch (s.kind) {
    case CompositeSource::Texture: return textureColour;
    case CompositeSource::Transparent: return QVector4D(0, 0, 0, 0);
    case CompositeSource::Black: break;
  }
  return kBlack;
}

QVector4D compositeReference(const CompositeFrame& f, const QVector4D& loopImage, const QVector4D& loopTarget,
                             const QVector4D& nextTarget) {
  const QVector4D loopOut =
      mix(sourceColour(f.loopImage, loopImage), sourceColour(f.loopTarget, loopTarget), clamp01(f.loopT));
  const QVector4D nextIn = f.nextImageIsLoopOutput ? loopOut : kBlack;
  const QVector4D nextOut = mix(nextIn, sourceColour(f.nextTarget, nextTarget), clamp01(f.nextT));
  const QVector4D result = mix(kBlack, nextOut, clamp01(f.masterT));
  return QVector4D(result.x(), result.y(), result.z(), 1);
}

// --- CompositeRenderer ---

struct CompositeRenderer::Impl {
  QOpenGLShaderProgram program;
  QOpenGLVertexArrayObject vao;
  int kinds = -1, times = -1, nextFromLoop = -1;
  bool ok = false;
};

CompositeRenderer::CompositeRenderer() = default;
CompositeRenderer::~CompositeRenderer() = default;

bool CompositeRenderer::create() {
  // The shader objects belong to the thread that makes them (the render
  // thread), so they are made here rather than with the renderer.
  if (d_ && d_->ok) return true;
  d_ = std::make_unique<Impl>();
  if (!d_->program.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertex) ||
      !d_->program.addShaderFromSourceCode(QOpenGLShader::Fragment, kFragment) || !d_->program.link()) {
    log::console(QStringLiteral("composite shader: %1").arg(d_->program.log()));
    return false;
  }
  d_->vao.create();
  d_->program.bind();
  d_->program.setUniformValue("loopImage", 0);
  d_->program.setUniformValue("loopTarget", 1);
  d_->program.setUniformValue("nextTarget", 2);
  d_->kinds = d_->program.uniformLocation("kinds");
  d_->times = d_->program.uniformLocation("times");
  d_->nextFromLoop = d_->program.uniformLocation("nextFromLoop");
  d_->program.release();
  d_->ok = true;
  return true;
}

void CompositeRenderer::draw(const CompositeFrame& f, const QSize& pixelSize) {
  QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
  gl->glViewport(0, 0, pixelSize.width(), pixelSize.height());
  gl->glDisable(GL_BLEND);
  gl->glClearColor(0, 0, 0, 1);
  gl->glClear(GL_COLOR_BUFFER_BIT);
  gl->glClearColor(0, 0, 0, 0);
  if (!d_ || !d_->ok) return;
  const CompositeSource* inputs[3] = {&f.loopImage, &f.loopTarget, &f.nextTarget};
  for (int i = 0; i < 3; ++i) {
    gl->glActiveTexture(GL_TEXTURE0 + i);
    gl->glBindTexture(GL_TEXTURE_2D, inputs[i]->kind == CompositeSource::Texture ? inputs[i]->texture : 0);
  }
  d_->program.bind();
  // An input a dissolve at 0 or 1 leaves out is not sampled at all (a
  // constant in its place), so a frame outside a mix reads one picture.
  const float loopT = clamp01(f.loopT), nextT = clamp01(f.nextT), masterT = clamp01(f.masterT);
  auto kind = [](const CompositeSource& s, bool used) {
    if (!used) return 1;
    return s.kind == CompositeSource::Texture ? 2 : s.kind == CompositeSource::Transparent ? 1 : 0;
  };
  const bool anything = masterT > 0;
  const bool nextImageUsed = anything && nextT < 1 && f.nextImageIsLoopOutput;
  gl->glUniform3i(d_->kinds, kind(f.loopImage, nextImageUsed && loopT < 1), kind(f.loopTarget, nextImageUsed && loopT > 0),
                  kind(f.nextTarget, anything && nextT > 0));
  gl->glUniform3f(d_->times, loopT, nextT, masterT);
  gl->glUniform1i(d_->nextFromLoop, f.nextImageIsLoopOutput ? 1 : 0);
  d_->vao.bind();
  gl->glDrawArrays(GL_TRIANGLES, 0, 3);
  d_->vao.release();
  d_->program.release();
  gl->glActiveTexture(GL_TEXTURE0);
}

bool CompositeRenderer::clearForMode(int mode, const QSize& pixelSize) {
  QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
  gl->glViewport(0, 0, pixelSize.width(), pixelSize.height());
  switch (mode) {
    case 5: gl->glClearColor(0, 0, 0, 1); break;
    case 6: gl->glClearColor(1, 0, 0, 0); break;
    case 7: gl->glClearColor(0, 1, 0, 0); break;
    default: return false;
  }
  gl->glClear(GL_COLOR_BUFFER_BIT);
  gl->glClearColor(0, 0, 0, 0);
  return true;
}

void CompositeRenderer::release() {
  if (!d_) return;
  if (d_->ok) d_->vao.destroy();
  d_.reset();
}

// --- FrameReadback ---

struct FrameReadback::Impl {
  GLuint fbo = 0, colour = 0;
  QSize size;
  mutable std::mutex mutex;
  QImage latest;
  std::atomic<quint64> frames{0};
  std::atomic<int> allocations{0};
};

FrameReadback::FrameReadback() : d_(std::make_unique<Impl>()) {}
FrameReadback::~FrameReadback() = default;

void FrameReadback::capture(const QSize& src, const QSize& size) {
  if (size.isEmpty() || src.isEmpty()) return;
  QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
  GLint previousRead = 0;
  gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
  if (size != d_->size || !d_->fbo) {
    // Made once per size: a new monitor size is the only reason to remake it.
    if (d_->fbo) gl->glDeleteFramebuffers(1, &d_->fbo);
    if (d_->colour) gl->glDeleteTextures(1, &d_->colour);
    gl->glGenTextures(1, &d_->colour);
    gl->glBindTexture(GL_TEXTURE_2D, d_->colour);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glGenFramebuffers(1, &d_->fbo);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d_->fbo);
    gl->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d_->colour, 0);
    d_->size = size;
    d_->allocations.fetch_add(1);
  }
  gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d_->fbo);
  gl->glBlitFramebuffer(0, 0, src.width(), src.height(), 0, 0, size.width(), size.height(), GL_COLOR_BUFFER_BIT,
                        GL_LINEAR);
  gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, d_->fbo);
  QImage image(size, QImage::Format_RGBA8888);
  gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, previousRead);
  gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, QOpenGLContext::currentContext()->defaultFramebufferObject());
  {
    std::lock_guard lock(d_->mutex);
    d_->latest = image.mirrored();
  }
  d_->frames.fetch_add(1);
}

void FrameReadback::release() {
  if (!QOpenGLContext::currentContext()) return;
  QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
  if (d_->fbo) gl->glDeleteFramebuffers(1, &d_->fbo);
  if (d_->colour) gl->glDeleteTextures(1, &d_->colour);
  d_->fbo = d_->colour = 0;
  d_->size = QSize();
}

QImage FrameReadback::latest() const {
  std::lock_guard lock(d_->mutex);
  return d_->latest;
}

quint64 FrameReadback::frames() const { return d_->frames.load(); }
int FrameReadback::allocations() const { return d_->allocations.load(); }

}  // namespace cdk::gl

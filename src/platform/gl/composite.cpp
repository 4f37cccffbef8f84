#include "platform/gl/composite.h"

#include "platform/log/log.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace cdk::gl {

namespace {

float clamp01(float v) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, 0.0f, 1.0f);
}

QVector4D mix(const QVector4D& a, const QVector4D& b, float t) { return a * (1 - t) + b * t; }

const QVector4D kBlack(0, 0, 0, 1);

// The vertex stage: one triangle that covers the viewport; each input drawn
// from planes gets its source coordinates from it (the chain's geometry is
// affine, so interpolating them is exact and the fragments do no maths for it).
const char* kVertexHead = R"(#version 330 core
out vec2 uv;
)";

const char* kVertexPlanes = R"(
uniform mat3 uvToSource@;
out vec2 tc@;
)";

const char* kVertexMain = R"(
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  uv = p;
  TEXCOORDS
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// How one input is read by a shader variant. Each frame uses the variant
// made for its kinds, so nothing is sampled (or even compiled in) that the
// frame does not show: a software rasteriser runs both sides of a branch.
enum InputKind { KConstant = 0, KTexture = 1, KRgbaPlanes = 2, KYuvPlanes = 3 };

const char* kConstantInput = R"(
uniform vec4 const@;
vec4 src@() { return const@; }
)";

const char* kTextureInput = R"(
uniform sampler2D tex@_0;
vec4 src@() { return texture(tex@_0, uv); }
)";

// The filter chain's crop, geometry and alpha, the colour steps at rest.
const char* kPlanesInput = R"(
uniform sampler2D tex@_0;
#if YUV
uniform sampler2D tex@_1;  // U and V (RG)
uniform mat3 yuvToRgb@;   // rgb = yuvToRgb x (y, u, v) + rgbOffset, the
uniform vec3 rgbOffset@;  // range and matrix of the picture folded in
#endif
in vec2 tc@;
uniform vec4 crop@;      // the crop in texture coordinates: x0, y0, x1, y1
uniform float alpha@;
vec4 src@() {
  vec2 tc = tc@;
  if (tc.x < crop@.x || tc.x >= crop@.z || tc.y <= crop@.y || tc.y > crop@.w) return vec4(0.0);
#if YUV
  vec3 yuv = vec3(texture(tex@_0, tc).r, texture(tex@_1, tc).rg);
  vec3 c = clamp(yuvToRgb@ * yuv + rgbOffset@, 0.0, 1.0);
#else
  vec3 c = texture(tex@_0, tc).rgb;
#endif
  return vec4(c * alpha@, alpha@);
}
)";

const char* kMain = R"(
void main() {
  const vec4 black = vec4(0.0, 0.0, 0.0, 1.0);
  vec4 loopOut = mix(src0(), src1(), times.x);
  vec4 nextIn = nextFromLoop ? loopOut : black;
  vec4 nextOut = mix(nextIn, src2(), times.y);
  vec4 result = mix(black, nextOut, times.z);
  // Over opaque black: premultiplied colour plus black times what is left.
  colour = vec4(result.rgb, 1.0);
}
)";

bool fromPlanes(int kind) { return kind == KRgbaPlanes || kind == KYuvPlanes; }

QString vertexSource(const int kinds[3]) {
  QString src = QString::fromLatin1(kVertexHead), coords;
  for (int i = 0; i < 3; ++i) {
    if (!fromPlanes(kinds[i])) continue;
    const QString n = QString::number(i);
    src += QString::fromLatin1(kVertexPlanes).replace(QLatin1Char('@'), n);
    coords += QStringLiteral("tc%1 = (uvToSource%1 * vec3(p, 1.0)).xy;\n  ").arg(n);
  }
  return src + QString::fromLatin1(kVertexMain).replace(QLatin1String("TEXCOORDS"), coords);
}

QString fragmentSource(const int kinds[3]) {
  QString src = QStringLiteral("#version 330 core\nin vec2 uv;\nout vec4 colour;\nuniform vec3 times;\n"
                               "uniform bool nextFromLoop;\n");
  for (int i = 0; i < 3; ++i) {
    QString input;
    switch (kinds[i]) {
      case KTexture: input = QString::fromLatin1(kTextureInput); break;
      case KRgbaPlanes: input = QString::fromLatin1(kPlanesInput).replace(QLatin1String("#if YUV"), QLatin1String("#if 0")); break;
      case KYuvPlanes: input = QString::fromLatin1(kPlanesInput).replace(QLatin1String("#if YUV"), QLatin1String("#if 1")); break;
      default: input = QString::fromLatin1(kConstantInput); break;
    }
    src += input.replace(QLatin1Char('@'), QString::number(i));
  }
  return src + QString::fromLatin1(kMain);
}

// YUV to RGB as one matrix and offset (column-major): the luma and chroma
// ranges and the picture's kr and kb folded in, the same values as
//   y' = (Y - off) ls, u' = (U - 0.50196) cs, v' = (V - 0.50196) cs,
//   r = y' + 2 (1 - kr) v', b = y' + 2 (1 - kb) u', g = (y' - kr r - kb b) / kg.
void yuvMatrix(const PlaneSource& ps, float m[9], float offset[3]) {
  const double ls = ps.yuvScale[0], cs = ps.yuvScale[1], off = ps.yuvScale[2];
  const double kr = ps.kr, kb = ps.kb, kg = 1 - kr - kb;
  const double col[3][3] = {{ls, ls, ls},
                            {0, -2 * kb * (1 - kb) / kg * cs, 2 * (1 - kb) * cs},
                            {2 * (1 - kr) * cs, -2 * kr * (1 - kr) / kg * cs, 0}};
  const double in0[3] = {off, 0.50196, 0.50196};
  for (int row = 0; row < 3; ++row) {
    double o = 0;
    for (int c = 0; c < 3; ++c) {
      m[3 * c + row] = float(col[c][row]);
      o -= col[c][row] * in0[c];
    }
    offset[row] = float(o);
  }
}

// The map from the viewport's (0..1) coordinates to the source's texture
// coordinates (column-major mat3), and the crop box in texture coordinates.
void planeMaps(const PlaneSource& ps, float uvToSource[9], float crop[4]) {
  const double W = ps.outputSize.width(), H = ps.outputSize.height();
  const double w = ps.sourceSize.width(), h = ps.sourceSize.height();
  const double m11 = ps.inverse[0], m12 = ps.inverse[1], m21 = ps.inverse[3], m22 = ps.inverse[4];
  const double dx = ps.inverse[6], dy = ps.inverse[7];
  // Output units = uv x (W, H); source px = inverse x output; texture
  // coordinates = (x / w, 1 - y / h) (texture row 0 is the picture's top).
  const double m[9] = {m11 * W / w, -m12 * W / h, 0, m21 * H / w, -m22 * H / h, 0, dx / w, 1 - dy / h, 1};
  for (int i = 0; i < 9; ++i) uvToSource[i] = float(m[i]);
  crop[0] = float(ps.crop[0] / w);
  crop[1] = float(1 - ps.crop[3] / h);
  crop[2] = float(ps.crop[2] / w);
  crop[3] = float(1 - ps.crop[1] / h);
}

}  // namespace

QVector4D sourceColour(const CompositeSource& s, const QVector4D& textureColour) {
  switch (s.kind) {
    case CompositeSource::Texture:
    case CompositeSource::Planes: return textureColour;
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

namespace {

struct Variant {
  std::unique_ptr<QOpenGLShaderProgram> program;
  int times = -1, nextFromLoop = -1;
  struct Input {
    int constant = -1, yuvToRgb = -1, rgbOffset = -1, uvToSource = -1, crop = -1, alpha = -1;
  } inputs[3];
};

int variantKey(const int kinds[3]) { return kinds[0] | kinds[1] << 2 | kinds[2] << 4; }

}  // namespace

struct CompositeRenderer::Impl {
  QOpenGLVertexArrayObject vao;
  std::map<int, Variant> variants;
  std::set<int> failed;
  bool ok = false;

  // The variant for these kinds, built on first use. Null when it does not
  // build (logged once).
  Variant* variant(const int kinds[3]) {
    const int key = variantKey(kinds);
    auto it = variants.find(key);
    if (it != variants.end()) return &it->second;
    if (failed.count(key)) return nullptr;
    Variant v;
    v.program = std::make_unique<QOpenGLShaderProgram>();
    if (!v.program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertexSource(kinds)) ||
        !v.program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentSource(kinds)) || !v.program->link()) {
      log::console(QStringLiteral("composite shader: %1").arg(v.program->log()));
      failed.insert(key);
      return nullptr;
    }
    QOpenGLShaderProgram& p = *v.program;
    p.bind();
    v.times = p.uniformLocation("times");
    v.nextFromLoop = p.uniformLocation("nextFromLoop");
    for (int i = 0; i < 3; ++i) {
      const QString n = QString::number(i);
      auto loc = [&](const char* name) { return p.uniformLocation(QString::fromLatin1(name) + n); };
      Variant::Input& in = v.inputs[i];
      in.constant = loc("const");
      in.yuvToRgb = loc("yuvToRgb");
      in.rgbOffset = loc("rgbOffset");
      in.uvToSource = loc("uvToSource");
      in.crop = loc("crop");
      in.alpha = loc("alpha");
      // Input i reads its planes from texture units 3i .. 3i + 2.
      for (int plane = 0; plane < 3; ++plane) {
        const int sampler = p.uniformLocation(QStringLiteral("tex%1_%2").arg(i).arg(plane));
        if (sampler >= 0) p.setUniformValue(sampler, 3 * i + plane);
      }
    }
    p.release();
    return &variants.emplace(key, std::move(v)).first->second;
  }
};

CompositeRenderer::CompositeRenderer() = default;
CompositeRenderer::~CompositeRenderer() = default;

bool CompositeRenderer::create() {
  // The shader objects belong to the thread that makes them (the render
  // thread), so they are made here rather than with the renderer.
  if (d_ && d_->ok) return true;
  d_ = std::make_unique<Impl>();
  // The variants of a clip on air alone and of a mix between two clips are
  // built now, so that the first take does not wait for a compiler.
  const int alone[3] = {KYuvPlanes, KConstant, KConstant};
  const int mixing[3] = {KYuvPlanes, KConstant, KYuvPlanes};
  const int filtered[3] = {KTexture, KConstant, KConstant};
  if (!d_->variant(alone) || !d_->variant(mixing) || !d_->variant(filtered)) return false;
  d_->vao.create();
  d_->ok = true;
  return true;
}

int CompositeRenderer::variants() const { return d_ ? int(d_->variants.size()) : 0; }

void CompositeRenderer::draw(const CompositeFrame& f, const QSize& pixelSize) {
  QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
  gl->glViewport(0, 0, pixelSize.width(), pixelSize.height());
  gl->glDisable(GL_BLEND);
  // An input a dissolve at 0 or 1 leaves out is not sampled at all (a
  // constant in its place), so a frame outside a mix reads one picture.
  const float loopT = clamp01(f.loopT), nextT = clamp01(f.nextT), masterT = clamp01(f.masterT);
  const bool anything = masterT > 0;
  const bool nextImageUsed = anything && nextT < 1 && f.nextImageIsLoopOutput;
  const CompositeSource* inputs[3] = {&f.loopImage, &f.loopTarget, &f.nextTarget};
  const bool used[3] = {nextImageUsed && loopT < 1, nextImageUsed && loopT > 0, anything && nextT > 0};
  int kinds[3];
  for (int i = 0; i < 3; ++i) {
    const CompositeSource& s = *inputs[i];
    kinds[i] = !used[i] ? KConstant
               : s.kind == CompositeSource::Texture ? KTexture
               : s.kind == CompositeSource::Planes ? (s.planes.yuv ? KYuvPlanes : KRgbaPlanes)
                                                   : KConstant;
  }
  Variant* v = d_ && d_->ok ? d_->variant(kinds) : nullptr;
  if (!v) {
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glClearColor(0, 0, 0, 0);
    return;
  }
  // No clear: the triangle writes every pixel of the viewport, opaque.
  QOpenGLShaderProgram& p = *v->program;
  p.bind();
  int units = 0;
  for (int i = 0; i < 3; ++i) {
    const CompositeSource& s = *inputs[i];
    const Variant::Input& in = v->inputs[i];
    switch (kinds[i]) {
      case KConstant: {
        const QVector4D c = used[i] ? sourceColour(s, QVector4D(0, 0, 0, 0)) : QVector4D(0, 0, 0, 0);
        gl->glUniform4f(in.constant, c.x(), c.y(), c.z(), c.w());
        break;
      }
      case KTexture:
        gl->glActiveTexture(GL_TEXTURE0 + GLenum(3 * i));
        gl->glBindTexture(GL_TEXTURE_2D, s.texture);
        units = std::max(units, 3 * i + 1);
        break;
      default: {
        const PlaneSource& ps = s.planes;
        const int planes = ps.yuv ? 2 : 1;
        for (int plane = 0; plane < planes; ++plane) {
          gl->glActiveTexture(GL_TEXTURE0 + GLenum(3 * i + plane));
          gl->glBindTexture(GL_TEXTURE_2D, ps.planes[plane]);
        }
        units = std::max(units, 3 * i + planes);
        if (ps.yuv) {
          float m[9], offset[3];
          yuvMatrix(ps, m, offset);
          gl->glUniformMatrix3fv(in.yuvToRgb, 1, GL_FALSE, m);
          gl->glUniform3f(in.rgbOffset, offset[0], offset[1], offset[2]);
        }
        float uvToSource[9], crop[4];
        planeMaps(ps, uvToSource, crop);
        gl->glUniformMatrix3fv(in.uvToSource, 1, GL_FALSE, uvToSource);
        gl->glUniform4f(in.crop, crop[0], crop[1], crop[2], crop[3]);
        gl->glUniform1f(in.alpha, ps.alpha);
        break;
      }
    }
  }
  gl->glUniform3f(v->times, loopT, nextT, masterT);
  gl->glUniform1i(v->nextFromLoop, f.nextImageIsLoopOutput ? 1 : 0);
  d_->vao.bind();
  gl->glDrawArrays(GL_TRIANGLES, 0, 3);
  d_->vao.release();
  p.release();
  // Leave no picture bound: the next upload into it must not look in use.
  for (int unit = units - 1; unit >= 0; --unit) {
    gl->glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    gl->glBindTexture(GL_TEXTURE_2D, 0);
  }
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
  d_->variants.clear();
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

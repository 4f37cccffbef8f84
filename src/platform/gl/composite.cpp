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
// Every input gives its unweighted colour; the dissolves are folded on the
// CPU into one weight per input (the result is drawn over opaque black, so
// only the colour counts and black adds nothing to it).
enum InputKind { KConstant = 0, KTexture = 1, KRgbaPlanes = 2, KYuvPlanes = 3 };
// Added to a planes kind when some fragment may fall outside the crop box:
// a picture that covers the whole output (the usual case) is not tested.
constexpr int KCropped = 4;

const char* kTextureInput = R"(
uniform sampler2D tex@_0;
vec3 src@() { return texture(tex@_0, uv).rgb; }
)";

// The filter chain's crop and geometry, the colour steps at rest (its alpha
// is in the input's weight).
const char* kPlanesInput = R"(
uniform sampler2D tex@_0;
#if YUV
uniform sampler2D tex@_1;  // U and V (RG)
uniform mat3 yuvToRgb@;   // rgb = yuvToRgb x (y, u, v) + rgbOffset, the
uniform vec3 rgbOffset@;  // range and matrix of the picture folded in
#endif
in vec2 tc@;
#if CROP
uniform vec4 crop@;      // the crop in texture coordinates: x0, y0, x1, y1
#endif
vec3 src@() {
  vec2 tc = tc@;
#if CROP
  if (tc.x < crop@.x || tc.x >= crop@.z || tc.y <= crop@.y || tc.y > crop@.w) return vec3(0.0);
#endif
#if YUV
  vec3 yuv = vec3(texture(tex@_0, tc).r, texture(tex@_1, tc).rg);
  return clamp(yuvToRgb@ * yuv + rgbOffset@, 0.0, 1.0);
#else
  return texture(tex@_0, tc).rgb;
#endif
}
)";

int baseKind(int kind) { return kind & 3; }
bool fromPlanes(int kind) { return baseKind(kind) == KRgbaPlanes || baseKind(kind) == KYuvPlanes; }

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
  // colour = base (the constant inputs) + the sum of weight x input.
  QString src = QStringLiteral("#version 330 core\nin vec2 uv;\nout vec4 colour;\nuniform vec3 base;\n"
                               "uniform vec3 weights;\n");
  QString sum = QStringLiteral("base");
  static const char* kWeight[3] = {"weights.x", "weights.y", "weights.z"};
  for (int i = 0; i < 3; ++i) {
    if (kinds[i] == KConstant) continue;
    QString input = QString::fromLatin1(baseKind(kinds[i]) == KTexture ? kTextureInput : kPlanesInput);
    input.replace(QLatin1String("#if YUV"), baseKind(kinds[i]) == KYuvPlanes ? QLatin1String("#if 1") : QLatin1String("#if 0"));
    input.replace(QLatin1String("#if CROP"), kinds[i] & KCropped ? QLatin1String("#if 1") : QLatin1String("#if 0"));
    src += input.replace(QLatin1Char('@'), QString::number(i));
    sum += QStringLiteral(" + %1 * src%2()").arg(QLatin1String(kWeight[i])).arg(i);
  }
  return src + QStringLiteral("void main() { colour = vec4(%1, 1.0); }\n").arg(sum);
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
  int base = -1, weights = -1;
  struct Input {
    int yuvToRgb = -1, rgbOffset = -1, uvToSource = -1, crop = -1;
  } inputs[3];
};

int variantKey(const int kinds[3]) { return kinds[0] | kinds[1] << 3 | kinds[2] << 6; }

}  // namespace

struct CompositeRenderer::Impl {
  QOpenGLVertexArrayObject vao;
  GLuint nearest = 0;  // a sampler for pictures drawn texel for pixel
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
    v.base = p.uniformLocation("base");
    v.weights = p.uniformLocation("weights");
    for (int i = 0; i < 3; ++i) {
      const QString n = QString::number(i);
      auto loc = [&](const char* name) { return p.uniformLocation(QString::fromLatin1(name) + n); };
      Variant::Input& in = v.inputs[i];
      in.yuvToRgb = loc("yuvToRgb");
      in.rgbOffset = loc("rgbOffset");
      in.uvToSource = loc("uvToSource");
      in.crop = loc("crop");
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
  // (Whole pictures and pictures that leave part of the output black.)
  // Players hand over RGBx pictures unless a setup asks for YUV planes.
  for (const int picture : {KRgbaPlanes, KYuvPlanes}) {
    const int prebuilt[][3] = {{picture, KConstant, KConstant},
                               {picture, KConstant, picture},
                               {picture | KCropped, KConstant, KConstant},
                               {picture | KCropped, KConstant, picture | KCropped}};
    for (const auto& kinds : prebuilt)
      if (!d_->variant(kinds)) return false;
  }
  const int filtered[3] = {KTexture, KConstant, KConstant};
  if (!d_->variant(filtered)) return false;
  d_->vao.create();
  QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
  gl->glGenSamplers(1, &d_->nearest);
  for (const GLenum filter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
    gl->glSamplerParameteri(d_->nearest, filter, GL_NEAREST);
  for (const GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T})
    gl->glSamplerParameteri(d_->nearest, wrap, GL_CLAMP_TO_EDGE);
  d_->ok = true;
  return true;
}

void CompositeRenderer::warmUp() {
  if (!d_ || !d_->ok) return;
  // The machine code depends on the state of the draw (texture formats,
  // filtering, whether sizes are powers of two), so the tiny pictures are
  // 3 x 3 like a video picture is not a power of two, read texel for pixel
  // (nearest) and scaled (bilinear), whole and cropped, alone and mixed.
  // Players hand over RGBx pictures; the YUV variants are built but not
  // drawn (only a setup that asks for YUV planes uses them).
  QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
  GLuint tex = 0;
  gl->glGenTextures(1, &tex);
  const uint8_t texels[3 * 3 * 4] = {};
  gl->glBindTexture(GL_TEXTURE_2D, tex);
  gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 3, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl->glBindTexture(GL_TEXTURE_2D, 0);
  auto picture = [&](int outputPixels, bool cropped) {
    PlaneSource ps;
    ps.planes[0] = tex;
    ps.sourceSize = QSize(3, 3);
    ps.outputSize = QSize(outputPixels, outputPixels);
    const float scale = 3.0f / float(outputPixels);  // output units -> source pixels
    const float inverse[9] = {scale, 0, 0, 0, scale, 0, 0, 0, 1};
    std::copy(inverse, inverse + 9, ps.inverse);
    const float crop[4] = {0, 0, cropped ? 1.0f : 3.0f, 3};
    std::copy(crop, crop + 4, ps.crop);
    return CompositeSource::direct(ps);
  };
  for (const int outputPixels : {3, 1})  // texel for pixel, then scaled
    for (const bool cropped : {false, true})
      for (const bool mixing : {false, true}) {
        // The clip on air is the loop dissolve's image; a mix dissolves it
        // into the next clip.
        CompositeFrame f;
        f.loopImage = picture(outputPixels, cropped);
        f.nextImageIsLoopOutput = true;
        if (mixing) {
          f.nextTarget = picture(outputPixels, cropped);
          f.nextT = 0.5f;
        }
        draw(f, QSize(outputPixels, outputPixels));
      }
  CompositeFrame filtered;
  filtered.loopImage = CompositeSource::layer(tex);
  filtered.nextImageIsLoopOutput = true;
  draw(filtered, QSize(1, 1));
  gl->glDeleteTextures(1, &tex);
}

int CompositeRenderer::variants() const { return d_ ? int(d_->variants.size()) : 0; }

namespace {

// Whether every fragment centre of the viewport maps inside the crop box
// (the map is affine, so the four corner fragments decide).
bool coversCrop(const PlaneSource& ps, const float uvToSource[9], const float crop[4], const QSize& pixelSize) {
  if (ps.sourceSize.isEmpty()) return false;
  const double hx = 0.5 / pixelSize.width(), hy = 0.5 / pixelSize.height();
  // A hundredth of a texel inside, for the rounding of the interpolation.
  const double mx = 0.01 / ps.sourceSize.width(), my = 0.01 / ps.sourceSize.height();
  for (const double u : {hx, 1 - hx})
    for (const double v : {hy, 1 - hy}) {
      const double x = uvToSource[0] * u + uvToSource[3] * v + uvToSource[6];
      const double y = uvToSource[1] * u + uvToSource[4] * v + uvToSource[7];
      if (!(x >= crop[0] + mx && x < crop[2] - mx && y > crop[1] + my && y <= crop[3] - my)) return false;
    }
  return true;
}

// Whether the fragment centres land on texel centres of a plane of `size`
// one for one (an unscaled, unturned picture at a whole pixel offset): there
// a nearest read gives what a bilinear one gives, for a quarter of the reads.
bool texelForPixel(const float uvToSource[9], const QSize& size, const QSize& pixelSize) {
  const double W = pixelSize.width(), H = pixelSize.height(), w = size.width(), h = size.height();
  const double sx = uvToSource[0] * w / W, sy = uvToSource[4] * h / H;
  if (std::abs(std::abs(sx) - 1) > 1e-5 || std::abs(std::abs(sy) - 1) > 1e-5) return false;
  if (std::abs(uvToSource[1] * h / W) > 1e-5 || std::abs(uvToSource[3] * w / H) > 1e-5) return false;
  // The first fragment's texel coordinate, less the half texel of a centre.
  const double x0 = w * (uvToSource[0] * 0.5 / W + uvToSource[6]) - 0.5;
  const double y0 = h * (uvToSource[4] * 0.5 / H + uvToSource[7]) - 0.5;
  return std::abs(x0 - std::round(x0)) < 1e-3 && std::abs(y0 - std::round(y0)) < 1e-3;
}

}  // namespace

void CompositeRenderer::draw(const CompositeFrame& f, const QSize& pixelSize) {
  QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
  gl->glViewport(0, 0, pixelSize.width(), pixelSize.height());
  gl->glDisable(GL_BLEND);
  // The three dissolves as one weight per input: final colour =
  //   masterT (nextT nextTarget + (1 - nextT) nextIn), nextIn = the loop's
  //   (1 - loopT) loopImage + loopT loopTarget, or black (no colour).
  // An input of weight 0 is not sampled at all, so a frame outside a mix
  // reads one picture.
  const float loopT = clamp01(f.loopT), nextT = clamp01(f.nextT), masterT = clamp01(f.masterT);
  const float fromLoop = f.nextImageIsLoopOutput ? masterT * (1 - nextT) : 0;
  float weights[3] = {fromLoop * (1 - loopT), fromLoop * loopT, masterT * nextT};
  const CompositeSource* inputs[3] = {&f.loopImage, &f.loopTarget, &f.nextTarget};
  QVector4D base(0, 0, 0, 0);
  int kinds[3];
  float uvToSource[3][9], crop[3][4];
  for (int i = 0; i < 3; ++i) {
    const CompositeSource& s = *inputs[i];
    kinds[i] = KConstant;
    if (!(weights[i] > 0)) continue;
    if (s.kind == CompositeSource::Texture) {
      kinds[i] = KTexture;
    } else if (s.kind == CompositeSource::Planes) {
      planeMaps(s.planes, uvToSource[i], crop[i]);
      kinds[i] = (s.planes.yuv ? KYuvPlanes : KRgbaPlanes) |
                 (coversCrop(s.planes, uvToSource[i], crop[i], pixelSize) ? 0 : KCropped);
      weights[i] *= s.planes.alpha;  // premultiplied: colour x alpha
    } else {
      base += weights[i] * sourceColour(s, QVector4D());
      weights[i] = 0;
    }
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
  int units = 0, nearestUnits = 0;
  for (int i = 0; i < 3; ++i) {
    const CompositeSource& s = *inputs[i];
    const Variant::Input& in = v->inputs[i];
    switch (baseKind(kinds[i])) {
      case KConstant: break;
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
        if (d_->nearest && texelForPixel(uvToSource[i], ps.sourceSize, pixelSize)) {
          gl->glBindSampler(GLuint(3 * i), d_->nearest);
          nearestUnits |= 1 << (3 * i);
        }
        if (ps.yuv) {
          float m[9], offset[3];
          yuvMatrix(ps, m, offset);
          gl->glUniformMatrix3fv(in.yuvToRgb, 1, GL_FALSE, m);
          gl->glUniform3f(in.rgbOffset, offset[0], offset[1], offset[2]);
        }
        gl->glUniformMatrix3fv(in.uvToSource, 1, GL_FALSE, uvToSource[i]);
        if (in.crop >= 0) gl->glUniform4f(in.crop, crop[i][0], crop[i][1], crop[i][2], crop[i][3]);
        break;
      }
    }
  }
  gl->glUniform3f(v->base, base.x(), base.y(), base.z());
  gl->glUniform3f(v->weights, weights[0], weights[1], weights[2]);
  d_->vao.bind();
  gl->glDrawArrays(GL_TRIANGLES, 0, 3);
  d_->vao.release();
  p.release();
  // Leave no picture bound: the next upload into it must not look in use.
  for (int unit = units - 1; unit >= 0; --unit) {
    gl->glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    if (nearestUnits & (1 << unit)) gl->glBindSampler(GLuint(unit), 0);
  }
  gl->glActiveTexture(GL_TEXTURE0);
}

bool CompositeRenderer::clearForMode(DisplayMode mode, const QSize& pixelSize) {
  if (mode == DisplayMode::Composite) return false;
  QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
  gl->glViewport(0, 0, pixelSize.width(), pixelSize.height());
  switch (mode) {
    case DisplayMode::Black: gl->glClearColor(0, 0, 0, 1); break;
    case DisplayMode::ClearRed: gl->glClearColor(1, 0, 0, 0); break;
    case DisplayMode::ClearGreen: gl->glClearColor(0, 1, 0, 0); break;
    case DisplayMode::Composite: return false;
  }
  gl->glClear(GL_COLOR_BUFFER_BIT);
  gl->glClearColor(0, 0, 0, 0);
  return true;
}

void CompositeRenderer::release() {
  if (!d_) return;
  if (d_->ok) d_->vao.destroy();
  if (d_->nearest && QOpenGLContext::currentContext())
    QOpenGLContext::currentContext()->extraFunctions()->glDeleteSamplers(1, &d_->nearest);
  d_->variants.clear();
  d_.reset();
}

// --- FrameReadback ---

struct FrameReadback::Impl {
  GLuint fbo = 0, colour = 0;
  QSize size;
  bool pending = false;  // a deferred copy is blitted, not yet read

  // Blits the bound read framebuffer into the one of the monitor's size and
  // leaves that bound for reading. The framebuffer bound for reading before
  // goes to previousRead.
  void blit(QOpenGLExtraFunctions* gl, const QSize& src, const QSize& to, GLint* previousRead);
  void restore(QOpenGLExtraFunctions* gl, GLint previousRead) const;
  void keep(QImage image);
  mutable std::mutex mutex;
  QImage latest;
  std::atomic<quint64> frames{0};
  std::atomic<int> allocations{0};
};

FrameReadback::FrameReadback() : d_(std::make_unique<Impl>()) {}
FrameReadback::~FrameReadback() = default;

void FrameReadback::Impl::blit(QOpenGLExtraFunctions* gl, const QSize& src, const QSize& to, GLint* previousRead) {
  gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, previousRead);
  if (to != size || !fbo) {
    // Made once per size: a new monitor size is the only reason to remake it.
    if (fbo) gl->glDeleteFramebuffers(1, &fbo);
    if (colour) gl->glDeleteTextures(1, &colour);
    gl->glGenTextures(1, &colour);
    gl->glBindTexture(GL_TEXTURE_2D, colour);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, to.width(), to.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glGenFramebuffers(1, &fbo);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    gl->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    size = to;
    allocations.fetch_add(1);
  }
  gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  gl->glBlitFramebuffer(0, 0, src.width(), src.height(), 0, 0, to.width(), to.height(), GL_COLOR_BUFFER_BIT,
                        GL_LINEAR);
  gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

void FrameReadback::Impl::restore(QOpenGLExtraFunctions* gl, GLint previousRead) const {
  gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, previousRead);
  gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, QOpenGLContext::currentContext()->defaultFramebufferObject());
}

void FrameReadback::Impl::keep(QImage image) {
  {
    std::lock_guard lock(mutex);
    latest = std::move(image);
  }
  frames.fetch_add(1);
}

void FrameReadback::capture(const QSize& src, const QSize& size) {
  if (size.isEmpty() || src.isEmpty()) return;
  QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
  GLint previousRead = 0;
  d_->blit(gl, src, size, &previousRead);
  QImage image(size, QImage::Format_RGBA8888);
  gl->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  d_->restore(gl, previousRead);
  d_->keep(image.mirrored());
}

void FrameReadback::captureDeferred(const QSize& src, const QSize& size) {
  if (size.isEmpty() || src.isEmpty()) return;
  QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
  GLint previousRead = 0;
  // Only the blit now: it runs with the frame, whose swap finishes it.
  d_->blit(gl, src, size, &previousRead);
  d_->restore(gl, previousRead);
  d_->pending = true;
}

QImage FrameReadback::takeDeferred() {
  if (!d_->pending || !d_->fbo || !QOpenGLContext::currentContext()) return {};
  d_->pending = false;
  QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
  GLint previousRead = 0;
  gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
  gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, d_->fbo);
  gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  QImage image(d_->size, QImage::Format_RGBA8888);
  gl->glReadPixels(0, 0, d_->size.width(), d_->size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, previousRead);
  image = image.mirrored();
  d_->keep(image);
  return image;
}

void FrameReadback::release() {
  if (!QOpenGLContext::currentContext()) return;
  QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
  if (d_->fbo) gl->glDeleteFramebuffers(1, &d_->fbo);
  if (d_->colour) gl->glDeleteTextures(1, &d_->colour);
  d_->fbo = d_->colour = 0;
  d_->size = QSize();
  d_->pending = false;
}

QImage FrameReadback::latest() const {
  std::lock_guard lock(d_->mutex);
  return d_->latest;
}

quint64 FrameReadback::frames() const { return d_->frames.load(); }
int FrameReadback::allocations() const { return d_->allocations.load(); }

}  // namespace cdk::gl

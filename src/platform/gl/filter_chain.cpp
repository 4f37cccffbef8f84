/*
 * Runs a picture through crop, colour steps, an affine transform and a fade alpha, once in plain
 * CPU code and once as a GLSL pass; the two follow the same order of steps and must be changed
 * together. On the GL side upload() puts the planes into one of two texture sets, and render()
 * draws a quad into an output framebuffer that texture() and readBack() expose. planes() instead
 * hands out the uploaded textures with the same crop and inverse matrix, for a caller that samples
 * them itself. Both paths walk the output pixels and map each one back into the source, so a
 * transform that cannot be inverted draws nothing. GL calls need a current context, and release()
 * must run while it is current for the textures and buffers to be deleted.
 */
#include "platform/gl/filter_chain.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cdk::gl {

// Inverts the 2x2 part by its determinant and then carries the offset through it. A scale of 2
// with dx = 10 gives 0.5 and dx = -5, so x = 4 maps to 18 and back to 18 * 0.5 - 5 = 4. On false,
// out is left as it was.
bool Affine::invert(Affine* out) const {
  const double det = m11 * m22 - m12 * m21;
  // The limit is on the determinant, an area factor: a uniform scale below about 1e-6 counts as
  // singular.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  // Built in a local, so that out may be the object being inverted.
  Affine r;
  r.m11 = m22 / det;
  r.m12 = -m12 / det;
  r.m21 = -m21 / det;
  r.m22 = m11 / det;
  // Uses the inverted coefficients in r, so it has to come after the four lines above.
  r.dx = -(r.m11 * dx + r.m21 * dy);
  r.dy = -(r.m12 * dx + r.m22 * dy);
  *out = r;
  return true;
}

// The steps do not commute, so their order is part of the result and has to match the fragment
// shader. Values may leave 0..1 between steps; the clamp comes at the very end.
void applyColour(const FilterParams& p, double rgb[3]) {
  double r = rgb[0] + p.brightness, g = rgb[1] + p.brightness, b = rgb[2] + p.brightness;
  // The weights add up to 1, so scaling the distance from l changes saturation but keeps the luma.
  // Saturation 0 gives r = g = b = l.
  const double l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  r = l + (r - l) * p.saturation;
  g = l + (g - l) * p.saturation;
  b = l + (b - l) * p.saturation;
  const double e = std::exp2(p.exposure);
  r *= e;
  g *= e;
  b *= e;
  // Negative values, which brightness or saturation can produce, are cut first: pow of a negative
  // base with a fractional exponent is NaN.
  r = std::pow(std::max(r, 0.0), p.gamma);
  g = std::pow(std::max(g, 0.0), p.gamma);
  b = std::pow(std::max(b, 0.0), p.gamma);
  if (p.hue != 0) {
    // Rotation about the grey axis k = (1, 1, 1) / sqrt(3).
    const double c = std::cos(p.hue), s = std::sin(p.hue), k = 1 / std::sqrt(3.0);
    // Rodrigues' formula: v cos + (k x v) sin + k (k . v)(1 - cos). For a grey v the cross product
    // is zero and k * dot is v itself, so greys stay unchanged at any angle.
    const double dot = k * (r + g + b);
    const double cx = k * (b - g), cy = k * (r - b), cz = k * (g - r);  // k x v
    const double nr = r * c + cx * s + k * dot * (1 - c);
    const double ng = g * c + cy * s + k * dot * (1 - c);
    const double nb = b * c + cz * s + k * dot * (1 - c);
    r = nr;
    g = ng;
    b = nb;
  }
  rgb[0] = std::clamp(r, 0.0, 1.0);
  rgb[1] = std::clamp(g, 0.0, 1.0);
  rgb[2] = std::clamp(b, 0.0, 1.0);
}

// Exact comparison on purpose of a strict answer: a value a hair off its default counts as a
// colour change. Crop, transform and alpha play no part.
bool colourAtReset(const FilterParams& p) {
  return p.brightness == 0 && p.saturation == 1 && p.exposure == 0 && p.gamma == 1 && p.hue == 0;
}

namespace {

// u0 v0 u1 v1 ... from one row of each chroma plane.
void interleave(const uint8_t* u, const uint8_t* v, int width, uint8_t* out) {
  int x = 0;
#if defined(__SSE2__)
  // Takes 16 samples of each plane and writes 32 bytes per turn, with unaligned access, so rows
  // may start anywhere. The bound keeps reads inside width: for 20 samples this runs once and the
  // loop below does the last 4.
  for (; x + 16 <= width; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(a, b));
  }
#endif
  for (; x < width; ++x) {
    out[2 * x] = u[x];
    out[2 * x + 1] = v[x];
  }
}

// Crop rectangle clipped to the source.
void cropBox(const FilterParams& p, int w, int h, double box[4]) {
  // The right and top edges are exclusive. A crop that misses the source gives an inverted box,
  // such as 120..100 for cropX = 120 on a width of 100; no point passes the range test then, and
  // the output stays transparent.
  box[0] = std::max(0.0, p.cropX);
  box[1] = std::max(0.0, p.cropY);
  box[2] = std::min(double(w), p.cropX + p.cropW);
  box[3] = std::min(double(h), p.cropY + p.cropH);
}

}  // namespace

// Starts from a transparent picture and fills in just the pixels whose source point lies in the
// crop, so each early return after the fill yields a valid empty result. An empty outputSize
// yields a null image. The source's own alpha is not used: output alpha comes from p.alpha alone.
QImage applyFilterChainCpu(const QImage& source, const FilterParams& p, QSize outputSize) {
  if (outputSize.isEmpty()) return {};
  QImage out(outputSize, QImage::Format_RGBA8888_Premultiplied);
  out.fill(Qt::transparent);
  if (source.isNull() || !p.visible) return out;
  // Unpremultiplied, as the colour steps expect, and with the bytes in R, G, B, A order on any
  // machine, which the 4 * x + c indexing relies on.
  const QImage src = source.convertToFormat(QImage::Format_RGBA8888);
  const int w = src.width(), h = src.height();
  Affine inv;
  if (!p.transform.invert(&inv)) return out;
  double box[4];
  cropBox(p, w, h, box);
  const double alpha = std::clamp(p.alpha, 0.0, 1.0);
  // Clamping the coordinates repeats the edge texels, as GL_CLAMP_TO_EDGE does in the GL pass.
  auto texel = [&](int x, int yTop, int c) {
    x = std::clamp(x, 0, w - 1);
    yTop = std::clamp(yTop, 0, h - 1);
    return src.constScanLine(yTop)[4 * x + c] / 255.0;
  };
  for (int row = 0; row < outputSize.height(); ++row) {
    uchar* o = out.scanLine(row);
    // Centre of the pixel with y pointing up: at height 1080, row 0 is Y = 1079.5 and row 1079 is
    // Y = 0.5. The shader gets the same half-pixel centres from rasterisation.
    const double Y = outputSize.height() - row - 0.5;
    for (int col = 0; col < outputSize.width(); ++col) {
      const double X = col + 0.5;
      double sx, sy;
      inv.map(X, Y, &sx, &sy);
      // Written as a negated "inside" test, so that NaN coordinates are skipped too.
      if (!(sx >= box[0] && sx < box[2] && sy >= box[1] && sy < box[3])) continue;
      // Bilinear between texel centres; texture row 0 is the top row.
      const double tx = sx - 0.5, ty = (h - sy) - 0.5;
      // floor rather than a plain cast, which would round towards zero: sx = 0.25 gives tx =
      // -0.25, x0 = -1 and fx = 0.75, and texel() then clamps column -1 to 0.
      const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
      const double fx = tx - x0, fy = ty - y0;
      double rgb[3];
      for (int c = 0; c < 3; ++c) {
        const double top = texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx;
        const double bottom = texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx;
        rgb[c] = top * (1 - fy) + bottom * fy;
      }
      applyColour(p, rgb);
      // Colour is multiplied by alpha before rounding. As rgb is at most 1, no channel ends up
      // above alpha: white at alpha 0.5 gives 128 in all four bytes.
      for (int c = 0; c < 3; ++c) o[4 * col + c] = uchar(std::lround(rgb[c] * alpha * 255));
      o[4 * col + 3] = uchar(std::lround(alpha * 255));
    }
  }
  return out;
}

namespace {

// Expands the unit quad to the whole output. outPx runs from 0 to outSize with the origin at the
// bottom left, the space that p.transform maps into.
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 corner;
uniform vec2 outSize;
out vec2 outPx;
void main() {
  outPx = corner * outSize;
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The GPU twin of cropBox(), applyColour() and the bilinear loop. The chroma offset 0.50196 is 128
// / 255, the neutral value of an 8-bit sample. Green is solved from y = kr r + kg g + kb b, so kr
// + kb must stay below 1. The texture row is 1 - y / height because pictures are uploaded top row
// first while y points up.
const char* kFragment = R"(#version 330 core
in vec2 outPx;
out vec4 fragColor;
uniform sampler2D texY;
uniform sampler2D texUV;  // U and V side by side (RG)
uniform int yuv;
uniform vec3 yuvScale;   // luma scale, chroma scale, luma offset
uniform vec2 kRB;        // kr, kb
uniform vec2 srcSize;
uniform vec4 crop;       // x0, y0, x1, y1
uniform mat3 inverse;    // output px -> source px
uniform float brightness;
uniform float saturation;
uniform float exposure;
uniform float gammaPower;
uniform float hue;
uniform float alpha;

vec3 source(vec2 tc) {
  if (yuv == 0) return texture(texY, tc).rgb;
  float y = (texture(texY, tc).r - yuvScale.z) * yuvScale.x;
  vec2 uv = (texture(texUV, tc).rg - 0.50196) * yuvScale.y;
  float u = uv.x, v = uv.y;
  float kr = kRB.x, kb = kRB.y, kg = 1.0 - kr - kb;
  float r = y + 2.0 * (1.0 - kr) * v;
  float b = y + 2.0 * (1.0 - kb) * u;
  float g = (y - kr * r - kb * b) / kg;
  return clamp(vec3(r, g, b), 0.0, 1.0);
}

void main() {
  vec2 s = (inverse * vec3(outPx, 1.0)).xy;
  if (s.x < crop.x || s.x >= crop.z || s.y < crop.y || s.y >= crop.w) {
    fragColor = vec4(0.0);
    return;
  }
  vec3 c = source(vec2(s.x / srcSize.x, 1.0 - s.y / srcSize.y));
  c += brightness;
  float l = dot(c, vec3(0.2126, 0.7152, 0.0722));
  c = vec3(l) + (c - vec3(l)) * saturation;
  c *= exp2(exposure);
  c = pow(max(c, vec3(0.0)), vec3(gammaPower));
  if (hue != 0.0) {
    float cs = cos(hue), sn = sin(hue);
    vec3 k = vec3(0.57735027);
    c = c * cs + cross(k, c) * sn + k * dot(k, c) * (1.0 - cs);
  }
  c = clamp(c, 0.0, 1.0);
  float a = clamp(alpha, 0.0, 1.0);
  fragColor = vec4(c * a, a);
}
)";

}  // namespace

// GL state behind one chain. The raw pointers and GL names have no destructor here;
// FilterChain::release() frees them. tex and planeSize point into this object's own arrays, so an
// Impl must not be copied or moved; it is replaced as a whole.
struct FilterChain::Impl {
  QOpenGLShaderProgram* program = nullptr;
  QOpenGLFramebufferObject* fbo = nullptr;
  GLuint vao = 0, vbo = 0;
  GLuint clearFbo = 0;  // for making the memory of reserved textures
  // Two sets of plane textures used in turn: a picture is never written
  // into textures the last draw read (a software rasteriser would copy or
  // wait for them).
  GLuint texSets[2][2] = {{0, 0}, {0, 0}};
  // Size of the storage each texture has now. An empty size marks it as unusable for the next
  // upload and forces a new allocation, even if the texture name exists.
  QSize planeSizes[2][2];
  int set = 0;
  GLuint* tex = texSets[0];
  QSize* planeSize = planeSizes[0];
  // Makes the other set current. tex and planeSize must move together with set, since
  // uploadPlane() pairs them.
  void flip() {
    set ^= 1;
    tex = texSets[set];
    planeSize = planeSizes[set];
  }
  bool setYuv[2] = {false, false};  // the picture format each set was made for
  bool yuv = false;
  std::vector<uint8_t> chroma;  // U and V interleaved, kept between uploads
  // Set by the first successful upload; until then render() clears its output and planes() returns
  // false.
  bool has = false;
  QSize src;
  double kr = 0.2126, kb = 0.0722;
  bool fullRange = false;
  // Remembers a shader that did not build, so that it is not compiled and logged again on each
  // frame. It lasts until release() makes a new Impl.
  bool failed = false;
  // Indexes loc; the order has to match the names array in ensureProgram().
  enum Uniform { OutSize, TexY, TexUV, Yuv, YuvScale, KRB, SrcSize, Crop, Inverse, Brightness, Saturation,
                 Exposure, GammaPower, Hue, Alpha, UniformCount };
  int loc[UniformCount] = {};

  // Null when no context is current on the calling thread.
  QOpenGLExtraFunctions* f() const {
    QOpenGLContext* c = QOpenGLContext::currentContext();
    return c ? c->extraFunctions() : nullptr;
  }

  // Builds the program and the quad at the first render, then just returns true. A missing context
  // is not remembered as a failure, so a later call can still succeed.
  bool ensureProgram() {
    if (program) return true;
    if (failed || !f()) return false;
    program = new QOpenGLShaderProgram;
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertex) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragment) || !program->link()) {
      qWarning("filter chain shader: %s", qPrintable(program->log()));
      delete program;
      program = nullptr;
      failed = true;
      return false;
    }
    static const char* const names[UniformCount] = {
        "outSize", "texY", "texUV", "yuv", "yuvScale", "kRB", "srcSize", "crop", "inverse",
        "brightness", "saturation", "exposure", "gammaPower", "hue", "alpha"};
    for (int i = 0; i < UniformCount; ++i) loc[i] = program->uniformLocation(names[i]);
    QOpenGLExtraFunctions* gl = f();
    // Corners in triangle strip order: bottom left, bottom right, top left, top right.
    const GLfloat quad[] = {0, 0, 1, 0, 0, 1, 1, 1};
    gl->glGenVertexArrays(1, &vao);
    gl->glBindVertexArray(vao);
    gl->glGenBuffers(1, &vbo);
    gl->glBindBuffer(GL_ARRAY_BUFFER, vbo);
    gl->glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    gl->glEnableVertexAttribArray(0);
    // The vertex array records the buffer bound at this moment, so unbinding it below does not
    // disturb the draw.
    gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl->glBindVertexArray(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
  }

  // One, two or four 8-bit channels per pixel; the shader reads them as .r, .rg and .rgb.
  static GLenum formatOf(int bytesPerPixel) { return bytesPerPixel == 4 ? GL_RGBA : bytesPerPixel == 2 ? GL_RG : GL_RED; }

  // Gives plane i of set k the storage of a w x h plane (the texture is
  // left bound).
  void allocate(int k, int i, int w, int h, int bytesPerPixel, const void* data) {
    QOpenGLExtraFunctions* gl = f();
    const GLenum internal = bytesPerPixel == 4 ? GL_RGBA8 : bytesPerPixel == 2 ? GL_RG8 : GL_R8;
    if (!texSets[k][i]) gl->glGenTextures(1, &texSets[k][i]);
    gl->glBindTexture(GL_TEXTURE_2D, texSets[k][i]);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), w, h, 0, formatOf(bytesPerPixel), GL_UNSIGNED_BYTE, data);
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete and could not be sampled. Linear filtering also gives the bilinear sampling that
    // the CPU code does by hand.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    planeSizes[k][i] = QSize(w, h);
    if (!data) touch(texSets[k][i]);
  }

  // A texture made without data may get its memory at its first write (page
  // by page, slow on a virtual machine): clearing it now makes that happen
  // here, on the rasteriser's threads, rather than in the first upload.
  void touch(GLuint texture) {
    QOpenGLExtraFunctions* gl = f();
    // The caller may be in the middle of drawing into a framebuffer, so its binding is kept and
    // put back at the end.
    GLint previous = 0;
    gl->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    if (!clearFbo) gl->glGenFramebuffers(1, &clearFbo);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, clearFbo);
    gl->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (gl->glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
      gl->glClearColor(0, 0, 0, 0);
      gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    // Detached again, so that clearFbo does not hold on to the texture.
    gl->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
  }

  // Writes plane i of the current set, reusing its storage when the size fits. The size alone does
  // not tell the format, so upload() must have emptied planeSize after a change between YUV and
  // RGBA.
  void uploadPlane(int i, int w, int h, int stride, int bytesPerPixel, const void* data) {
    QOpenGLExtraFunctions* gl = f();
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL counts the row length in pixels, not bytes: an RGBA stride of 7680 gives 1920. The stride
    // therefore has to be a whole number of pixels.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / bytesPerPixel);
    if (planeSize[i] != QSize(w, h) || !tex[i]) {
      allocate(set, i, w, h, bytesPerPixel, data);
    } else {
      gl->glBindTexture(GL_TEXTURE_2D, tex[i]);
      gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, formatOf(bytesPerPixel), GL_UNSIGNED_BYTE, data);
    }
    // Back to GL's defaults, so that later uploads by other code in this context are not read with
    // this stride.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
  }
};

FilterChain::FilterChain() : d_(std::make_unique<Impl>()) {}
FilterChain::~FilterChain() = default;

// The checks come before flip(), so a refused frame leaves the previous picture in place. After
// the flip the set's format is settled first, since uploadPlane() decides by size whether it may
// reuse a texture.
bool FilterChain::upload(const media::VideoFrame& frame) {
  if (frame.isNull() || !d_->f()) return false;
  const bool yuv = frame.format() == media::VideoFrame::Format::I420;
  d_->flip();
  // A 1920x1080 luma plane and a 1920x1080 RGBA picture have equal sizes but different formats;
  // emptying the sizes keeps one from being written into the other's storage.
  if (d_->setYuv[d_->set] != yuv)  // another texture format: allocate again
    for (QSize& s : d_->planeSizes[d_->set]) s = QSize();
  d_->setYuv[d_->set] = yuv;
  d_->yuv = yuv;
  if (yuv) {
    // Luma as it is; the two chroma planes side by side in one texture, so
    // that a picture is two texture reads per pixel rather than three.
    d_->uploadPlane(0, frame.planeWidth(0), frame.planeHeight(0), frame.stride(0), 1, frame.plane(0));
    const int cw = frame.planeWidth(1), ch = frame.planeHeight(1);
    // Two bytes per chroma sample: 960 x 540 x 2 = 1036800 for a 1920x1080 picture. The vector
    // keeps its capacity, so pictures of a steady size cause no new allocation.
    d_->chroma.resize(size_t(cw) * size_t(ch) * 2);
    for (int row = 0; row < ch; ++row)
      interleave(frame.plane(1) + size_t(row) * frame.stride(1), frame.plane(2) + size_t(row) * frame.stride(2), cw,
                 d_->chroma.data() + size_t(row) * cw * 2);
    d_->uploadPlane(1, cw, ch, cw * 2, 2, d_->chroma.data());
    d_->kr = frame.kr();
    d_->kb = frame.kb();
    d_->fullRange = frame.fullRange();
  } else {
    d_->uploadPlane(0, frame.width(), frame.height(), frame.stride(0), 4, frame.plane(0));
  }
  d_->src = QSize(frame.width(), frame.height());
  d_->has = true;
  return true;
}

bool FilterChain::upload(const QImage& image) {
  if (image.isNull()) return false;
  return upload(media::VideoFrame::fromImage(image));
}

// Walks both sets until maxTextures have been made, so a caller can spread the work over several
// calls and stop at 0. Before any upload, a YUV size needs four textures and an RGBA size two.
int FilterChain::reserve(QSize size, bool yuv, int maxTextures) {
  if (size.isEmpty() || maxTextures <= 0 || !d_->f()) return 0;
  const int w = size.width(), h = size.height();
  // Chroma is half the size, rounded up: 1921x1081 needs 961x541. For RGBA the second entry stays
  // empty and is skipped below.
  const QSize wanted[2] = {size, yuv ? QSize((w + 1) / 2, (h + 1) / 2) : QSize()};
  const int bytes[2] = {yuv ? 1 : 4, 2};
  int made = 0;
  for (int k = 0; k < 2 && made < maxTextures; ++k) {
    // The set holding the picture on show is left alone: it gets its new
    // storage with its next picture.
    if (d_->has && k == d_->set) continue;
    // Old sizes belong to the other format and must not pass as a match in the loop below.
    if (d_->setYuv[k] != yuv) {
      for (QSize& s : d_->planeSizes[k]) s = QSize();
      d_->setYuv[k] = yuv;
    }
    for (int i = 0; i < 2 && made < maxTextures; ++i) {
      if (wanted[i].isEmpty() || d_->planeSizes[k][i] == wanted[i]) continue;
      d_->allocate(k, i, wanted[i].width(), wanted[i].height(), bytes[i], nullptr);
      ++made;
    }
  }
  // allocate() leaves its last texture bound.
  if (made) d_->f()->glBindTexture(GL_TEXTURE_2D, 0);
  return made;
}

bool FilterChain::hasSource() const { return d_->has; }
QSize FilterChain::sourceSize() const { return d_->src; }

// Returns true with a cleared, transparent output when there is no source, p is not visible or the
// transform is singular; false means the output was not drawn at all. The viewport is restored,
// but blending, depth test and scissor stay off, and the context's default framebuffer is bound
// afterwards.
bool FilterChain::render(const FilterParams& p, QSize outputSize) {
  if (outputSize.isEmpty() || !d_->ensureProgram()) return false;
  QOpenGLExtraFunctions* gl = d_->f();
  // A new size replaces the framebuffer and its texture, so texture() has to be asked again after
  // a render.
  if (!d_->fbo || d_->fbo->size() != outputSize) {
    delete d_->fbo;
    QOpenGLFramebufferObjectFormat format;
    format.setInternalTextureFormat(GL_RGBA8);
    d_->fbo = new QOpenGLFramebufferObject(outputSize, format);
  }
  GLint viewport[4];
  gl->glGetIntegerv(GL_VIEWPORT, viewport);
  d_->fbo->bind();
  gl->glViewport(0, 0, outputSize.width(), outputSize.height());
  gl->glDisable(GL_BLEND);
  gl->glDisable(GL_DEPTH_TEST);
  gl->glDisable(GL_SCISSOR_TEST);
  Affine inv;
  // inv is filled by the last test, so it may be read in the else branch alone.
  if (!(d_->has && p.visible && p.transform.invert(&inv))) {
    // Nothing to draw: the output is transparent. (Otherwise the quad
    // writes every pixel, outside the crop too, so no clear is needed.)
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
  } else {
    QOpenGLShaderProgram* prog = d_->program;
    prog->bind();
    double box[4];
    cropBox(p, d_->src.width(), d_->src.height(), box);
    prog->setUniformValue(d_->loc[Impl::OutSize], QVector2D(outputSize.width(), outputSize.height()));
    prog->setUniformValue(d_->loc[Impl::TexY], 0);
    prog->setUniformValue(d_->loc[Impl::TexUV], 1);
    prog->setUniformValue(d_->loc[Impl::Yuv], d_->yuv ? 1 : 0);
    // Full range takes samples as they are. Otherwise luma 16..235 is stretched to 0..1, (235 -
    // 16) / 219 = 1, and chroma 240 becomes (240 - 128) / 224 = 0.5.
    if (d_->fullRange) prog->setUniformValue(d_->loc[Impl::YuvScale], QVector3D(1.0f, 1.0f, 0.0f));
    else prog->setUniformValue(d_->loc[Impl::YuvScale], QVector3D(255.0f / 219.0f, 255.0f / 224.0f, 16.0f / 255.0f));
    prog->setUniformValue(d_->loc[Impl::KRB], QVector2D(float(d_->kr), float(d_->kb)));
    prog->setUniformValue(d_->loc[Impl::SrcSize], QVector2D(d_->src.width(), d_->src.height()));
    prog->setUniformValue(d_->loc[Impl::Crop], QVector4D(float(box[0]), float(box[1]), float(box[2]), float(box[3])));
    // Column-major: columns (m11, m12, 0), (m21, m22, 0), (dx, dy, 1).
    const float m[9] = {float(inv.m11), float(inv.m12), 0, float(inv.m21), float(inv.m22), 0,
                        float(inv.dx),  float(inv.dy),  1};
    // A raw GL call, which acts on the program bound above.
    gl->glUniformMatrix3fv(d_->loc[Impl::Inverse], 1, GL_FALSE, m);
    prog->setUniformValue(d_->loc[Impl::Brightness], float(p.brightness));
    prog->setUniformValue(d_->loc[Impl::Saturation], float(p.saturation));
    prog->setUniformValue(d_->loc[Impl::Exposure], float(p.exposure));
    prog->setUniformValue(d_->loc[Impl::GammaPower], float(p.gamma));
    prog->setUniformValue(d_->loc[Impl::Hue], float(p.hue));
    prog->setUniformValue(d_->loc[Impl::Alpha], float(p.alpha));
    for (int i = 0; i < (d_->yuv ? 2 : 1); ++i) {
      gl->glActiveTexture(GL_TEXTURE0 + GLenum(i));
      gl->glBindTexture(GL_TEXTURE_2D, d_->tex[i]);
    }
    gl->glBindVertexArray(d_->vao);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl->glBindVertexArray(0);
    // Counts down so that texture unit 0 is the active one when the loop ends.
    for (int i = (d_->yuv ? 1 : 0); i >= 0; --i) {
      gl->glActiveTexture(GL_TEXTURE0 + GLenum(i));
      gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    prog->release();
  }
  d_->fbo->release();
  gl->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  return true;
}

// Needs no shader and makes no GL call. The names in out still belong to this chain: the next
// upload goes to the other set, and the one after that writes into these textures. On false, out
// is not changed.
bool FilterChain::planes(const FilterParams& p, QSize outputSize, PlaneSource* out) const {
  Affine inv;
  if (!d_->has || outputSize.isEmpty() || !p.visible || !p.transform.invert(&inv)) return false;
  PlaneSource s;
  // The second name is forced to 0 for RGBA, as the set may still hold a chroma texture from an
  // earlier YUV picture.
  for (int i = 0; i < 2; ++i) s.planes[i] = (d_->yuv || i == 0) ? d_->tex[i] : 0;
  if (!s.planes[0]) return false;
  s.yuv = d_->yuv;
  if (d_->fullRange) {
    s.yuvScale[0] = s.yuvScale[1] = 1;
    s.yuvScale[2] = 0;
  } else {
    s.yuvScale[0] = 255.0f / 219.0f;
    s.yuvScale[1] = 255.0f / 224.0f;
    s.yuvScale[2] = 16.0f / 255.0f;
  }
  s.kr = float(d_->kr);
  s.kb = float(d_->kb);
  s.sourceSize = d_->src;
  s.outputSize = outputSize;
  double box[4];
  cropBox(p, d_->src.width(), d_->src.height(), box);
  for (int i = 0; i < 4; ++i) s.crop[i] = float(box[i]);
  // Same column-major layout as the matrix in render().
  const float m[9] = {float(inv.m11), float(inv.m12), 0, float(inv.m21), float(inv.m22), 0,
                      float(inv.dx),  float(inv.dy),  1};
  std::copy(m, m + 9, s.inverse);
  s.alpha = float(std::clamp(p.alpha, 0.0, 1.0));
  *out = s;
  return true;
}

// 0 until the first render() has made the framebuffer, and again after release().
unsigned FilterChain::texture() const { return d_->fbo ? d_->fbo->texture() : 0; }
QSize FilterChain::outputSize() const { return d_->fbo ? d_->fbo->size() : QSize(); }

// glReadPixels waits until the GPU has finished the drawing, so this stalls the calling thread.
QImage FilterChain::readBack() const {
  if (!d_->fbo || !d_->f()) return {};
  QOpenGLExtraFunctions* gl = d_->f();
  const QSize s = d_->fbo->size();
  QImage image(s, QImage::Format_RGBA8888_Premultiplied);
  d_->fbo->bind();
  gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // Four bytes per pixel make each row a multiple of 4, so the packed rows line up with the
  // image's scan lines.
  gl->glReadPixels(0, 0, s.width(), s.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  d_->fbo->release();
  // GL delivers the bottom row first; the vertical flip puts the top row first.
  return image.mirrored(false, true);
}

// The deletes must come before the Impl is replaced, as it holds the last copy of the names and
// pointers. The fresh Impl leaves the chain empty but usable, and lets a failed shader be tried
// again.
void FilterChain::release() {
  QOpenGLExtraFunctions* gl = d_->f();
  if (gl) {
    for (auto& set : d_->texSets)
      for (GLuint& t : set)
        if (t) gl->glDeleteTextures(1, &t), t = 0;
    if (d_->vbo) gl->glDeleteBuffers(1, &d_->vbo);
    if (d_->clearFbo) gl->glDeleteFramebuffers(1, &d_->clearFbo);
    if (d_->vao) gl->glDeleteVertexArrays(1, &d_->vao);
  }
  // Without a current context the GL objects go with their context.
  delete d_->fbo;
  delete d_->program;
  d_ = std::make_unique<Impl>();
}

}  // namespace cdk::gl

/*
 * Hands pictures from a posting thread to a drawing thread and draws them with OpenGL, stretched
 * to the viewport. A post replaces the stored picture, so one that was not fetched in time is
 * skipped and only the count tells of it. The GL objects are built by the first draw that has a
 * picture, a viewport and a current context, then reused until they are released.
 */
#include "platform/gl/monitor_renderer.h"

#include "platform/gl/display_link.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

namespace cdk::gl {

// Fractions are cut off: 333 points at a ratio of 1.5 give 499 pixels. Without a surface the size
// is empty, which draw() refuses.
QSize MonitorTarget::pixelSize() const {
  if (!surface) return {};
  const QSize points = surface->pointSize();
  const double ratio = surface->pixelRatio();
  return {static_cast<int>(points.width() * ratio), static_cast<int>(points.height() * ratio)};
}

void MonitorTarget::post(const QImage& frame) {
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    frame_ = frame;
  }
  // Counted after the picture is stored, so a reader may get a new picture with the old count, but
  // never a count ahead of its picture.
  posted_.fetch_add(1);
}

QImage MonitorTarget::latest(quint64* posted) const {
  std::lock_guard<std::mutex> lock(frameLock_);
  if (posted) *posted = posted_.load();
  return frame_;
}

namespace {

// One triangle over the whole viewport; the copy's top row is its first, so
// the picture is read from the top down.
const char* kVertex = R"(#version 330 core
out vec2 uv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  uv = vec2(p.x, 1.0 - p.y);
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
// Opaque: an output that clears with alpha 0 still shows its colour.
const char* kFragment = R"(#version 330 core
in vec2 uv;
out vec4 colour;
uniform sampler2D picture;
void main() { colour = vec4(texture(picture, uv).rgb, 1.0); }
)";

GLuint compile(QOpenGLExtraFunctions* gl, GLenum type, const char* source) {
  const GLuint s = gl->glCreateShader(type);
  gl->glShaderSource(s, 1, &source, nullptr);
  gl->glCompileShader(s);
  GLint ok = 0;
  gl->glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    gl->glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

struct MonitorRenderer::Impl {
  bool failed = false;
  GLuint program = 0, vao = 0, texture = 0;
  QSize textureSize;

  bool makeObjects(QOpenGLExtraFunctions* gl) {
    const GLuint vs = compile(gl, GL_VERTEX_SHADER, kVertex);
    const GLuint fs = compile(gl, GL_FRAGMENT_SHADER, kFragment);
    if (vs && fs) {
      program = gl->glCreateProgram();
      gl->glAttachShader(program, vs);
      gl->glAttachShader(program, fs);
      gl->glLinkProgram(program);
      GLint ok = 0;
      gl->glGetProgramiv(program, GL_LINK_STATUS, &ok);
      if (!ok) {
        gl->glDeleteProgram(program);
        program = 0;
      }
    }
    // An attached shader lives on until its program is deleted; this also frees the one that
    // compiled when the other failed.
    if (vs) gl->glDeleteShader(vs);
    if (fs) gl->glDeleteShader(fs);
    if (!program) return false;
    gl->glUseProgram(program);
    gl->glUniform1i(gl->glGetUniformLocation(program, "picture"), 0);
    gl->glGenVertexArrays(1, &vao);
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter needs mipmaps, and with only level 0 uploaded the texture would
    // be incomplete.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
  }
};

MonitorRenderer::MonitorRenderer() : d_(std::make_unique<Impl>()) {}

// Deletes no GL objects: release() has to run before, with the context current.
MonitorRenderer::~MonitorRenderer() = default;

void MonitorRenderer::release() {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (context) {
    QOpenGLExtraFunctions* gl = context->extraFunctions();
    if (d_->program) gl->glDeleteProgram(d_->program);
    if (d_->vao) gl->glDeleteVertexArrays(1, &d_->vao);
    if (d_->texture) gl->glDeleteTextures(1, &d_->texture);
  }
  d_->program = d_->vao = d_->texture = 0;
  // Forgetting the size makes the next draw allocate storage for its new texture instead of
  // updating one that has none.
  d_->textureSize = QSize();
  d_->failed = false;
}

bool MonitorRenderer::draw(const QImage& source, const QSize& viewport) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (source.isNull() || viewport.isEmpty() || !context || d_->failed) return false;
  QOpenGLExtraFunctions* gl = context->extraFunctions();
  if (!d_->program && !d_->makeObjects(gl)) {
    // Remembered so that a failed build is not repeated for every frame; release() allows another
    // try.
    d_->failed = true;
    return false;
  }
  const QImage image =
      source.format() == QImage::Format_RGBA8888 ? source : source.convertToFormat(QImage::Format_RGBA8888);
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_2D, d_->texture);
  gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The size starts out invalid, so the first picture always allocates; later ones of equal size
  // overwrite the pixels in place.
  if (image.size() != d_->textureSize) {
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.constBits());
    d_->textureSize = image.size();
  } else {
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                        image.constBits());
  }
  gl->glViewport(0, 0, viewport.width(), viewport.height());
  gl->glUseProgram(d_->program);
  gl->glBindVertexArray(d_->vao);
  // Vertices 0, 1 and 2 land at (-1,-1), (3,-1) and (-1,3), which covers the viewport without any
  // vertex buffer, but the core profile still wants a vertex array bound.
  gl->glDrawArrays(GL_TRIANGLES, 0, 3);
  gl->glBindVertexArray(0);
  return true;
}

}  // namespace cdk::gl
